/*
 * Keeps the banner's timing, text and placement free of device calls. Updates and presents share
 * updatedSincePresent_: an update sets it, and the next present reads and clears it, so an
 * interval is charged from game time or from the clock, not both.
 */
#include "overlay/IntroBanner.h"

#include <cmath>

#include "overlay/ScrambledText.h"
#include "sdk/IContext.h"
#include "sdk/PluginHelpers.h"

namespace intro {

namespace {

constexpr auto kWelcomeLine = nexil::Scramble(u8"\u6B22\u8FCE\u4F7F\u7528 Nexil \u56FE\u50CF\u589E\u5F3A\u8865\u4E01");
constexpr auto kHintLine = nexil::Scramble(u8"\u6309 Shift+F1 \u6253\u5F00\u5E2E\u52A9\u548C\u8BBE\u7F6E");
constexpr auto kHeaderLine = nexil::Scramble(u8"\u5DF2\u52A0\u8F7D\u7684\u63D2\u4EF6\uFF1A");

struct PluginLines {
    std::string text;
    int count = 0;
};

bool PLUGINSDK_CALL AddPluginLine(PluginSDK::IString* displayName, PluginSDK::IString* entry, void* data)
{
    PluginLines& lines = *static_cast<PluginLines*>(data);
    lines.text += "\n" + PluginSDK::ReadUtf8(displayName) + "(" + PluginSDK::ReadUtf8(entry) + ")";
    ++lines.count;
    return false;
}

} // namespace

IntroSchedule::Step IntroSchedule::OnPresent(int64_t nowMicroseconds)
{
    // Taken before the flags change below, so the first drawn frame adds no clock time for the
    // interval before it.
    const bool presentedTimeCounts = visible_ && !updatedSincePresent_;
    const int64_t sinceLast = nowMicroseconds - lastPresentMicroseconds_;
    lastPresentMicroseconds_ = nowMicroseconds;
    updatedSincePresent_ = false;
    // Calls one to ten return here; the eleventh makes the banner visible and draws it.
    if (frames_ < kFramesBeforeShown) {
        ++frames_;
        return Step::Counted;
    }
    if (presentedTimeCounts && sinceLast > 0)
        elapsedMicroseconds_ += sinceLast;
    visible_ = true;
    return elapsedMicroseconds_ < kDurationMicroseconds ? Step::Draw : Step::Finish;
}

void IntroSchedule::OnGameUpdate(float delta)
{
    updatedSincePresent_ = true;
    // Rounding each step removes float error: 0.1f becomes exactly 100000, so seventy steps reach
    // 7000000 and finish.
    if (visible_)
        elapsedMicroseconds_ += std::llround(static_cast<double>(delta) * 1e6);
}

std::string BuildIntroText(PluginSDK::IContext* context)
{
    std::string text = kWelcomeLine.Reveal() + "\n" + kHintLine.Reveal();
    PluginLines plugins;
    if (context)
        context->EnumPlugins(&AddPluginLine, &plugins);
    // With a null context or no plug-ins the header is left out too.
    if (plugins.count > 0)
        text += "\n" + kHeaderLine.Reveal() + plugins.text;
    return text;
}

TextRect IntroTextRect(int32_t width, int32_t height, bool menuStretched)
{
    TextRect rect = {8, 8, width, height};
    if (menuStretched) {
        // For 1920 x 1080 the column is 1440 wide and the margin 240, so left becomes 248 and
        // right 2160.
        const int32_t margin = (width - 4 * height / 3) / 2;
        rect.left += margin;
        rect.right += margin;
    }
    return rect;
}

} // namespace intro
