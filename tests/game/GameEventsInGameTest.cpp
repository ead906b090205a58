// The patchers and the game's events inside a game's process: a game
// program started in a folder of its own with the module beside it and the
// events probe plug-in watching from inside.
#include "tests/support/GameFolder.h"

#include <gtest/gtest.h>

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
    const std::vector<std::string> probe = SplitLines(folder.Read("game_events_probe.log"));
    ASSERT_FALSE(probe.empty()) << "the probe plug-in was not loaded";
    EXPECT_EQ(After(probe, "version "), "0.00.0");
    EXPECT_EQ(After(probe, "updates "), "0 post-updates 0") << "no update hook on an unknown build";
    EXPECT_TRUE(AllAfter(probe, "player-ctrled ").empty());
    EXPECT_TRUE(AllAfter(probe, "character-hit ").empty());
}

} // namespace
