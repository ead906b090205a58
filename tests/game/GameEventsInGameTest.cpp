// The patchers and the game's events inside a game's process: a game
// program started in a folder of its own with the module beside it and the
// events probe plug-in watching from inside.
#include "tests/support/GameFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using nexil::test::After;
using nexil::test::AllAfter;
using nexil::test::GameFolder;
using nexil::test::GameRun;
using nexil::test::SplitLines;

namespace {

TEST(GameEventsInGame, AnUnknownBuildRaisesNoGameEvents)
{
    GameFolder folder("game_events_dummy");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddProgram("standin_host.exe"));
    ASSERT_TRUE(folder.AddPlugin("game_events_probe.dll"));
    const GameRun run = folder.Start("standin_host.exe", "--frames 5 --size 640x480");
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(After(run.output, "process: "), "shutdown complete");
    const std::vector<std::string> probe = SplitLines(folder.Read("game_events_probe.log"));
    ASSERT_FALSE(probe.empty()) << "the probe plug-in was not loaded";
    EXPECT_EQ(After(probe, "version "), "0.00.0");
    EXPECT_EQ(After(probe, "updates "), "0 post-updates 0") << "no update hook on an unknown build";
    EXPECT_TRUE(AllAfter(probe, "player-ctrled ").empty());
    EXPECT_TRUE(AllAfter(probe, "character-hit ").empty());
}

// Each image of the stand-in game on the module: its patcher, its patches
// read back by the game itself, and the game's events as a plug-in sees them.
// The game's own rhythm: player control every 30th update from the 10th
// (ids 101, 102, 103 in turn), a hit every 20th from the 5th, cycling
// through kind 5 with poses 1030 and -5, kind 4, and kind 5 with pose 12.
TEST(GameEventsInGame, EachBuildPatchesAndRaisesItsEvents)
{
    struct Row {
        const char* image;
        const char* version;
        const char *a1, *a2, *a4, *a6;
    } rows[] = {
        {"standin_game_1081", "1.08.1", "0x4B8C99", "0x48B716", "0x403E92", "0x4E8C45"},
        {"standin_game_1083", "1.08.3", "0x4B8EC9", "0x48B9C6", "0x403E62", "0x4E92E5"},
        {"standin_game_9081", "9.08.1", "0x4B8E29", "0x48B756", "0x403E92", "0x4E8DC5"},
        {"standin_game_10716", "1.07.16", "0x4B8B39", "0x48B646", "0x403F42", "0x4E8425"},
        {"standin_game_90716", "9.07.16", "0x4B8B39", "0x48B646", "0x403F42", "0x4E8435"},
        // A 9.7.16 image that also holds a 1.7.16 routine, before its own.
        {"standin_game_two_routines", "9.07.16", "0x4B8B39", "0x48B646", "0x403F42", "0x4E8435"},
    };
    const int frames = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.image);
        GameFolder folder(std::string("game_events_") + row.image);
        ASSERT_TRUE(folder.Ready());
        const std::string exe = std::string(row.image) + ".exe";
        ASSERT_TRUE(folder.AddProgram(exe));
        ASSERT_TRUE(folder.AddPlugin("game_events_probe.dll"));
        folder.Write("config.ini", "Width 640\r\nHeight 480\r\n");
        const GameRun run = folder.Start(exe, "w --frames " + std::to_string(frames) + " --menu-frames 10");
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(After(run.output, "verdict: "), "pass");
        EXPECT_EQ(After(run.output, "process: "), "shutdown complete");
        EXPECT_EQ(After(run.output, "game: ddraw module "), "loaded");
        EXPECT_EQ(After(run.output, "game: bytes after start-up: "),
                  std::string("A1 ") + row.a1 + " = 00; A2 " + row.a2 + " = 00; A4 " + row.a4 + " = 90 90; A6 " +
                      row.a6 + " = EB");

        const std::vector<std::string> probe = SplitLines(folder.Read("game_events_probe.log"));
        ASSERT_FALSE(probe.empty()) << "the probe plug-in was not loaded";
        EXPECT_EQ(After(probe, "version "), row.version);

        // Every update that ran was wrapped; both events of a frame had its map.
        EXPECT_EQ(After(probe, "updates "), std::to_string(frames) + " post-updates " + std::to_string(frames));
        const std::vector<std::string> updates = AllAfter(probe, "update ");
        const std::vector<std::string> posts = AllAfter(probe, "post-update ");
        ASSERT_EQ(updates.size(), 20u);
        ASSERT_EQ(posts.size(), 20u);
        for (size_t i = 0; i < updates.size(); ++i) {
            const std::string n = std::to_string(i) + " map ";
            ASSERT_EQ(updates[i].compare(0, n.size(), n), 0) << updates[i];
            const std::string map = updates[i].substr(n.size(), updates[i].find(" delta ") - n.size());
            EXPECT_EQ(posts[i], n + map + " marked " + std::to_string(i)) << "the same map, with the mark";
            const float delta = std::strtof(updates[i].substr(updates[i].find(" delta ") + 7).c_str(), nullptr);
            EXPECT_GT(delta, 0.0f) << updates[i];
            EXPECT_LE(delta, 0.1f) << updates[i];
        }
        // The frame-time routine got the events' smoothed step, not its own.
        const std::string received = After(run.output, "game: frame time ");
        EXPECT_EQ(received.compare(0, std::to_string(frames).size() + 6, std::to_string(frames) + " calls"), 0)
            << received;
        const size_t at = received.find("mean received ");
        ASSERT_NE(at, std::string::npos) << received;
        EXPECT_EQ(received.substr(at + 14, After(probe, "mean delta ").size()), After(probe, "mean delta "));

        EXPECT_EQ(AllAfter(probe, "player-ctrled id "), (std::vector<std::string>{"101", "102", "103"}));
        EXPECT_EQ(AllAfter(probe, "character-hit "),
                  (std::vector<std::string>{
                      "source 3 target 7 weapon 2 pose 6 break 1",
                      "source 3 target 7 weapon 1 pose -5 break 0",
                      // kind 4 at the 45th update raises nothing
                      "source 3 target 7 weapon 4 pose 12 break 0",
                      "source 3 target 7 weapon 2 pose 6 break 1",
                  }));
    }
}

} // namespace
