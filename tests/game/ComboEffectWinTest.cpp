// The combo effect on a live device context: its resources from the asset
// folder, the hits it counts through the game's events, and what it draws
// over the frame: the picture compared region by region with the shipped
// images composed by the test, the text with the same text drawn by the
// test. Missing and malformed asset files leave the game running.

#include "game/ComboEffect.h"

#include "framework/Context.h"
#include "framework/MessageBox.h"
#include "framework/TextEncoding.h"
#include "tests/support/DeviceContextBed.h"
#include "tests/support/PresentedFrames.h"
#include "tests/support/ScratchFolder.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#undef CreateFont

using namespace PluginSDK;
using testsupport::Picture;
using testsupport::PresentedFrames;

namespace {

// Opaque, with a different value in each colour channel, so a picture with swapped channels does
// not pass for the background.
constexpr D3DCOLOR kBackground = 0xFF102030;
constexpr int kWidth = 1280, kHeight = 720;
// The default position (0.05, 0.2) on 1280x720; the scale is 1 at 720 lines.
constexpr LONG kLeft = 64, kTop = 144;

// An image file as 32-bit pixels with their alpha, through D3DX.
Picture LoadPicture(IDirect3DDevice9* device, const std::wstring& path)
{
    // Stays empty if the file cannot be read, so callers check the size before they use the
    // pixels.
    Picture picture;
    // The size is read first because the surface has to match the image: without a filter D3DX
    // copies pixel for pixel and does not scale.
    D3DXIMAGE_INFO info;
    if (FAILED(D3DXGetImageInfoFromFileW(path.c_str(), &info)))
        return picture;
    ComPtr<IDirect3DSurface9> surface;
    if (FAILED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   surface.Receive(), nullptr)) ||
        FAILED(D3DXLoadSurfaceFromFileW(surface.Get(), nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                        nullptr)))
        return picture;
    return testsupport::ReadPicture(device, surface.Get());
}

// `layer` laid over `picture` at (x, y), blended by its alpha.
void Compose(Picture& picture, const Picture& layer, int x, int y)
{
    for (UINT v = 0; v < layer.height; ++v) {
        for (UINT u = 0; u < layer.width; ++u) {
            const DWORD src = layer.At(static_cast<int>(u), static_cast<int>(v));
            const int px = x + static_cast<int>(u), py = y + static_cast<int>(v);
            // Parts of the layer that fall outside the picture are skipped, so a layer may hang
            // over any edge.
            if (px < 0 || py < 0 || px >= static_cast<int>(picture.width) || py >= static_cast<int>(picture.height))
                continue;
            DWORD& dst = picture.pixels[static_cast<size_t>(py) * picture.width + static_cast<size_t>(px)];
            const unsigned a = src >> 24;
            DWORD out = 0xFF000000;
            for (int shift = 0; shift < 24; shift += 8) {
                const unsigned s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
                // Adding 127 before dividing by 255 rounds to the nearest value. With s = 255, d =
                // 16 and a = 128 the sum is 32640 + 2032 + 127 = 34799, which gives 136. Alpha 0
                // leaves the picture's colour and alpha 255 replaces it.
                out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
            }
            dst = out;
        }
    }
}

// Every pixel of `area` whose 3x3 neighbourhood in `expected` is one colour
// (edges between colours depend on the rasteriser's sampling) agrees within
// `tolerance`; and the whole picture outside `area` agrees exactly.
::testing::AssertionResult SameInRegion(const Picture& actual, const Picture& expected, const RECT& area, int tolerance,
                                        size_t* checked)
{
    // Checked before the loops, which take their bounds from the actual picture and use the same
    // coordinates in the expected one.
    if (actual.pixels.empty() || actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << "no picture of the expected size";
    size_t differing = 0, outside = 0;
    *checked = 0;
    std::ostringstream first;
    for (LONG y = 0; y < static_cast<LONG>(actual.height); ++y) {
        for (LONG x = 0; x < static_cast<LONG>(actual.width); ++x) {
            const DWORD e = expected.At(x, y), a = actual.At(x, y);
            const bool in = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            if (!in) {
                // Outside the area no blending takes place, so even a difference of one step in a
                // channel counts.
                if (!testsupport::CompareColor(a, e, 0))
                    ++outside;
                continue;
            }
            // Neighbours just outside the area are read as well, so a pixel on its border is
            // skipped where the drawn image meets a different colour. Alpha is masked off and
            // plays no part in this.
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; ++dy)
                for (int dx = -1; dx <= 1 && uniform; ++dx)
                    uniform = (expected.At(x + dx, y + dy) & 0xFFFFFF) == (e & 0xFFFFFF);
            if (!uniform)
                continue;
            // Counts only the pixels that were compared. If none are uniform the function still
            // reports success, so the caller has to look at this number too.
            ++*checked;
            if (!testsupport::CompareColor(a, e, tolerance)) {
                // Only the first four differences are written out, to keep the message short; the
                // rest are just counted.
                if (differing < 4)
                    first << " (" << x << ", " << y << ") " << testsupport::Hex(a) << " for " << testsupport::Hex(e);
                ++differing;
            }
        }
    }
    if (differing == 0 && outside == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " of " << *checked << " pixels differ inside," << first.str()
                                         << "; " << outside << " differ outside";
}

// Runs the effect on a real device and steers it only through the context's events and the shared
// settings. Events take effect before SendEvent returns, so a test can look at the counter, or
// present a frame, straight after sending one.
class ComboOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::DeviceContextOptions options;
        options.width = kWidth;
        options.height = kHeight;
        // Called while the device context is being started, when the context exists but the
        // initialised event is still to come. The effect is made here so that it is already
        // listening when that event tells it to create its resources.
        options.beforeInitialize = [this](D3D9Context*) {
            bed_.Context()->AddService("IWidescreen", new testsupport::FixedWidescreen(kWidth, kHeight));
            // Runs before the combo on every frame: the depth test on, as a
            // component drawn earlier may leave it.
            depthOn_ = RefPtr<EventHandlerImpl<ComboOnScreen>>(
                new EventHandlerImpl<ComboOnScreen>(this, &ComboOnScreen::TurnDepthOn));
            // Subscribed before the effect is constructed, and the order matters: the depth test
            // has to be on already when the effect starts to draw.
            Subscribe(bed_.Context(), depthOn_.Get(), "AboutToPresentScreen");
            // The effect keeps using settings_ itself, so the tests can change the mode, the
            // duration or the font after this and see the change without making it again.
            combo_.reset(new ComboEffect(bed_.Context(), settings_));
        };
        ASSERT_TRUE(bed_.Start(options)) << bed_.Reason();
        frames_.reset(new PresentedFrames(bed_.Context(), bed_.DeviceContext()));
        assets_ = nexil::Utf8ToUtf16(bed_.Context()->AssetDirectory());
    }
    // Reverse of the setup: whatever uses the context or the device goes first, and the bed that
    // owns both is stopped last.
    void TearDown() override
    {
        frames_.reset();
        combo_.reset();
        depthOn_.Reset();
        bed_.Stop();
    }

    // A negative delta means that the event carries none; a delta of zero is still sent. The map
    // belongs to this call and is released when it returns.
    void Send(const char* event, const std::vector<std::pair<const char*, int32_t>>& ints, float delta = -1.0f)
    {
        RefPtr<IVariantMap> map;
        bed_.Context()->CreateVariantMap(map.Receive());
        for (const auto& entry : ints)
            MapSetInt(bed_.Context(), map.Get(), entry.first, entry.second);
        if (delta >= 0.0f)
            MapSetFloat(bed_.Context(), map.Get(), "delta", delta);
        bed_.Context()->SendEvent(nullptr, event, map.Get());
    }
    void Control(int32_t id) { Send("PlayerCtrled", {{"id", id}}); }
    void Hit(int32_t source, int32_t pose) { Send("CharacterHit", {{"sourceID", source}, {"sourcePose", pose}}); }
    void Update(float delta) { Send("GameUpdate", {}, delta); }
    // The hits come from character 101, so they count only after Control(101).
    void Hits(int count, int32_t pose)
    {
        for (int i = 0; i < count; ++i)
            Hit(101, pose);
    }

    std::wstring Asset(const std::u16string& name) const
    {
        const std::u16string path = assets_ + u"\\" + name;
        // Copies unit by unit, which keeps the text intact because wchar_t on Windows is a 16-bit
        // UTF-16 unit like char16_t.
        return std::wstring(path.begin(), path.end());
    }
    Picture Image(const std::u16string& name) { return LoadPicture(bed_.Device(), Asset(name)); }
    Picture Plain() const
    {
        Picture p;
        p.width = kWidth;
        p.height = kHeight;
        p.pixels.assign(static_cast<size_t>(kWidth) * kHeight, kBackground);
        return p;
    }
    // The effect's text as the test draws it with a font made like the effect's.
    Picture ReferenceText(const std::wstring& text)
    {
        frames_->Present(kBackground, true, [&](IDirect3DDevice9* device) {
            const std::u16string face = nexil::Utf8ToUtf16(settings_.fontName);
            ComPtr<ID3DXFont> font;
            // A failed assertion leaves only this lambda. The frame is still presented, without
            // text, and the comparison in the test then fails as well.
            ASSERT_EQ(D3DXCreateFontW(device, settings_.fontSize, 0, settings_.fontWeight, 1, FALSE, 1, 0, 0, 0,
                                      std::wstring(face.begin(), face.end()).c_str(), font.Receive()),
                      D3D_OK);
            RECT rect = {kLeft, kTop, kWidth, kHeight};
            device->BeginScene();
            // Format 0 means left and top aligned in the rectangle, with new lines only where the
            // text has \n. The -1 lets D3DX find the end of the text itself.
            font->DrawTextW(nullptr, text.c_str(), -1, &rect, 0, settings_.fontColor);
            device->EndScene();
        });
        return frames_->Last();
    }

    // Declared ahead of the effect that refers to it, so it is destroyed after it.
    NexilConfig::Combo settings_;
    testsupport::DeviceContextBed bed_;
    std::unique_ptr<ComboEffect> combo_;
    std::unique_ptr<PresentedFrames> frames_;
    std::u16string assets_;
    RefPtr<EventHandlerImpl<ComboOnScreen>> depthOn_;

    // Static because the handler calls a plain function and hands it the fixture as self.
    static int32_t PLUGINSDK_CALL TurnDepthOn(ComboOnScreen* self, const char*, IVariantMap*)
    {
        self->bed_.Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        return 1;
    }
};

// Turns a resource number into a typed pointer, which is empty if the number has no resource. The
// cast is not checked, so T must be the interface that the resource was created as.
template <class T>
ComPtr<T> Get(D3D9Context* d3d9, int32_t id)
{
    ComPtr<IUnknown> object;
    d3d9->GetResource(id, object.Receive(), nullptr, 0);
    return ComPtr<T>(static_cast<T*>(object.Get()));
}

TEST_F(ComboOnScreen, ResourcesFromTheAssetFolder)
{
    D3D9Context* d3d9 = bed_.DeviceContext();
    const Picture seven = Image(u"combo\\combo7.png");
    // An assertion, since the pixel comparison further down reads 64 by 64 pixels from this
    // picture and must not run on an empty one.
    ASSERT_EQ(seven.width, 64u) << "the build draws the digits";
    for (int digit = 0; digit < 10; ++digit) {
        ComPtr<IDirect3DTexture9> texture = Get<IDirect3DTexture9>(d3d9, combo_->DigitImage(digit));
        ASSERT_TRUE(texture) << "digit " << digit;
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 64u);
        EXPECT_EQ(desc.Height, 64u);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        EXPECT_EQ(texture->GetLevelCount(), 1u);
    }
    ComPtr<IDirect3DTexture9> background = Get<IDirect3DTexture9>(d3d9, combo_->BackgroundImage());
    ASSERT_TRUE(background);
    D3DSURFACE_DESC desc;
    background->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Height, 128u);
    EXPECT_TRUE(Get<ID3DXSprite>(d3d9, combo_->Sprite()));

    // The digit texture holds the file's pixels.
    ComPtr<IDirect3DTexture9> texture = Get<IDirect3DTexture9>(d3d9, combo_->DigitImage(7));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    size_t same = 0;
    // Rows are found through Pitch, because a locked texture may have padding after the 64 * 4 =
    // 256 bytes of a row.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            same += static_cast<const DWORD*>(static_cast<const void*>(static_cast<const BYTE*>(locked.pBits) +
                                                                       locked.Pitch * y))[x] == seven.At(x, y);
    texture->UnlockRect(0);
    EXPECT_EQ(same, 64u * 64u);

    ComPtr<ID3DXFont> font = Get<ID3DXFont>(d3d9, combo_->Font());
    ASSERT_TRUE(font);
    D3DXFONT_DESCW fontDesc;
    font->GetDescW(&fontDesc);
    EXPECT_EQ(fontDesc.Height, 48) << "fontSize 48 at 720 lines";
    EXPECT_EQ(fontDesc.Weight, 400u);
    EXPECT_EQ(fontDesc.CharSet, 1);
    EXPECT_STREQ(fontDesc.FaceName, L"\u6977\u4F53");

    // The shipped pose map.
    ASSERT_EQ(combo_->PoseNames().count(12), 1u);
    EXPECT_EQ(combo_->PoseNames().at(12), u"\u8FDE\u65A9");
    // count looks a pose up without adding it, so the check leaves the map as it was.
    EXPECT_EQ(combo_->PoseNames().count(-5), 0u);
}

TEST_F(ComboOnScreen, CountedThroughTheGamesEvents)
{
    // Set after the effect was made; it applies because the effect reads the limit from the shared
    // settings.
    settings_.durationLimit = 2.0f;
    Hit(101, 3);
    EXPECT_FALSE(combo_->Counter().Active()) << "no player yet";
    Control(101);
    Hit(101, 3);
    // Less than the limit of 2 s, so the first hit still counts as part of the combo.
    Update(1.5f);
    Hit(102, 3); // another character
    Hit(101, 6);
    EXPECT_EQ(combo_->Counter().Count(), 2u);
    // Exactly the limit after the last hit, which still keeps the combo. It is also 3.5 s after
    // the first hit, so the second one must have started the time again. The next 0.25 s goes past
    // the limit and clears the count.
    Update(2.0f);
    EXPECT_TRUE(combo_->Counter().Active());
    Update(0.25f);
    EXPECT_FALSE(combo_->Counter().Active()) << "2.25 s after the last hit";
    EXPECT_EQ(combo_->Counter().Count(), 0u);
}

TEST_F(ComboOnScreen, PictureOfTheCountOnTheBackground)
{
    const Picture fire = Image(u"combo\\fire.png");
    Picture digits[10];
    for (int d = 0; d < 10; ++d)
        digits[d] = Image(u"combo\\combo" + nexil::Utf8ToUtf16(std::to_string(d)) + u".png");
    ASSERT_EQ(fire.width, 256u);
    Control(101);
    // Only the last two digits are shown: 123 gives tens 2 and ones 3. A count below ten has no
    // tens digit, while the 0 of 10 is drawn.
    struct Row {
        int hits;
        int tens; // -1: none drawn
        int ones;
    } rows[] = {{7, -1, 7}, {123, 2, 3}, {10, 1, 0}};
    for (const Row& r : rows) {
        // Longer than the limit, so the combo of the row before is over and the hits that follow
        // count from zero. For the first row there is nothing to end.
        Update(settings_.durationLimit + 1.0f); // the combo before ends
        Hits(r.hits, 5);
        DWORD zAfter = 0;
        // The handler subscribed ahead of the effect switched the depth test on in this same
        // frame, so finding it on shows that the effect put the state back after drawing.
        frames_->Present(kBackground, true, [&](IDirect3DDevice9* d) { d->GetRenderState(D3DRS_ZENABLE, &zAfter); });
        EXPECT_EQ(zAfter, static_cast<DWORD>(D3DZB_TRUE)) << "depth test restored";

        // Composed in drawing order. The digits are 64 wide but start only 38 apart, at 48 and 86,
        // so the ones digit overlaps the tens digit and has to be laid on last.
        Picture expected = Plain();
        Compose(expected, fire, kLeft, kTop);
        if (r.tens >= 0)
            Compose(expected, digits[r.tens], kLeft + 48, kTop + 8);
        Compose(expected, digits[r.ones], kLeft + 86, kTop + 8);
        size_t checked = 0;
        // A tolerance of 3 per channel leaves room for the device to round its blending
        // differently from Compose.
        EXPECT_TRUE(SameInRegion(frames_->Last(), expected, RECT{kLeft, kTop, kLeft + 256, kTop + 128}, 3, &checked))
            << r.hits << " hits";
        // The area has 256 * 128 = 32768 pixels. Without a lower bound an image made only of edges
        // would pass with nothing compared.
        EXPECT_GT(checked, 16000u) << "most of the picture is compared";

        // A picture of another count is told apart.
        Picture other = Plain();
        Compose(other, fire, kLeft, kTop);
        // The next digit, with 9 wrapping to 0, and no tens digit in any row. If the comparison
        // accepted this picture, its success above would mean nothing.
        Compose(other, digits[(r.ones + 1) % 10], kLeft + 86, kTop + 8);
        EXPECT_FALSE(SameInRegion(frames_->Last(), other, RECT{kLeft, kTop, kLeft + 256, kTop + 128}, 3, &checked));
    }
}

TEST_F(ComboOnScreen, TextOfTheCountAndTheLastPosesName)
{
    settings_.mode = NexilConfig::ComboText;
    Control(101);
    Hits(4, 12);
    // The name follows the last hit alone. The four hits with pose 12 stay in the count, which is
    // now 5, but their name must not appear.
    Hit(101, 40); // no name for pose 40
    frames_->Present(kBackground, true);
    const Picture unnamed = frames_->Last();
    EXPECT_GT(PresentedFrames::CountOtherThan(unnamed, kBackground, RECT{kLeft, kTop, kWidth, kHeight}), 100u);
    // Together with the next check this shows that nothing is drawn above or to the left of the
    // configured position.
    EXPECT_EQ(PresentedFrames::CountOtherThan(unnamed, kBackground, RECT{0, 0, kWidth, kTop}), 0u);
    EXPECT_EQ(PresentedFrames::CountOtherThan(unnamed, kBackground, RECT{0, 0, kLeft, kHeight}), 0u);

    Hit(101, 12);
    frames_->Present(kBackground, true);
    const Picture named = frames_->Last();

    // From here on the frames are for the reference texts, so the effect must stay out of them.
    // Both of its own pictures have already been copied.
    settings_.mode = NexilConfig::ComboNone;
    const std::wstring combo = L"\u9023\u64CA";
    // The line break after the count is part of the text even when no name follows it.
    EXPECT_TRUE(testsupport::SamePicture(unnamed, ReferenceText(combo + L"5\n")));
    EXPECT_FALSE(testsupport::SamePicture(unnamed, ReferenceText(combo + L"6\n"))) << "the count shows";
    EXPECT_TRUE(testsupport::SamePicture(named, ReferenceText(combo + L"6\n\u8FDE\u65A9")));
}

TEST_F(ComboOnScreen, NothingDrawnWithoutACombo)
{
    struct Row {
        const char* what;
        NexilConfig::ComboMode mode;
        bool combo;
    } rows[] = {
        {"mode None", NexilConfig::ComboNone, true},
        {"an unknown mode", static_cast<NexilConfig::ComboMode>(3), true},
        {"picture mode, no combo", NexilConfig::ComboShape, false},
        {"text mode, no combo", NexilConfig::ComboText, false},
    };
    Control(101);
    for (const Row& r : rows) {
        settings_.mode = r.mode;
        // The order of the rows matters. The first two add hits, so a combo is running and only
        // the mode keeps the screen empty. The third lets it run out, and the fourth finds none
        // either.
        if (r.combo)
            Hit(101, 1);
        else
            Update(settings_.durationLimit + 0.5f);
        frames_->Present(kBackground, true);
        EXPECT_EQ(PresentedFrames::CountOtherThan(frames_->Last(), kBackground, RECT{0, 0, kWidth, kHeight}), 0u)
            << r.what;
    }
}

TEST_F(ComboOnScreen, FontMadeAgainWhenTheSettingsChangeIt)
{
    const int32_t before = combo_->Font();
    // The font is looked after while a frame is presented, so a frame has to pass before each
    // check. The pictures are not needed here.
    frames_->Present(kBackground, false);
    EXPECT_EQ(combo_->Font(), before) << "unchanged settings keep the font";
    settings_.fontSize = 24;
    settings_.fontWeight = 800;
    // This flag asks for a new font. It is set after the new size and weight, and the effect
    // clears it once the next frame has dealt with it.
    settings_.reserved = 1;
    frames_->Present(kBackground, false);
    EXPECT_EQ(settings_.reserved, 0) << "the flag is cleared";
    // An assertion, because the rest tells the two fonts apart by their numbers: the old one must
    // no longer find a resource, the new one must have the changed size and weight.
    ASSERT_NE(combo_->Font(), before);
    EXPECT_FALSE(Get<ID3DXFont>(bed_.DeviceContext(), before)) << "the old font was given back";
    D3DXFONT_DESCW desc;
    Get<ID3DXFont>(bed_.DeviceContext(), combo_->Font())->GetDescW(&desc);
    EXPECT_EQ(desc.Height, 24);
    EXPECT_EQ(desc.Weight, 800u);
}

// Takes the place of the real message box, which would stop the test until someone closed it.
void IgnoreMessage(const std::string&, const std::string&, nexil::MessageIcon) {}

TEST_F(ComboOnScreen, MissingAndMalformedAssetsLeaveItWorking)
{
    // The length 16 keeps the zero byte in the literal, where building from the pointer alone
    // would stop, and drops the x and line break at its end. In the expected names the line
    // without a number stands under 0, and the readable line for 12 supplies the name.
    struct Row {
        const char* what;
        std::string poseMap; // empty: no file
        combo::PoseNames names;
    } rows[] = {
        {"no files at all", "", {}},
        {"a pose map of junk",
         std::string("\xEF\xBB\xBF\x00\xFF\xFE junk\n12\xC0 x\n", 16) + "\n12 a\n",
         {{0, u"junk"}, {12, u"a"}}},
    };
    // The handler is global, so the old one is put back after the loop. The loop uses expectations
    // and no assertions, so a failure cannot leave the test before that happens.
    nexil::MessageBoxHandler previous = nexil::SetMessageBoxHandler(&IgnoreMessage);
    for (const Row& r : rows) {
        nexil::test::ScratchFolder folder("combo game");
        folder.MakeFolder("nexil_assets");
        if (!r.poseMap.empty())
            folder.Write("nexil_assets\\PoseMap.txt", r.poseMap);
        nexil::HostModule host = nexil::ReadRunningHostModule();
        // The context takes its asset folder from beside the program, so this path makes it look
        // in the scratch folder and not at the shipped files.
        host.executablePath = nexil::Utf8ToUtf16(folder.File("game.exe"));
        CContext context;
        context.Initialize(host, nexil::CreateSystemPluginPlatform());
        context.AddService("ID3D9Context", bed_.DeviceContext());
        NexilConfig::Combo settings;
        {
            // Lives in its own block so that it is gone before the context is torn down below.
            ComboEffect effect(&context, settings);
            // Sent by hand: the device has been running since SetUp, so this second context would
            // not hear of it otherwise.
            context.SendEvent(nullptr, "ID3D9Context_Initialized", nullptr);
            EXPECT_EQ(effect.PoseNames(), r.names) << r.what;
            EXPECT_NE(effect.DigitImage(3), 0) << r.what << ": the texture exists, unfilled";
            EXPECT_NE(effect.BackgroundImage(), 0);
            RefPtr<IVariantMap> map;
            context.CreateVariantMap(map.Receive());
            // No player has been announced in this context, and a hit from -1 counts in that
            // state, as the active counter at the end shows.
            MapSetInt(&context, map.Get(), "sourceID", -1);
            MapSetInt(&context, map.Get(), "sourcePose", 12);
            context.SendEvent(nullptr, "CharacterHit", map.Get());
            for (NexilConfig::ComboMode mode : {NexilConfig::ComboShape, NexilConfig::ComboText}) {
                settings.mode = mode;
                // The event is sent outside a regular frame, so the back buffer has to be made the
                // render target before the effect draws.
                bed_.DeviceContext()->BindBackBuffer();
                context.SendEvent(nullptr, "AboutToPresentScreen", nullptr);
            }
            EXPECT_TRUE(effect.Counter().Active());
        }
        context.Teardown();
    }
    nexil::SetMessageBoxHandler(previous);
    // Presented through the fixture's own context, whose effect has counted no hits, so the frame
    // must show the background alone.
    frames_->Present(kBackground, true);
    EXPECT_EQ(PresentedFrames::CountOtherThan(frames_->Last(), kBackground, RECT{0, 0, kWidth, kHeight}), 0u)
        << "the device goes on";
}

} // namespace
