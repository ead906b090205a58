/*
 * Checks the rules of video playback that need nothing but numbers and names: which files count as
 * ".mv" clips, how texture sizes are rounded, and where the picture and the video window go on the
 * back buffer. Each test feeds a list of worked cases to free functions of the video namespace and
 * compares the answers. No device, window or clip is made here, and the tests share no state, so
 * they can run in any order.
 */
#include "video/VideoRules.h"

#include <gtest/gtest.h>

namespace {

using video::VideoRect;

TEST(VideoRules, OnlyNamesEndingInTheExactExtensionAreMvVideos)
{
    // The extension is compared with its case and has to end the name: "a.mv.mv" counts,
    // "intro.MV" and "intro.mv " with a trailing space do not. A null name is answered with false.
    struct Case {
        const wchar_t* name;
        bool mv;
    };
    const Case cases[] = {
        {L"intro.mv", true},         {L"movie\\intro.mv", true}, {L"a.mv.mv", true},    {L".mv", true},
        {L"intro.MV", false},        {L"intro.Mv", false},       {L"intro.mv.avi", false}, {L"intro.mvx", false},
        {L"intro.avi", false},       {L"mv", false},             {L"intro.mv ", false}, {L"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(video::IsMvVideoName(c.name), c.mv) << (c.name ? c.name : L"(null)");
}

TEST(VideoRules, PowerOfTwoRounding)
{
    // Zero rounds up to 1. Above 0x80000000 no power of two fits into 32 bits, and the size comes
    // back unchanged.
    const unsigned cases[][2] = {{0, 1},       {1, 1},       {2, 2},       {3, 4},           {600, 1024},
                                 {1000, 1024}, {1024, 1024}, {1025, 2048}, {0x80000000u, 0x80000000u},
                                 {0x80000001u, 0x80000001u}};
    for (const auto& c : cases)
        EXPECT_EQ(video::NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(VideoRules, NegativeHeightsCountByTheirMagnitude)
{
    EXPECT_EQ(video::PictureHeight(480), 480u);
    // -480 arrives as 0xFFFFFE20 in an unsigned field and has to be read as signed before its sign
    // is dropped.
    EXPECT_EQ(video::PictureHeight(static_cast<std::uint32_t>(-480)), 480u);
    EXPECT_EQ(video::PictureHeight(0), 0u);
}

TEST(VideoRules, OnlyTheOriginalModeKeepsTheClipsAspect)
{
    EXPECT_TRUE(video::KeepsOriginalAspect("ratio_original"));
    EXPECT_TRUE(video::KeepsOriginalAspect("RATIO_Original"));
    EXPECT_FALSE(video::KeepsOriginalAspect("ratio_window"));
    // One character too many or too few must not match, so the whole name is compared and not just
    // a prefix.
    EXPECT_FALSE(video::KeepsOriginalAspect("ratio_originalx"));
    EXPECT_FALSE(video::KeepsOriginalAspect("ratio_origina"));
    EXPECT_FALSE(video::KeepsOriginalAspect(""));
    EXPECT_FALSE(video::KeepsOriginalAspect(nullptr));
}

TEST(VideoRules, FramesAreBoxedByTheAspectOrFillTheBackBuffer)
{
    struct Case {
        unsigned width, height;
        long aspectX, aspectY;
        bool keep;
        VideoRect want;
    };
    // At 4:3 the full 1080 rows need 1440 columns, and (1920 - 1440) / 2 = 240 are left on either
    // side. At 21:9 the full width needs 822 rows, rounded down from 822.86, so the picture starts
    // at (1080 - 822) / 2 = 129 and ends at 951.
    const Case cases[] = {
        {1920, 1080, 4, 3, true, {240, 0, 1680, 1080}},    // pillar-boxed
        {1920, 1080, 720, 480, true, {150, 0, 1770, 1080}}, // 3:2
        {1920, 1080, 21, 9, true, {0, 129, 1920, 951}},     // letter-boxed: 822 rows
        {1920, 1080, 16, 9, true, {0, 0, 1920, 1080}},
        {1920, 1080, 4, 3, false, {0, 0, 1920, 1080}},
        {1920, 1080, 21, 9, false, {0, 0, 1920, 1080}},
        {640, 480, 4, 3, true, {0, 0, 640, 480}},
        {640, 480, 16, 9, true, {0, 60, 640, 420}},
        {1024, 768, 0, 0, true, {0, 0, 1024, 768}}, // no aspect known: fill
        {801, 600, 4, 3, true, {0, 0, 800, 600}},   // one column left over, rounded down
        // A top-down picture's size, as the renderer reports it for raw RGB.
        {1920, 1080, 720, -480, true, {150, 0, 1770, 1080}},
        {1920, 1080, -21, -9, true, {0, 129, 1920, 951}},
    };
    for (const Case& c : cases) {
        const VideoRect r = video::VideoDestination(c.width, c.height, c.aspectX, c.aspectY, c.keep);
        EXPECT_EQ(r.left, c.want.left) << c.width << "x" << c.height << " " << c.aspectX << ":" << c.aspectY;
        EXPECT_EQ(r.top, c.want.top) << c.width << "x" << c.height << " " << c.aspectX << ":" << c.aspectY;
        EXPECT_EQ(r.right, c.want.right) << c.width << "x" << c.height << " " << c.aspectX << ":" << c.aspectY;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.width << "x" << c.height << " " << c.aspectX << ":" << c.aspectY;
    }
}

TEST(VideoRules, TheVideoWindowCoversTheBackBuffer)
{
    // The last two widths do not divide evenly by the usual ratios.
    const int sizes[][2] = {{1920, 1080}, {800, 600}, {1366, 768}, {641, 479}};
    for (const auto& s : sizes) {
        const video::WindowPlace p = video::VideoWindowPlace(s[0], s[1]);
        EXPECT_EQ(p.top, 0);
        EXPECT_EQ(p.height, s[1]);
        // The float ratio may lose a column at most, split between the sides.
        EXPECT_LE(s[0] - p.width, 1) << s[0];
        EXPECT_GE(s[0] - p.width, 0) << s[0];
        EXPECT_EQ(p.left, (s[0] - p.width) / 2) << s[0];
    }
}

} // namespace
