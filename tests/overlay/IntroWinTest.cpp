// The welcome banner on a live device context: its font, nothing in the
// first ten frames, then its text in its place until seven seconds of game
// time have passed, compared with the same text drawn by the test; and its
// plug-in lines with real plug-in libraries loaded.

#include "overlay/Intro.h"

#include "framework/Context.h"
#include "framework/MessageBox.h"
#include "framework/TextEncoding.h"
#include "game/GameLoop.h"
#include "overlay/NexilConfig.h"
#include "tests/support/DeviceContextBed.h"
#include "tests/support/PresentedFrames.h"
#include "tests/support/ScratchFolder.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace PluginSDK;
using testsupport::Picture;
using testsupport::PresentedFrames;

namespace {

// Fully opaque, and passed to CountOtherThan as the colour of an empty frame: a pixel that differs
// from this value counts as something drawn.
constexpr D3DCOLOR kBackground = 0xFF203040;
// The alpha byte 0xC8 is 200 of 255, so the glyphs blend with what lies under them. A reference
// text therefore has to be drawn over kBackground too, or its pixels would not match the banner's.
constexpr D3DCOLOR kBannerColour = 0xC8FF7F27;

// Runs one banner on a real device. A test calls Start, takes the eleventh frame with
// FirstBannerFrame, and compares it with Reference, which draws the same text by hand once the
// banner no longer draws. Whole, Width and Height describe the default 1280x720 bed and do not
// follow the arguments of Start, so tests that look at pixels start the bed with bedWidth_ and
// bedHeight_.
class IntroOnScreen : public ::testing::Test {
protected:
    void Start(int width, int height)
    {
        testsupport::DeviceContextOptions options;
        options.width = width;
        options.height = height;
        options.beforeInitialize = [this, width, height](D3D9Context*) {
            // The widescreen service gets the same size as the back buffer and is registered
            // before the banner is constructed.
            bed_.Context()->AddService("IWidescreen", new testsupport::FixedWidescreen(width, height));
            // Made before the device, as start-up makes it: the font comes
            // with "ID3D9Context_Initialized".
            intro_ = RefPtr<Intro>(new Intro(bed_.Context()));
        };
        ASSERT_TRUE(bed_.Start(options)) << bed_.Reason();
        // Comes last because it needs the bed's device context, which is there only after a
        // successful start.
        frames_.reset(new PresentedFrames(bed_.Context(), bed_.DeviceContext()));
    }
    void TearDown() override
    {
        // The frame recorder and the banner were both built on the bed's context, so they are let
        // go before the bed stops.
        frames_.reset();
        intro_.Reset();
        bed_.Stop();
        // This flag and the configuration record outlive the fixture; without the two resets a
        // stretched menu would carry over into the next test.
        SetInGameUpdate(false);
        NexilConfig::GetConfig().main.stretchMainMenu = false;
    }

    void GameUpdate(float delta)
    {
        // Sends the event the banner takes its game time from. The map carries the step in seconds
        // under "delta", so 70 calls with 0.1 make the seven seconds.
        RefPtr<IVariantMap> map;
        bed_.Context()->CreateVariantMap(map.Receive());
        MapSetFloat(bed_.Context(), map.Get(), "delta", delta);
        bed_.Context()->SendEvent(nullptr, "GameUpdate", map.Get());
    }
    // The first eleven frames; the last one, on which the banner shows, is kept.
    Picture FirstBannerFrame()
    {
        // Works only with a banner that has not been through a frame yet, since its ten silent
        // frames are counted from its own first one. Each of them must be pure background.
        for (int frame = 1; frame <= 10; ++frame) {
            frames_->Present(kBackground, true);
            EXPECT_EQ(PresentedFrames::CountOtherThan(frames_->Last(), kBackground, Whole()), 0u)
                << "frame " << frame << " shows something";
        }
        frames_->Present(kBackground, true);
        return frames_->Last();
    }
    // The banner's text as the test draws it at `left`, in a frame without the banner.
    Picture Reference(const std::wstring& text, LONG left, int fontHeight)
    {
        // The banner must have finished or been released before this call, or its text would be in
        // the picture as well. Weight, character set and face are the ones
        // FontHeightFollowsTheBackBuffer expects of the banner's own font.
        frames_->Present(kBackground, true, [&](IDirect3DDevice9* device) {
            ComPtr<ID3DXFont> font;
            ASSERT_EQ(D3DXCreateFontW(device, fontHeight, 0, 800, 1, FALSE, 1, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH, L"Times New Roman", font.Receive()),
                      D3D_OK);
            RECT rect = {left, 8, Width(), Height()};
            // Direct3D 9 accepts drawing only between BeginScene and EndScene.
            device->BeginScene();
            // A length of -1 means the text ends at its null, and format 0 aligns it to the top
            // left, so `left` and 8 are where the first line begins.
            font->DrawTextW(nullptr, text.c_str(), -1, &rect, 0, kBannerColour);
            device->EndScene();
        });
        return frames_->Last();
    }
    LONG Width() const { return static_cast<LONG>(bedWidth_); }
    LONG Height() const { return static_cast<LONG>(bedHeight_); }
    RECT Whole() const { return RECT{0, 0, Width(), Height()}; }

    testsupport::DeviceContextBed bed_;
    RefPtr<Intro> intro_;
    std::unique_ptr<PresentedFrames> frames_;
    int bedWidth_ = 1280, bedHeight_ = 720;
};

TEST_F(IntroOnScreen, FontHeightFollowsTheBackBuffer)
{
    // The expected heights equal the back buffer height divided by 36 with the fraction dropped:
    // 720 / 36 = 20, 600 / 36 = 16.67 gives 16, and 1024 / 36 = 28.4 gives 28.
    struct Row {
        int width, height, fontHeight;
    } rows[] = {{1280, 720, 20}, {800, 600, 16}, {1280, 1024, 28}};
    for (const Row& r : rows) {
        Start(r.width, r.height);
        ASSERT_NE(intro_->Font(), 0);
        ComPtr<IUnknown> object;
        bed_.DeviceContext()->GetResource(intro_->Font(), object.Receive(), nullptr, 0);
        ASSERT_TRUE(object);
        D3DXFONT_DESCW desc = {};
        ASSERT_EQ(static_cast<ID3DXFont*>(object.Get())->GetDescW(&desc), D3D_OK);
        EXPECT_EQ(desc.Height, r.fontHeight) << r.width << "x" << r.height;
        EXPECT_EQ(desc.Weight, 800u);
        EXPECT_EQ(desc.CharSet, 1);
        EXPECT_FALSE(desc.Italic);
        EXPECT_STREQ(desc.FaceName, L"Times New Roman");
        // Emptied so that the last check reports on the second lookup and not on a pointer left
        // from the first.
        object.Reset();
        // The font goes back to the device context with the banner.
        const int32_t font = intro_->Font();
        // The font's number had to be copied before this, as intro_ is empty from here on.
        intro_.Reset();
        bed_.DeviceContext()->GetResource(font, object.Receive(), nullptr, 0);
        EXPECT_FALSE(object) << "font resource kept after the banner went";
        frames_.reset();
        bed_.Stop();
    }
}

TEST_F(IntroOnScreen, ShownAfterTenFramesUntilSevenSecondsOfGameTime)
{
    Start(bedWidth_, bedHeight_);
    const Picture shown = FirstBannerFrame();
    // The platform's glyphs spill their smoothing one pixel out of the rectangle.
    const RECT left = {0, 0, 7, Height()}, top = {0, 0, Width(), 7};
    // The text begins at 8 and may spill into pixel 7, so the two strips that must stay empty end
    // at 7.
    EXPECT_GT(PresentedFrames::CountOtherThan(shown, kBackground, Whole()), 200u) << "the eleventh frame shows it";
    EXPECT_EQ(PresentedFrames::CountOtherThan(shown, kBackground, left), 0u);
    EXPECT_EQ(PresentedFrames::CountOtherThan(shown, kBackground, top), 0u);

    // 69 updates of 0.1 s reach 6.9 s, one step short of the end. Only the frame after the last of
    // them is looked at.
    for (int update = 1; update <= 69; ++update) {
        GameUpdate(0.1f);
        frames_->Present(kBackground, update == 69);
    }
    EXPECT_TRUE(intro_->Subscribed());
    EXPECT_TRUE(testsupport::SamePicture(frames_->Last(), shown)) << "still shown after 6.9 s";
    GameUpdate(0.1f);
    frames_->Present(kBackground, true);
    EXPECT_EQ(PresentedFrames::CountOtherThan(frames_->Last(), kBackground, Whole()), 0u) << "gone after 7 s";
    EXPECT_FALSE(intro_->Subscribed()) << "every subscription ended; elapsed " << intro_->Schedule().Elapsed();
    for (int frame = 0; frame < 5; ++frame) {
        GameUpdate(0.1f);
        frames_->Present(kBackground, true);
        EXPECT_EQ(PresentedFrames::CountOtherThan(frames_->Last(), kBackground, Whole()), 0u) << "never again";
    }

    // What was shown is the banner's text at (8, 8) in its colour; the same
    // text a line lower would not do.
    EXPECT_TRUE(testsupport::SamePicture(shown, Reference(intro_->Text(), 8, 20), 2));
    // Moves the reference one pixel to the right and changes nothing else, which proves that the
    // comparison above would notice a misplaced banner. The banner has finished by now but still
    // gives out its text.
    EXPECT_FALSE(testsupport::SamePicture(shown, Reference(intro_->Text(), 9, 20), 2)) << "the comparison sees 1 px";
}

TEST_F(IntroOnScreen, InsideTheFourByThreeColumnWhileTheMainMenuIsStretched)
{
    struct Row {
        bool inUpdate, stretchMainMenu;
        LONG left;
    } rows[] = {
        {true, true, 168}, // 1280x720: the 960-wide column starts at 160
        {false, true, 8},  // a 3D scene is being rendered: not the menu
        {true, false, 8},  // the menu is not stretched
    };
    // One device serves all three rows; only the banner and the frame recorder are made anew.
    Start(bedWidth_, bedHeight_);
    for (const Row& r : rows) {
        SetInGameUpdate(r.inUpdate);
        NexilConfig::GetConfig().main.stretchMainMenu = r.stretchMainMenu;
        // Follows the order of Start: the old recorder goes first, and the new one is made only
        // after the new banner.
        frames_.reset();
        intro_ = RefPtr<Intro>(new Intro(bed_.Context()));
        // The device was initialised long before this banner existed, so the event is sent by hand
        // to make it create its font.
        bed_.Context()->SendEvent(bed_.DeviceContext(), "ID3D9Context_Initialized", nullptr);
        frames_.reset(new PresentedFrames(bed_.Context(), bed_.DeviceContext()));
        const Picture shown = FirstBannerFrame();
        // Copied because the banner must be gone before Reference draws, and the text would go
        // with it.
        const std::wstring text = intro_->Text();
        intro_.Reset();
        // Leaves one pixel for the glyphs' smoothing: for a left edge of 168, columns 0 to 166
        // must be background.
        const RECT before = {0, 0, r.left - 1, Height()};
        EXPECT_EQ(PresentedFrames::CountOtherThan(shown, kBackground, before), 0u) << "left of " << r.left;
        EXPECT_TRUE(testsupport::SamePicture(shown, Reference(text, r.left, 20), 2)) << "at " << r.left;
    }
}

// Swallows messages during the plug-in test, so that no box waits for a click.
void IgnoreMessage(const std::string&, const std::string&, nexil::MessageIcon) {}

TEST(IntroText, PluginLinesFromTheLoadedLibraries)
{
    nexil::MessageBoxHandler previous = nexil::SetMessageBoxHandler(&IgnoreMessage);
    nexil::test::ScratchFolder folder("intro game");
    folder.MakeFolder("nexil_assets");
    folder.Write(
        "nexil_assets\\plugins.ini",
        "[Plugins]\r\nPlugin1=test_plugin_full.dll\r\nPlugin2=missing.dll\r\nPlugin3=test_plugin_noname.dll\r\n");
    // The running module's data is kept except for the executable path, which makes the scratch
    // folder the game folder where nexil_assets is looked for.
    nexil::HostModule host = nexil::ReadRunningHostModule();
    host.executablePath = nexil::Utf8ToUtf16(folder.File("game.exe"));
    {
        // The scope ends the context before the previous message handler comes back.
        CContext context;
        context.Initialize(host, nexil::CreateSystemPluginPlatform());
        context.InitPlugins();
        // No device is involved here: the text is complete as soon as the banner is constructed.
        RefPtr<Intro> intro(new Intro(&context));
        std::vector<std::wstring> lines;
        size_t start = 0;
        const std::wstring& text = intro->Text();
        for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        // The last line has no newline after it, so the loop leaves it over.
        lines.push_back(text.substr(start));
        // Welcome, hint, header and the two libraries that loaded; missing.dll gets no line.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[3], L"Test Plugin \u6D4B\u8BD5(test_plugin_full.dll)");
        EXPECT_EQ(lines[4], L"(test_plugin_noname.dll)") << "a plug-in without a name";

        // A successful query adds a reference, so each is paired with a Release that must leave
        // the test's own one. The refused query adds none and needs no Release.
        void* out = nullptr;
        EXPECT_EQ(intro->QueryInterface("Intro", &out), 1);
        EXPECT_EQ(intro->Release(), 1);
        EXPECT_EQ(intro->QueryInterface("IObject", &out), 1);
        EXPECT_EQ(intro->Release(), 1);
        EXPECT_EQ(intro->QueryInterface("IWidescreen", &out), 0);
        intro.Reset();
        context.Teardown();
    }
    nexil::SetMessageBoxHandler(previous);
}

} // namespace
