// The feed against real servers on this machine (tests/announce/feed_bed.py):
// a DNS server with the TXT records of each case, HTTPS servers with
// certificates of a test authority, a server that never answers and a DNS
// address that swallows queries. The feed resolves and connects through the
// platform's own DNS library and TLS stack, and trusts what the system's root
// store trusts: the test authority is added to the Wine prefix's store for the
// run and taken out again. The test plays the game thread: it raises
// "GameUpdate" every 16 ms while the worker runs and prints the longest frame
// it saw.

#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "announce/Donate.h"
#include "framework/Context.h"
#include "tests/support/BareDevice.h"
#include "tests/support/TestAuthority.h"

using announce::Donate;
using announce::FeedSettings;
using announce::FeedStage;
using Clock = std::chrono::steady_clock;

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A path of the machine as the program sees it (Wine's drive Z: is "/").
std::string HostPath(const char* name)
{
    const std::string path = Env(name);
    return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The test authority among the current user's trusted roots while the tests
// run.
class TrustedTestAuthority : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (Env("NEXIL_FEED_CA").empty())
            return;
        int stale = 0;
        std::string reason;
        ASSERT_TRUE(nexil::test::AddTestAuthority(HostPath("NEXIL_FEED_CA"), &stale, &reason)) << reason;
        std::printf("test authority added to the user's trusted roots (%d stale ones removed)\n", stale);
    }

    void TearDown() override
    {
        if (Env("NEXIL_FEED_CA").empty())
            return;
        const int removed = nexil::test::RemoveTestAuthorities();
        std::printf("test authority removed from the user's trusted roots (%d)\n", removed);
        EXPECT_EQ(removed, 1);
        EXPECT_EQ(nexil::test::RemoveTestAuthorities(), 0);
    }
};

const ::testing::Environment* const kTrustedTestAuthority =
    ::testing::AddGlobalTestEnvironment(new TrustedTestAuthority);

class FeedServersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Env("NEXIL_FEED_DNS").empty())
            GTEST_SKIP() << "no feed servers (run through feed_bed.py)";
        ASSERT_TRUE(device_.Create(testsupport::BareDeviceOptions())) << device_.Reason();
        context_.Initialize();
    }

    FeedSettings Settings(const std::string& name)
    {
        FeedSettings s;
        s.domain = name + ".feed.test";
        // No DNS server named: the system's resolver, which the test bed
        // points at the feed's DNS server for this run only.
        s.connectTimeoutSeconds = 3;
        s.stallSeconds = 3;
        s.transferTimeoutSeconds = static_cast<long>(kTransferTimeout);
        s.handoffTimeoutMs = 3000;
        return s;
    }

    // Runs the game loop until the worker has finished (or `limit` passed),
    // raising "GameUpdate" each frame unless `updates` is off.
    FeedStage RunUntilDone(Donate& feed, double limit, bool updates = true)
    {
        const Clock::time_point start = Clock::now();
        Clock::time_point last = start;
        longestFrame_ = 0;
        for (;;) {
            const FeedStage stage = feed.Stage();
            if (stage == FeedStage::Done || stage == FeedStage::Failed)
                break;
            if (Seconds(Clock::now() - start) > limit)
                break;
            Sleep(16);
            if (updates)
                context_.SendEvent(nullptr, "GameUpdate", nullptr);
            const Clock::time_point now = Clock::now();
            longestFrame_ = std::max(longestFrame_, Seconds(now - last));
            last = now;
        }
        elapsed_ = Seconds(Clock::now() - start);
        return feed.Stage();
    }

    void Report(const char* what)
    {
        std::printf("feed %-12s ended after %.2f s; longest frame %.1f ms\n", what, elapsed_, longestFrame_ * 1000);
        // The game thread never waited for the worker.
        EXPECT_LT(longestFrame_, 0.25) << what;
    }

    // Lines of the DNS server's query log naming `name`.
    static int QueriesFor(const std::string& name)
    {
        std::ifstream log(HostPath("NEXIL_FEED_QUERY_LOG").c_str());
        int count = 0;
        std::string line;
        while (std::getline(log, line))
            count += line.find("query[TXT] " + name + " ") != std::string::npos;
        return count;
    }

    testsupport::BareDevice device_;
    PluginSDK::CContext context_;
    double longestFrame_ = 0;
    double elapsed_ = 0;
    static constexpr double kTransferTimeout = 20; // seconds
};

} // namespace

TEST_F(FeedServersTest, DocumentsAndImages)
{
    struct Case {
        const char* name;
        bool config;
        const char* announcement;
        size_t friends;
        bool image;
    } cases[] = {
        {"three", true, "Three records, joined", 2, true},
        {"nofriends", true, "no friends", 0, true},
        {"noimage", true, "no image", 2, false},
        {"padded", true, "paddd", 0, false},
        {"unpadded", true, "paddd", 0, false},
        {"redirect", true, "a", 0, true},
        {"twostrings", false, "", 0, false},
        {"missing", false, "", 0, false},
        {"toomany", false, "", 0, false},
        {"toobig", false, "", 0, false},
        {"badca", true, "a", 0, false},
        {"wronghost", true, "a", 0, false},
        {"fileurl", true, "a", 0, false},
        {"tofile", true, "a", 0, false},
        {"bigimage", true, "a", 0, false},
        {"bigunsized", true, "a", 0, false},
    };
    for (const Case& c : cases) {
        FeedSettings settings = Settings(c.name);
        settings.attempts = c.image || c.config ? 2 : 5;
        Donate feed(&context_, device_.Device(), settings);
        ASSERT_TRUE(feed.StartWorker());
        const FeedStage stage = RunUntilDone(feed, 60);
        Report(c.name);
        EXPECT_EQ(stage, c.image ? FeedStage::Done : FeedStage::Failed) << c.name;
        // Refusals end at once, not by a timeout: an image sent without its
        // length is cut at the byte limit, never left to the transfer timeout.
        EXPECT_LT(elapsed_, kTransferTimeout) << c.name;
        const announce::DonateConfig* config = feed.Config();
        ASSERT_EQ(config != nullptr, c.config) << c.name;
        if (config) {
            if (std::string(c.name) == "padded" || std::string(c.name) == "unpadded")
                EXPECT_EQ(config->announcement.substr(0, 3), "pad") << c.name;
            else
                EXPECT_EQ(config->announcement, c.announcement) << c.name;
            EXPECT_EQ(config->friends.size(), c.friends) << c.name;
        }
        EXPECT_EQ(feed.Texture() != nullptr, c.image) << c.name;
        if (feed.Texture()) {
            D3DSURFACE_DESC desc = {};
            ASSERT_EQ(feed.Texture()->GetLevelDesc(0, &desc), D3D_OK);
            EXPECT_EQ(desc.Width, 16u) << c.name;
            EXPECT_EQ(desc.Height, 8u) << c.name;
        }
    }
    // The three records were asked for in order and the fourth was missing;
    // a missing first record was asked for once per attempt.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(QueriesFor("donateConfig_" + std::to_string(i) + ".three.feed.test"), 1) << i;
    EXPECT_EQ(QueriesFor("donateConfig_5.three.feed.test"), 0);
    EXPECT_EQ(QueriesFor("donateConfig_1.missing.feed.test"), 5);
    EXPECT_EQ(QueriesFor("donateConfig_2.missing.feed.test"), 0);
}

TEST_F(FeedServersTest, TheImageIsMadeOnTheFirstGameUpdateAfterTheDownload)
{
    // Asking the feed's DNS server by name, past the system's resolver.
    FeedSettings settings = Settings("three");
    settings.dnsServers = {Env("NEXIL_FEED_DNS")};
    Donate feed(&context_, device_.Device(), settings);
    ASSERT_TRUE(feed.StartWorker());
    const Clock::time_point start = Clock::now();
    while (feed.Stage() != FeedStage::WaitingForHandoff && Seconds(Clock::now() - start) < 30)
        Sleep(5);
    ASSERT_EQ(feed.Stage(), FeedStage::WaitingForHandoff);
    ASSERT_NE(feed.Config(), nullptr);
    // The worker never makes the texture itself.
    Sleep(200);
    EXPECT_EQ(feed.Texture(), nullptr);
    context_.SendEvent(nullptr, "GameUpdate", nullptr);
    EXPECT_NE(feed.Texture(), nullptr);
    RunUntilDone(feed, 10);
    EXPECT_EQ(feed.Stage(), FeedStage::Done);
}

TEST_F(FeedServersTest, StallsAndSilenceEndWithinTheirTimeouts)
{
    struct Case {
        const char* name;
        const char* what;
        bool silentDns;
        bool updates;
        bool config;
        double limit;
    } cases[] = {
        {"silent", "silent-https", false, true, true, 2 * 3 + 5},
        {"three", "silent-dns", true, true, false, 60},
        {"three", "no-update", false, false, true, 3 + 10},
    };
    for (const Case& c : cases) {
        FeedSettings settings = Settings(c.name);
        settings.attempts = 2;
        if (c.silentDns)
            settings.dnsServers = {Env("NEXIL_FEED_SILENT_DNS")};
        Donate feed(&context_, device_.Device(), settings);
        ASSERT_TRUE(feed.StartWorker());
        const FeedStage stage = RunUntilDone(feed, c.limit + 30, c.updates);
        Report(c.what);
        EXPECT_EQ(stage, FeedStage::Failed) << c.what;
        EXPECT_LT(elapsed_, c.limit) << c.what;
        EXPECT_EQ(feed.Config() != nullptr, c.config) << c.what;
        EXPECT_EQ(feed.Texture(), nullptr) << c.what;
    }
}

TEST_F(FeedServersTest, ShutdownAtEveryStageReturnsAtOnce)
{
    struct Case {
        const char* what;
        const char* name;
        bool silentDns;
        FeedStage stage;
    } cases[] = {
        {"mid-query", "three", true, FeedStage::FetchingText},
        {"mid-download", "silent", false, FeedStage::Downloading},
        {"waiting", "three", false, FeedStage::WaitingForHandoff},
        {"finished", "noimage", false, FeedStage::Failed},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            FeedSettings settings = Settings(c.name);
            if (c.silentDns)
                settings.dnsServers = {Env("NEXIL_FEED_SILENT_DNS")};
            std::unique_ptr<Donate> feed(new Donate(&context_, device_.Device(), settings));
            ASSERT_TRUE(feed->StartWorker());
            const Clock::time_point start = Clock::now();
            while (feed->Stage() != c.stage && Seconds(Clock::now() - start) < 30)
                Sleep(2);
            ASSERT_EQ(feed->Stage(), c.stage) << c.what;
            if (c.stage == FeedStage::Downloading || c.stage == FeedStage::FetchingText)
                Sleep(300); // inside the connection or the query by now
            const Clock::time_point before = Clock::now();
            feed.reset();
            const double took = Seconds(Clock::now() - before);
            std::printf("shutdown %-12s round %d took %.2f ms\n", c.what, round, took * 1000);
            EXPECT_LT(took, 0.05) << c.what;
            // The game goes on raising its events with the feed gone.
            context_.SendEvent(nullptr, "GameUpdate", nullptr);
        }
    }
}
