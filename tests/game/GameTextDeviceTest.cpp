// The game's texts on a live device context: a 640x480 game shown full
// screen on a 1280x720 back buffer, its texts sent through the text hook,
// "AboutToPresentScreen" raised over a cleared back buffer as the present
// path raises it, and the back buffer read back.
#include "game/CWidescreen.h"
#include "game/GameHooks.h"
#include "game/GameLoop.h"

#include "overlay/NexilConfig.h"
#include "tests/support/DeviceContextBed.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#undef CreateFont

using namespace PluginSDK;
using testsupport::Picture;

namespace {

// The detour's address is cast to this type, so the calling convention, argument order and widths
// must match the hook exactly; the compiler can't check them through the cast.
typedef int32_t(__cdecl* TextFn)(int32_t x, int32_t y, const char* text, int32_t red, int32_t green, int32_t blue);

// Opaque, with three different channel values, so untouched pixels can be told from glyphs and
// backgrounds by exact comparison. For red, 0x40 is 64 and 64 * 175 / 255 = 43.9, which rounds to
// the 0x2C used for the shaded form.
constexpr DWORD kClear = 0xFF406080;
// kClear under the default background (black, alpha 80): each channel * 175 / 255.
constexpr DWORD kClearUnderBackground = 0xFF2C4258;

// One call of the text hook: the position is in the game's 640x480 coordinates, not where the text
// ends up on the back buffer.
struct Sent {
    int32_t x, y;
    std::string text;
    uint8_t red, green, blue;
};

DWORD Rgb(uint8_t r, uint8_t g, uint8_t b)
{
    // Full alpha matches the form of kClear; Rgb(200, 255, 200) gives 0xFFC8FFC8.
    return 0xFF000000u | (DWORD(r) << 16) | (DWORD(g) << 8) | b;
}

// Right and bottom are exclusive, as in a RECT. With left 36 and margin 2, x = 34 is inside and x
// = 33 is not.
bool Inside(const RECT& r, int x, int y, int margin)
{
    return x >= r.left - margin && x < r.right + margin && y >= r.top - margin && y < r.bottom + margin;
}

// Each test gets its own device context and widescreen service. The chat font settings are
// process-wide, so they are put back to their defaults both before and after a test; otherwise one
// test's font size or custom colours would carry over into the next.
class GameTextOnDevice : public ::testing::Test {
protected:
    static constexpr int kBackWidth = 1280, kBackHeight = 720;

    void SetUp() override
    {
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        // GetTempPathA ends its result with a backslash, so the file name is appended directly.
        configPath_ = std::string(dir) + "nexil_text_config.ini";
        // Binary mode keeps the "\r\n" as written; text mode would turn it into "\r\r\n".
        if (FILE* f = std::fopen(configPath_.c_str(), "wb")) {
            std::fputs("Width 640\r\nHeight 480\r\n", f);
            std::fclose(f);
        }
        NexilConfig::GetConfig().chatFont = NexilConfig::ChatFont();
        testsupport::DeviceContextOptions options;
        // The file above and the default font settings must be in place before Start, because this
        // callback builds the widescreen from them. It registers the service before the device is
        // initialized, so that the service can make its resources along with the device.
        options.beforeInitialize = [this](D3D9Context*) {
            GameEnvironment environment;
            environment.configPath = configPath_;
            environment.commandLine = L"game.exe"; // full screen: the back buffer takes the desktop's size
            widescreen_ = new CWidescreen(bed_.Context(), WidescreenSettings(), environment);
            bed_.Context()->AddService("IWidescreen", widescreen_);
        };
        // A machine that can't supply the device skips the tests instead of failing them. TearDown
        // still runs after a skip.
        if (!bed_.Start(options))
            GTEST_SKIP() << bed_.Reason();
        int32_t w = 0, h = 0;
        bed_.DeviceContext()->GetBackBufferSize(&w, &h);
        ASSERT_EQ(w, kBackWidth) << "the test runs on a 1280x720 screen";
        ASSERT_EQ(h, kBackHeight);
        // The frame buffer has the size from the config file while the back buffer has the
        // screen's, which shows that the file was read and gives the scaling the expected
        // positions rely on.
        bed_.DeviceContext()->GetFrameBufferSize(&w, &h);
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
    }
    void TearDown() override
    {
        // The hook's target is cleared before Stop, so it no longer points at the widescreen while
        // the context that holds it is taken down.
        SetUpdatingWidescreen(nullptr);
        bed_.Stop();
        std::remove(configPath_.c_str());
        NexilConfig::GetConfig().chatFont = NexilConfig::ChatFont();
    }

    // One frame: the texts through the hook, then the end of the frame.
    Picture Frame(const std::vector<Sent>& texts)
    {
        // Texts sent through the hook go to the widescreen set here, so this must come before the
        // first call.
        SetUpdatingWidescreen(widescreen_);
        const TextFn hook = reinterpret_cast<TextFn>(TextDrawDetour());
        for (const Sent& t : texts)
            EXPECT_EQ(hook(t.x, t.y, t.text.c_str(), t.red, t.green, t.blue), 0);
        D3D9Context* d3d9 = bed_.DeviceContext();
        IDirect3DDevice9* device = bed_.Device();
        // Clear acts on the bound render target, so the back buffer is bound first. The event
        // comes after the clear, or the clear would wipe the texts it draws.
        d3d9->BindBackBuffer();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        bed_.Context()->SendEvent(d3d9, "AboutToPresentScreen", nullptr);
        ComPtr<IDirect3DSurface9> back;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Receive());
        Picture picture = testsupport::ReadPicture(device, back.Get());
        // The frame buffer is bound again only after the picture is read, leaving the context
        // ready for another frame.
        d3d9->BindFrameBuffer();
        return picture;
    }

    // The id is looked up on each call because a settings change replaces the font; a kept pointer
    // would go stale.
    ID3DXFont* Font() { return static_cast<ID3DXFont*>(bed_.Resource(widescreen_->Texts().FontId())); }
    // The rectangle the font gives `text` drawn from (x, y).
    RECT Measured(const std::string& text, int x, int y)
    {
        RECT r = {x, y, kBackWidth, kBackHeight};
        // DT_CALCRECT draws nothing and only adjusts the rectangle's right and bottom to the text.
        // Without a font the rectangle stays as the whole area from (x, y) to the screen's lower
        // right corner.
        if (ID3DXFont* font = Font())
            font->DrawTextA(nullptr, text.c_str(), static_cast<INT>(text.size()), &r, DT_CALCRECT, 0xFFFFFFFF);
        return r;
    }

    // Pixels within `r` near `colour`.
    static int CountNear(const Picture& p, const RECT& r, DWORD colour, int tolerance)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += testsupport::CompareColor(p.At(x, y), colour, tolerance);
        return n;
    }
    static int Area(const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); }

    // Every pixel outside the rectangles (grown by `margin`) is the clear colour.
    static ::testing::AssertionResult ClearOutside(const Picture& p, const std::vector<RECT>& rects, int margin)
    {
        // An empty picture has no pixels to object to and would otherwise pass.
        if (p.pixels.empty())
            return ::testing::AssertionFailure() << "no picture";
        int bad = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < static_cast<int>(p.height); ++y)
            for (int x = 0; x < static_cast<int>(p.width); ++x) {
                bool covered = false;
                for (const RECT& r : rects)
                    covered = covered || Inside(r, x, y, margin);
                // The increment is evaluated only for a bad pixel, so all of them are counted but
                // just the first, in row order, has its position kept for the message.
                if (!covered && !testsupport::CompareColor(p.At(x, y), kClear, 0) && bad++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        if (bad == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << bad << " pixels drawn outside the texts, the first at (" << firstX
                                             << ", " << firstY << "): " << testsupport::Hex(p.At(firstX, firstY));
    }

    testsupport::DeviceContextBed bed_;
    CWidescreen* widescreen_ = nullptr; // the context's service
    std::string configPath_;
};

// The stand-in game's texts: chat, a typed command, a system line, a status
// line and an empty one; where they land at 640x480 on 1280x720.
const std::vector<Sent> kGameTexts = {
    {20, 70, "Hero: well met", 230, 230, 230},
    {20, 40, "> /wave", 255, 120, 105},
    {400, 50, "System: frame 1", 255, 240, 60},
    {10, 400, "Gold 120", 200, 255, 200},
    {30, 20, "", 255, 255, 255},
};
// Entry i belongs to kGameTexts[i]; the empty text has none, so the loops over both stop at 4. The
// shift differs by kind of text: the chat line moves by (+16, +30), the typed command by (+2, +1).
const struct {
    int x, y;
} kPlaced[] = {{36, 100}, {22, 41}, {832, 110}, {20, 552}};

TEST_F(GameTextOnDevice, FontAndBackgroundBufferComeWithTheDevice)
{
    char type[32] = {};
    ComPtr<IUnknown> object;
    bed_.DeviceContext()->GetResource(widescreen_->Texts().FontId(), object.Receive(), type, sizeof(type));
    EXPECT_STREQ(type, "Font");
    D3DXFONT_DESCA desc = {};
    ASSERT_NE(Font(), nullptr);
    ASSERT_EQ(Font()->GetDescA(&desc), D3D_OK);
    EXPECT_EQ(desc.Height, 20) << "720 / 720 * fontSize";
    EXPECT_EQ(desc.Weight, 800u);
    EXPECT_EQ(desc.MipLevels, 1u);
    EXPECT_EQ(desc.CharSet, 1);
    EXPECT_STREQ(desc.FaceName, "Times New Roman");

    std::memset(type, 0, sizeof(type));
    // Drops the font's reference before the pointer receives the buffer.
    object = nullptr;
    bed_.DeviceContext()->GetResource(widescreen_->Texts().VertexBufferId(), object.Receive(), type, sizeof(type));
    EXPECT_STREQ(type, "VertexBuffer");
    D3DVERTEXBUFFER_DESC vb = {};
    ASSERT_TRUE(object);
    ASSERT_EQ(static_cast<IDirect3DVertexBuffer9*>(object.Get())->GetDesc(&vb), D3D_OK);
    // A vertex of this format takes 20 bytes, 16 for the position and 4 for the colour, so the
    // buffer holds 600 vertices: two triangles for each of 100 backgrounds.
    EXPECT_EQ(vb.Size, 12000u);
    EXPECT_EQ(vb.FVF, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    EXPECT_EQ(vb.Pool, D3DPOOL_MANAGED);
    EXPECT_TRUE(vb.Usage & D3DUSAGE_WRITEONLY);
    object = nullptr;

    // A changed font is made anew before the next frame draws.
    const int32_t oldFont = widescreen_->Texts().FontId();
    NexilConfig::ChatFont& settings = NexilConfig::GetConfig().chatFont;
    settings.fontSize = 30;
    settings.fontWeight = 400;
    // The new size and weight are picked up through this flag during the next Frame, not when they
    // are assigned.
    settings.changed = true;
    const Picture small = Frame({{20, 70, "Hero", 230, 230, 230}});
    EXPECT_FALSE(settings.changed) << "the flag is cleared";
    EXPECT_NE(widescreen_->Texts().FontId(), oldFont);
    EXPECT_EQ(bed_.Resource(oldFont), nullptr) << "the old font went back to the table";
    ASSERT_NE(Font(), nullptr);
    ASSERT_EQ(Font()->GetDescA(&desc), D3D_OK);
    EXPECT_EQ(desc.Height, 30);
    EXPECT_EQ(desc.Weight, 400u);
    // (36, 100) is where a chat line sent at (20, 70) lands, as in kPlaced.
    const RECT r = Measured("Hero", 36, 100);
    EXPECT_EQ(r.bottom - r.top, 30);
    EXPECT_GT(CountNear(small, r, Rgb(230, 230, 230), 8), 0) << "drawn with the new font";

    // The service gives both back when it goes.
    const int32_t font = widescreen_->Texts().FontId(), buffer = widescreen_->Texts().VertexBufferId();
    ASSERT_EQ(bed_.Context()->RemoveService("IWidescreen"), 1);
    widescreen_ = nullptr;
    EXPECT_EQ(bed_.Resource(font), nullptr);
    EXPECT_EQ(bed_.Resource(buffer), nullptr);
}

TEST_F(GameTextOnDevice, TextsReanchoredInTheGamesColoursWithoutBackgrounds)
{
    // Custom colours are off in the default settings, and this test relies on that.
    const Picture p = Frame(kGameTexts);
    ASSERT_FALSE(p.pixels.empty());
    EXPECT_EQ(widescreen_->Texts().LastDrawn(), 4u) << "the empty text is not drawn";
    EXPECT_TRUE(widescreen_->Texts().Queue().Empty());
    std::vector<RECT> rects;
    for (size_t i = 0; i < 4; ++i) {
        const Sent& t = kGameTexts[i];
        const RECT r = Measured(t.text, kPlaced[i].x, kPlaced[i].y);
        rects.push_back(r);
        EXPECT_GE(CountNear(p, r, Rgb(t.red, t.green, t.blue), 8), 10) << t.text << ": its own colour";
        // More than half of the rectangle must still be exactly the clear colour: in one of 100x20
        // that is over 1000 of 2000 pixels. Glyphs cover less than that, while a background would
        // leave almost none.
        EXPECT_GT(CountNear(p, r, kClear, 0) * 2, Area(r)) << t.text << ": no background";
    }
    EXPECT_TRUE(ClearOutside(p, rects, 2)) << "nothing at the game's own places";
}

TEST_F(GameTextOnDevice, CustomColoursByCategoryOnBackgrounds)
{
    NexilConfig::ChatFont& settings = NexilConfig::GetConfig().chatFont;
    settings.customColorEnabled = true;
    const Picture p = Frame(kGameTexts);
    ASSERT_FALSE(p.pixels.empty());
    // In the order of kGameTexts: chat, typed command, system line, status line.
    const DWORD colours[] = {settings.chatOutputColor, settings.chatInputColor, settings.sysInfoColor,
                             Rgb(200, 255, 200)}; // the status line has no category
    std::vector<RECT> rects;
    for (size_t i = 0; i < 4; ++i) {
        const Sent& t = kGameTexts[i];
        const RECT r = Measured(t.text, kPlaced[i].x, kPlaced[i].y);
        rects.push_back(r);
        EXPECT_GE(CountNear(p, r, colours[i] | 0xFF000000u, 8), 10) << t.text << ": " << testsupport::Hex(colours[i]);
        // The status line keeps the game's colour, so this check would contradict the one above
        // for it. The tolerance is wider than 8 because here it makes the check stricter: even
        // shades near the old colour are refused.
        if (i < 3) {
            EXPECT_EQ(CountNear(p, r, Rgb(t.red, t.green, t.blue), 24), 0) << t.text << ": not the game's colour";
        }
        EXPECT_GT(CountNear(p, r, kClearUnderBackground, 2) * 2, Area(r)) << t.text << ": on its background";
        // The background covers the rectangle exactly: corners in, diagonal neighbours out.
        const struct {
            int x, y, dx, dy;
        } corners[] = {{r.left, r.top, -1, -1},
                       {r.right - 1, r.top, 1, -1},
                       {r.left, r.bottom - 1, -1, 1},
                       {r.right - 1, r.bottom - 1, 1, 1}};
        // For a rectangle starting at (36, 100), the pixel (36, 100) must be shaded and (35, 99)
        // must be untouched, so a background one pixel too large or too small fails.
        for (const auto& c : corners) {
            EXPECT_TRUE(testsupport::ColourNear(p.At(c.x, c.y), kClearUnderBackground, 2))
                << t.text << " corner (" << c.x << ", " << c.y << ")";
            EXPECT_TRUE(testsupport::ColourNear(p.At(c.x + c.dx, c.y + c.dy), kClear, 0))
                << t.text << " beside corner (" << c.x << ", " << c.y << ")";
        }
    }
    EXPECT_TRUE(ClearOutside(p, rects, 2)) << "a glyph may reach a pixel past its rectangle";
}

TEST_F(GameTextOnDevice, AHundredOfAHundredAndFiftyAreDrawn)
{
    NexilConfig::GetConfig().chatFont.customColorEnabled = true;
    // A grid over the upper left, in queue order row by row: every text is
    // chat, re-anchored by (+16, +30) at 640x480 on 1280x720.
    std::vector<Sent> texts;
    // Fifteen columns by ten rows. The hundredth text, i = 99, is in row 6 and column 9, sent at
    // (191, 140) and drawn at (207, 170), so the limit falls in the middle of a row.
    for (int i = 0; i < 150; ++i)
        texts.push_back({2 + 21 * (i % 15), 2 + 23 * (i / 15), "#", 230, 230, 230});
    const Picture p = Frame(texts);
    ASSERT_FALSE(p.pixels.empty());
    EXPECT_EQ(widescreen_->Texts().LastDrawn(), 100u);
    EXPECT_TRUE(widescreen_->Texts().Queue().Empty()) << "all 150 leave the queue";
    // Measured from the origin, so right and bottom are the cell's width and height. Overlapping
    // cells would let a drawn neighbour shade an undrawn one and spoil the exact counts below.
    const RECT cell = Measured("#", 0, 0);
    ASSERT_LE(cell.right, 21) << "the grid's cells do not overlap";
    ASSERT_LE(cell.bottom, 23);
    std::vector<RECT> drawn;
    int undrawnClear = 0, drawnOnBackground = 0;
    for (int i = 0; i < 150; ++i) {
        const RECT r = Measured("#", texts[i].x + 16, texts[i].y + 30);
        if (i < 100) {
            drawn.push_back(r);
            drawnOnBackground += CountNear(p, r, kClearUnderBackground, 2) * 2 > Area(r);
        } else {
            // Every pixel of the cell must be clear, not just more than half, so a stray glyph
            // without a background is caught too.
            undrawnClear += CountNear(p, r, kClear, 0) == Area(r);
        }
    }
    EXPECT_EQ(drawnOnBackground, 100);
    EXPECT_EQ(undrawnClear, 50) << "texts after the hundredth are not drawn";
    // No margin here: the cells lie close together, and growing the drawn ones could hide pixels
    // drawn in an undrawn neighbour.
    EXPECT_TRUE(ClearOutside(p, drawn, 0));
}

} // namespace
