// The welcome banner's rules: when it shows, its text with and without
// plug-ins (loaded through the context from a fake platform), where it goes,
// and the scrambling that keeps its lines out of plain sight.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/Context.h"
#include "framework/MessageBox.h"
#include "framework/TextEncoding.h"
#include "overlay/IntroBanner.h"
#include "overlay/ScrambledText.h"
#include "sdk/PluginSDK.h"

using namespace PluginSDK;
using intro::IntroSchedule;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

// Presents one second apart: with a game update in every frame only the game
// time may count, however long the frames take.
TEST(IntroSchedule, TenFramesCountedThenShownForSevenSecondsOfGameTime)
{
    IntroSchedule schedule;
    int64_t now = 0;
    const int64_t kSecond = 1000000;
    for (int frame = 1; frame <= 10; ++frame) {
        schedule.OnGameUpdate(1.0f); // game time before the banner shows does not count
        EXPECT_EQ(schedule.OnPresent(now += kSecond), IntroSchedule::Step::Counted) << "frame " << frame;
        EXPECT_FALSE(schedule.Visible());
    }
    EXPECT_EQ(schedule.Elapsed(), 0.0);
    schedule.OnGameUpdate(0.0f);
    EXPECT_EQ(schedule.OnPresent(now += kSecond), IntroSchedule::Step::Draw) << "the eleventh frame draws";
    EXPECT_TRUE(schedule.Visible());
    EXPECT_EQ(schedule.FramesCounted(), 10);

    for (int update = 1; update <= 69; ++update) {
        schedule.OnGameUpdate(0.1f);
        ASSERT_EQ(schedule.OnPresent(now += kSecond), IntroSchedule::Step::Draw) << "after update " << update;
    }
    schedule.OnGameUpdate(0.1f);
    EXPECT_EQ(schedule.OnPresent(now += kSecond), IntroSchedule::Step::Finish) << "gone after the 70th update of 0.1 s";
}

// Without the update hook there is no game time: the time between presented
// frames without an update counts instead, from the frame that shows it on.
TEST(IntroSchedule, WithoutGameUpdatesThePresentedTimeCounts)
{
    struct Case {
        const char* what;
        int64_t frameMicroseconds;
        int updateEvery; // 0: never; n: a game update before every n-th frame (of 0 s)
        int framesDrawn;  // frames that draw after the ten counted ones
    };
    const Case cases[] = {
        {"60 frames a second, no updates", 16667, 0, 420},   // 7 s / 16.667 ms = 419.99
        {"one frame a second, no updates", 1000000, 0, 7},
        {"an update before every other frame", 1000000, 2, 13}, // only the frames without one count
        {"an update before every frame", 1000000, 1, 1000},     // game time only, which stays 0
    };
    for (const Case& c : cases) {
        IntroSchedule schedule;
        int64_t now = 5000000; // a clock that did not start at 0
        for (int frame = 0; frame < 10; ++frame)
            ASSERT_EQ(schedule.OnPresent(now += 60 * 1000000), IntroSchedule::Step::Counted) << c.what;
        int drawn = 0;
        for (int frame = 0; frame < 1000; ++frame) {
            if (c.updateEvery > 0 && frame % c.updateEvery == 0)
                schedule.OnGameUpdate(0.0f);
            if (schedule.OnPresent(now += c.frameMicroseconds) != IntroSchedule::Step::Draw)
                break;
            ++drawn;
        }
        EXPECT_EQ(drawn, c.framesDrawn) << c.what << ": the long frames before it showed count nothing";
    }
}

TEST(IntroTextRect, MovedIntoTheFourByThreeColumnOnlyWhileTheMenuIsStretched)
{
    struct Row {
        int32_t width, height;
        bool stretched;
        intro::TextRect expected;
    } rows[] = {
        {1280, 720, false, {8, 8, 1280, 720}},
        {1280, 720, true, {168, 8, 1440, 720}}, // column 960 wide: 160 on either side
        {1920, 1080, true, {248, 8, 2160, 1080}},
        {800, 600, true, {8, 8, 800, 600}},     // already 4:3
        {1366, 768, true, {179, 8, 1537, 768}}, // (1366 - 1024) / 2 = 171
        {1000, 601, true, {107, 8, 1099, 601}}, // column truncated to 801, margin 199 / 2 = 99
    };
    for (const Row& r : rows) {
        const intro::TextRect got = intro::IntroTextRect(r.width, r.height, r.stretched);
        EXPECT_EQ(got.left, r.expected.left) << r.width << "x" << r.height << " stretched " << r.stretched;
        EXPECT_EQ(got.top, r.expected.top);
        EXPECT_EQ(got.right, r.expected.right) << r.width << "x" << r.height;
        EXPECT_EQ(got.bottom, r.expected.bottom);
    }
}

TEST(ScrambledText, StoredMixedAndRevealedWhole)
{
    static constexpr auto kAscii = nexil::Scramble("Shift+F1 for settings");
    static constexpr auto kUtf8 = nexil::Scramble(u8"\u6B22\u8FCE Nexil \u63D2\u4EF6");
    static constexpr auto kEmpty = nexil::Scramble("");
    EXPECT_EQ(kAscii.Reveal(), "Shift+F1 for settings");
    EXPECT_EQ(kUtf8.Reveal(), u8"\u6B22\u8FCE Nexil \u63D2\u4EF6");
    EXPECT_EQ(kEmpty.Reveal(), "");
    const std::string stored(kAscii.bytes, sizeof(kAscii.bytes));
    for (const char* part : {"Shi", "ift", "F1", "for", "set", "ngs"})
        EXPECT_EQ(stored.find(part), std::string::npos) << part << " is in the stored bytes";
    const std::string storedUtf8(kUtf8.bytes, sizeof(kUtf8.bytes));
    EXPECT_EQ(storedUtf8.find("Nexil"), std::string::npos);
}

// Plug-ins through the context, from libraries of a fake platform.
std::map<int, std::string> g_names;

template <int N>
void PLUGINSDK_CALL InitPlugin(IContext*, IString* name)
{
    auto it = g_names.find(N);
    if (it != g_names.end())
        name->SetUtf8(it->second.c_str());
}
void PLUGINSDK_CALL UninitPlugin(IContext*) {}

class FakePlatform final : public nexil::PluginPlatform {
public:
    std::string ini;
    std::map<std::string, void*> inits; // by library path

    bool ReadWholeFile(const std::string& path, std::string& bytes) override
    {
        if (path != "C:\\Game\\nexil_assets\\plugins.ini")
            return false;
        bytes = ini;
        return true;
    }
    void* OpenLibrary(const std::u16string& path) override
    {
        auto it = inits.find(nexil::Utf16ToUtf8(path));
        return it == inits.end() ? nullptr : &it->second;
    }
    void* FindEntryPoint(void* library, const char* name) override
    {
        if (std::string(name) == "InitPlugin")
            return *static_cast<void**>(library);
        if (std::string(name) == "UninitPlugin")
            return reinterpret_cast<void*>(&UninitPlugin);
        return nullptr;
    }
    void CloseLibrary(void*) override {}
};

void IgnoreMessage(const std::string&, const std::string&, nexil::MessageIcon) {}

class IntroText : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_names.clear();
        previous_ = nexil::SetMessageBoxHandler(&IgnoreMessage);
    }
    void TearDown() override
    {
        context_.Teardown();
        nexil::SetMessageBoxHandler(previous_);
    }
    void Start(const std::string& ini)
    {
        auto* platform = new FakePlatform();
        platform->ini = ini;
        platform->inits["plugins\\first.dll"] = reinterpret_cast<void*>(&InitPlugin<1>);
        platform->inits["plugins\\second.dll"] = reinterpret_cast<void*>(&InitPlugin<2>);
        nexil::HostModule host;
        host.executablePath = u"C:\\Game\\game.exe";
        context_.Initialize(host, std::unique_ptr<nexil::PluginPlatform>(platform));
        context_.InitPlugins();
    }

    CContext context_;
    nexil::MessageBoxHandler previous_ = nullptr;
};

TEST_F(IntroText, WithoutPluginsExactlyTheWelcomeAndTheHint)
{
    Start("");
    const std::vector<std::string> lines = Lines(intro::BuildIntroText(&context_));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Nexil"), std::string::npos) << "the welcome names the product";
    EXPECT_NE(lines[1].find("Shift+F1"), std::string::npos) << "the hint names the key";

    // A listed plug-in that does not load is not a loaded plug-in.
    context_.Teardown();
    Start("[Plugins]\nPlugin1=missing.dll\n");
    EXPECT_EQ(Lines(intro::BuildIntroText(&context_)).size(), 2u);
}

TEST_F(IntroText, OneLinePerLoadedPluginAfterAHeader)
{
    g_names[1] = u8"Camera \u76F8\u673A";
    // The second writes no name; the missing one is skipped.
    Start("[Plugins]\nPlugin1=first.dll\nPlugin2=missing.dll\nPlugin3= second.dll \n");
    const std::vector<std::string> lines = Lines(intro::BuildIntroText(&context_));
    ASSERT_EQ(lines.size(), 5u);
    const std::vector<std::string> bare = Lines(intro::BuildIntroText(nullptr));
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(lines[0], bare[0]);
    EXPECT_EQ(lines[1], bare[1]);
    EXPECT_FALSE(lines[2].empty()) << "a header line";
    EXPECT_NE(lines[2], lines[0]);
    EXPECT_EQ(lines[3], u8"Camera \u76F8\u673A(first.dll)");
    EXPECT_EQ(lines[4], "(second.dll)");
}

} // namespace
