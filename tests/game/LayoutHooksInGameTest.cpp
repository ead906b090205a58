// The interface layout hooks inside each stand-in game image on the module,
// as the game itself sees them: the game prints its interface scale and its
// interface objects' scales, the width its centred-width object holds while
// laid out and afterwards, and where its placement routines put its two
// markers. The expectations come from the game's resolution alone: the 4:3
// column is 4 * height / 3 wide (rounded down), centred, and the interface
// is scaled for it from the 640 pixels the game lays it out for.
#include "tests/support/GameFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using nexil::test::After;
using nexil::test::GameFolder;
using nexil::test::GameRun;

namespace {

std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, a, b, c, d);
    return text;
}

TEST(LayoutHooksInGame, EachBuildKeepsItsInterfaceInTheCentredColumn)
{
    struct Row {
        const char* image;
        int width, height;
    } rows[] = {
        {"standin_game_1081", 1280, 720},   {"standin_game_1083", 1280, 720},  {"standin_game_9081", 1280, 720},
        {"standin_game_10716", 1280, 720},  {"standin_game_90716", 1280, 720}, {"standin_game_1083", 1366, 768},
        {"standin_game_10716", 1920, 1080}, {"standin_game_9081", 640, 480},
    };
    for (const Row& row : rows) {
        const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
        SCOPED_TRACE(std::string(row.image) + " at " + size);
        const int column = row.height * 4 / 3;
        const int margin = (row.width - column) / 2;
        const double scale = column / 640.0;

        GameFolder folder(std::string("layout_") + row.image + "_" + size);
        ASSERT_TRUE(folder.Ready());
        const std::string exe = std::string(row.image) + ".exe";
        ASSERT_TRUE(folder.AddProgram(exe));
        folder.Write("config.ini",
                     "Width " + std::to_string(row.width) + "\r\nHeight " + std::to_string(row.height) + "\r\n");
        const GameRun run = folder.Start(exe, "w --frames 12 --menu-frames 2");
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(After(run.output, "verdict: "), "pass");
        EXPECT_EQ(After(run.output, "process: "), "shutdown complete");
        EXPECT_EQ(After(run.output, "game: ddraw module "), "loaded");

        // The game's own routine would scale for the full width and is not called.
        EXPECT_EQ(After(run.output, "game: interface scale "),
                  Format("0 calls, value %.6f; first object scale %.6f (1 rescales), second %.6f (1 rescales, 1 "
                         "refreshes)",
                         scale, scale, scale));
        // The game lays its interface out once per frame after its menu.
        const std::string widths = After(run.output, "game: centred width ");
        EXPECT_EQ(widths,
                  Format("10 calls, saw %.0f; offset first 10 calls, last x %.0f; offset second 10 calls, "
                         "last x %.0f",
                         row.width, 8 + margin, column - 8 - 24 + margin));
        EXPECT_EQ(After(run.output, "game: interface laid out for width "),
                  Format("%.0f; markers at x %.0f and %.0f, y ", column, 8 + margin, column - 32 + margin) +
                      std::to_string(row.height - 120) + Format(", size %.3f", 24 * scale));
        EXPECT_EQ(After(run.output, "game: scene render arguments sum "), "30") << "the game's 3 in each of 10 frames";
    }
}

} // namespace
