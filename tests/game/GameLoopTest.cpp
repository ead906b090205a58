// The frame pacer on a scripted clock, the game's events through a real
// context, hit decoding and the per-build tables.
#include "game/FramePacer.h"
#include "game/GameEvents.h"
#include "game/HookTables.h"
#include "game/VersionDetection.h"

// The stand-in game's own table of where each build keeps its routines.
#define STANDIN_LAYOUT_ONLY
#include "host/game/GameBuilds.h"

#include "framework/Context.h"
#include "sdk/PluginHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace PluginSDK;

namespace {

// Sleeping advances the clock by `sleepShare` of the time asked for.
class ScriptedClock final : public PacerClock {
public:
    int64_t NowMicroseconds() override { return now; }
    // Records the request and moves the clock by the share really slept, so a test sees both what
    // was asked and what it achieved: 7 ms at a share of 0.5 advances 3500 µs.
    void SleepMilliseconds(uint32_t ms) override
    {
        sleeps.push_back(ms);
        now += static_cast<int64_t>(ms * 1000 * sleepShare);
    }

    int64_t now = 1000000;
    // 1.0 is an exact sleep; a smaller share plays a system that wakes the caller too early.
    double sleepShare = 1.0;
    std::vector<uint32_t> sleeps;
};

// Checks the second call to FrameDue at various distances from the timer's start: whether the
// frame is due, and which sleeps the pacer asks for when it is not. A fresh clock and pacer for
// each row keep the rows independent.
TEST(FramePacer, CallsBeforeThePeriodAreSwallowed)
{
    // maxFPS 50: a period of 20 000 µs after a first call that starts the timer.
    struct Row {
        int64_t after; // µs since the timer started
        bool due;
        // The requests in order. In the last row half of 15 ms is 7 ms; sleeping half of each
        // request leaves 3.5, 1.5 and 0.5 ms, which are asked for again as 4, 2 and 1.
        std::vector<uint32_t> sleeps;
        double sleepShare;
    } rows[] = {
        {0, false, {}, 1.0},              // nothing measurable: the timer restarts
        {5000, false, {7}, 1.0},          // half of 15 ms, in whole milliseconds
        {17000, false, {1}, 1.0},         // 3 ms left: 1 ms
        {18999, false, {}, 1.0},          // 1001 µs left: half of it rounds to 0 ms
        {19500, false, {}, 1.0},          // under a millisecond left: no sleep
        {20000, true, {}, 1.0},           // the period has elapsed
        {35000, true, {}, 1.0},           // late frames are due at once
        {5000, false, {7, 4, 2, 1}, 0.5}, // short sleeps: the rest again, fractions rounded up
    };
    for (const Row& row : rows) {
        ScriptedClock clock;
        clock.sleepShare = row.sleepShare;
        FramePacer pacer(clock);
        ASSERT_FALSE(pacer.FrameDue(50)) << "the first call only starts the timer";
        clock.now += row.after;
        // Taken after the clock has moved and before the second call, so the difference at the end
        // is the time slept inside FrameDue alone.
        const int64_t before = clock.now;
        EXPECT_EQ(pacer.FrameDue(50), row.due) << row.after;
        EXPECT_EQ(clock.sleeps, row.sleeps) << row.after;
        // The integer division repeats the pacer's rounding to whole milliseconds: after 5000 µs,
        // 15000 / 2000 is 7, so at least 7000 µs must have passed. Rows without sleeps have
        // nothing to compare.
        if (!row.sleeps.empty())
            EXPECT_GE(clock.now, before + (20000 - row.after) / 2000 * 1000) << "slept to the deadline";
    }
}

// A limit of 0 switches pacing off: even the very first call is due, where a limited pacer would
// swallow it to start its timer, and no sleep is asked for.
TEST(FramePacer, UnlimitedFramesAreAlwaysDueAndRated)
{
    ScriptedClock clock;
    FramePacer pacer(clock);
    EXPECT_FLOAT_EQ(pacer.SmoothedFrameTime(), 0.1f) << "before any frame";
    for (int i = 0; i < 5; ++i) {
        // 4000 µs between calls is a rate of 1000000 / 4000 = 250 frames per second, the value
        // expected from the second entry on.
        clock.now += 4000;
        EXPECT_TRUE(pacer.FrameDue(0));
    }
    EXPECT_TRUE(clock.sleeps.empty());
    const RateHistory& rates = pacer.Rates();
    // The first frame takes a slot in the history too, although it has no rate, so five calls move
    // the index to 5.
    EXPECT_EQ(rates.WriteIndex(), 5u);
    // The first frame has no start: it reads zero time and has no rate.
    EXPECT_EQ(rates.Values()[0], 0.0f);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_FLOAT_EQ(rates.Values()[i], 250.0f) << i;
    EXPECT_FLOAT_EQ(pacer.SmoothedFrameTime(), 0.004f) << "fewer than seven frames: the latest";
}

// Feeds frame times through FrameDue and follows the smoothed step: up to the sixth frame it is
// the latest time, and from the seventh it is the mean of the last six. The row of 500 ms shows
// that one long stall is cut to 100 ms before it enters the mean.
TEST(FramePacer, SmoothingOverTheLastSixFrames)
{
    ScriptedClock clock;
    FramePacer pacer(clock);
    const int32_t limit = 1000; // a 1 ms period: every frame below is due
    // This call measures no frame, so it must leave neither a rate nor a smoothed value behind;
    // the index of 8 after eight rows confirms it.
    ASSERT_FALSE(pacer.FrameDue(limit)) << "starts the timer";
    struct Row {
        int64_t frame; // µs
        float delta;
    } rows[] = {
        {10000, 0.010f},        {20000, 0.020f}, {30000, 0.030f}, {40000, 0.040f},
        {50000, 0.050f},        {60000, 0.060f}, {70000, 0.045f}, // (20 + 30 + ... + 70) / 6 ms
        {500000, 0.35f / 6.0f}, // counted as 100 ms: (30 + 40 + 50 + 60 + 70 + 100) / 6
    };
    for (const Row& row : rows) {
        clock.now += row.frame;
        // An assertion rather than an expectation, because one swallowed frame would shift the
        // smoothing window for the rows after it.
        ASSERT_TRUE(pacer.FrameDue(limit));
        EXPECT_NEAR(pacer.SmoothedFrameTime(), row.delta, 1e-6) << row.frame;
    }
    EXPECT_EQ(pacer.Rates().WriteIndex(), 8u);
    // 10 ms for the first frame is 100 frames per second.
    EXPECT_FLOAT_EQ(pacer.Rates().Values()[0], 100.0f);
    // 500 ms is 2 frames per second. Had the rate been taken from the clamped 100 ms it would read
    // 10.
    EXPECT_FLOAT_EQ(pacer.Rates().Values()[7], 2.0f) << "the rate is taken before the clamp";
}

// The same rule on the smoother alone, without clock or pacer. The seventh value gives (20 + 30 +
// 40 + 50 + 60 + 70) / 6 = 45 ms, and the eighth drops the 20 and adds 10, which makes 260 / 6,
// about 43.3 ms.
TEST(FrameTimeSmoother, SevenValuesGiveTheMeanOfTheLastSix)
{
    FrameTimeSmoother smoother;
    const float in[] = {0.010f, 0.020f, 0.030f, 0.040f, 0.050f, 0.060f, 0.070f, 0.010f};
    const float out[] = {0.010f, 0.020f, 0.030f, 0.040f, 0.050f, 0.060f, 0.045f, 0.26f / 6};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(smoother.Add(in[i]), out[i], 1e-6) << i;
}

// 103 values go into 100 slots: 100, 101 and 102 overwrite slots 0 to 2, and the next write would
// go to slot 3, which still holds the oldest value.
TEST(RateHistory, RingOfAHundredWrapsItsIndex)
{
    RateHistory rates;
    // An empty history has to answer 0 instead of dividing by a count of zero.
    EXPECT_EQ(rates.Mean(), 0.0f);
    for (int i = 0; i < 103; ++i)
        rates.Add(static_cast<float>(i));
    EXPECT_EQ(rates.WriteIndex(), 3u);
    EXPECT_EQ(rates.Values()[0], 100.0f);
    EXPECT_EQ(rates.Values()[2], 102.0f);
    EXPECT_EQ(rates.Values()[3], 3.0f) << "the oldest kept value";
    EXPECT_EQ(rates.Values()[99], 99.0f);
    float sum = 0;
    // The values still kept are 3 to 102, which sum to 5250, so the mean is 52.5. The tolerance
    // allows for the rounding of float additions.
    for (int i = 3; i < 103; ++i)
        sum += static_cast<float>(i);
    EXPECT_NEAR(rates.Mean(), sum / 100, 1e-3);
}

// Builds the attacker's object and the hit message as raw bytes and checks how they are split into
// fields. Poses from 1024 up set breakDefense, and sourcePose is the remainder by 1024: 1030 gives
// 6 with the flag, 1023 stays 1023 without it.
TEST(CharacterHit, MessagesOfKindFiveDecode)
{
    struct Row {
        int32_t kind;
        // Signed 16-bit values that must keep their sign when widened. The remainder keeps it too:
        // -1030 gives -6, where masking the low ten bits would give 1018.
        int16_t target, pose, weapon;
        bool raised;
        int32_t sourcePose;
        uint32_t breakDefense;
    } rows[] = {
        {5, 7, 1030, 3, true, 6, 1},  {5, 7, -5, 3, true, -5, 0},      {5, -2, 1023, -1, true, 1023, 0},
        {5, 0, 1024, 0, true, 0, 1},  {5, 0, 32767, 0, true, 1023, 1}, {5, 0, -1030, 0, true, -6, 0},
        {4, 7, 1030, 3, false, 0, 0}, {6, 7, 1030, 3, false, 0, 0},
    };
    for (const Row& row : rows) {
        uint8_t object[32] = {};
        const int32_t source = 0x12345678;
        // The source is read from offset 24 of the object, not from the message. memcpy places the
        // value without relying on the alignment of a byte array.
        std::memcpy(object + 24, &source, 4);
        uint8_t message[8] = {};
        // The target lies at offset 0, the pose at 4 and the weapon at 6; bytes 2 and 3 stay zero,
        // since no field is expected from them.
        std::memcpy(message + 0, &row.target, 2);
        std::memcpy(message + 4, &row.pose, 2);
        std::memcpy(message + 6, &row.weapon, 2);
        CharacterHitFields hit;
        ASSERT_EQ(DecodeCharacterHit(row.kind, object, message, &hit), row.raised) << row.kind << " " << row.pose;
        // For kinds 4 and 6 the decoder only has to refuse; what it leaves in the fields is not
        // checked.
        if (!row.raised)
            continue;
        EXPECT_EQ(hit.sourceID, source);
        EXPECT_EQ(hit.targetID, row.target);
        EXPECT_EQ(hit.sourceWeaponType, row.weapon);
        EXPECT_EQ(hit.sourcePose, row.sourcePose) << row.pose;
        EXPECT_EQ(hit.breakDefense, row.breakDefense) << row.pose;
    }
}

// Records the events of a context in order, with the maps they carried.
struct Recorder {
    struct Seen {
        std::string event;
        // Kept to compare addresses between events, and not read through once the event is over.
        IVariantMap* map;
        float delta = -1;
    };
    std::vector<Seen> seen;
    std::vector<RefPtr<EventHandlerImpl<Recorder>>> handlers;
    IContext* context = nullptr;

    void Listen(IContext* c, std::initializer_list<const char*> events)
    {
        context = c;
        for (const char* name : events) {
            handlers.emplace_back(new EventHandlerImpl<Recorder>(this, &Recorder::Handle));
            EXPECT_TRUE(Subscribe(c, handlers.back().Get(), name));
        }
    }
    static int32_t PLUGINSDK_CALL Handle(Recorder* self, const char* name, IVariantMap* args)
    {
        Seen s{name, args};
        MapGetFloat(args, "delta", &s.delta);
        // Leaves a mark in the frame's map that a later handler can look for, which shows whether
        // additions travel from "GameUpdate" to "GamePostUpdate".
        if (std::strcmp(name, "GameUpdate") == 0)
            MapSetInt(self->context, args, "added", 42);
        self->seen.push_back(s);
        return 1;
    }
};

// The test framework builds a new fixture for each test, so subscriptions made in one test are
// gone in the next.
class GameEvents : public ::testing::Test {
protected:
    void SetUp() override { context_.Initialize(nexil::HostModule(), nullptr); }
    CContext context_;
};

TEST_F(GameEvents, UpdateIsWrappedInOneMapWithTheDelta)
{
    Recorder recorder;
    recorder.Listen(&context_, {"GameUpdate", "GamePostUpdate"});
    ScriptedClock clock;
    FramePacer pacer(clock);
    int gameRuns = 0;
    struct Game {
        Recorder* recorder;
        int* runs;
    } game{&recorder, &gameRuns};
    // A lambda without captures converts to the plain function pointer RunPacedUpdate takes, so
    // what it needs comes through the data pointer.
    auto update = [](void* data) {
        Game* g = static_cast<Game*>(data);
        ++*g->runs;
        // The game's update writes into the same list as the event handler, so the order of the
        // entries shows which ran first.
        g->recorder->seen.push_back({"game", nullptr});
    };
    for (int frame = 0; frame < 3; ++frame) {
        clock.now += 16000;
        EXPECT_TRUE(RunPacedUpdate(&context_, pacer, 0, update, &game)) << "no limit: every call runs";
    }
    // Three entries for each of three frames: the event before, the game's run and the event
    // after.
    ASSERT_EQ(recorder.seen.size(), 9u);
    for (size_t frame = 0; frame < 3; ++frame) {
        // Entries come in groups of three, so frame 2 starts at index 6.
        const Recorder::Seen* s = &recorder.seen[frame * 3];
        EXPECT_EQ(s[0].event, "GameUpdate");
        EXPECT_EQ(s[1].event, "game");
        EXPECT_EQ(s[2].event, "GamePostUpdate");
        EXPECT_EQ(s[0].map, s[2].map) << "one map for the frame";
        EXPECT_FLOAT_EQ(s[0].delta, s[2].delta);
    }
    // Nothing has asked the pacer for a frame since, so its current value is still the one the
    // third frame carried.
    EXPECT_FLOAT_EQ(recorder.seen[6].delta, pacer.SmoothedFrameTime());
    EXPECT_EQ(gameRuns, 3);

    // A handler's addition to the frame's map reaches the post-update handlers.
    struct PostReader {
        int32_t added = -1;
        static int32_t PLUGINSDK_CALL Handle(PostReader* self, const char*, IVariantMap* args)
        {
            MapGetInt(args, "added", &self->added);
            return 1;
        }
    } post;
    // Subscribed only now, so the three frames above stay undisturbed; one more frame is run for
    // it.
    RefPtr<EventHandlerImpl<PostReader>> postHandler(new EventHandlerImpl<PostReader>(&post, &PostReader::Handle));
    ASSERT_TRUE(Subscribe(&context_, postHandler.Get(), "GamePostUpdate"));
    clock.now += 16000;
    RunPacedUpdate(&context_, pacer, 0, update, &game);
    EXPECT_EQ(post.added, 42);
}

// At 50 frames per second a call before the 20 ms are over must neither run the game's update nor
// raise an event.
TEST_F(GameEvents, SwallowedCallsRaiseNothing)
{
    Recorder recorder;
    recorder.Listen(&context_, {"GameUpdate", "GamePostUpdate"});
    ScriptedClock clock;
    FramePacer pacer(clock);
    int runs = 0;
    auto update = [](void* data) { ++*static_cast<int*>(data); };
    // The first call has no earlier frame to measure from, so it starts the timer and is
    // swallowed.
    EXPECT_FALSE(RunPacedUpdate(&context_, pacer, 50, update, &runs));
    clock.now += 5000;
    EXPECT_FALSE(RunPacedUpdate(&context_, pacer, 50, update, &runs));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(recorder.seen.empty());
    clock.now += 20000;
    EXPECT_TRUE(RunPacedUpdate(&context_, pacer, 50, update, &runs));
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(recorder.seen.size(), 2u);
    // The swallowed call does not restart the timer: 5 ms, the 7 ms slept in that call and 20 ms
    // more make the 32 ms carried as the delta.
    EXPECT_NEAR(recorder.seen[0].delta, 0.032f, 1e-6) << "7 ms slept + 25 ms";
}

// Sends both events directly and reads them back through handlers, which checks the field names
// and types a plug-in relies on.
TEST_F(GameEvents, HitAndControlCarryTheirFields)
{
    struct Fields {
        std::string event;
        int32_t id = -1, source = -1, target = -1, weapon = -1, pose = -1;
        // The starting 9 is no value sent here, so a 1 afterwards must have come out of the map.
        uint32_t breakDefense = 9;
        bool breakIsUInt = false;
        static int32_t PLUGINSDK_CALL Handle(Fields* self, const char* name, IVariantMap* args)
        {
            self->event = name;
            MapGetInt(args, "id", &self->id);
            MapGetInt(args, "sourceID", &self->source);
            MapGetInt(args, "targetID", &self->target);
            MapGetInt(args, "sourceWeaponType", &self->weapon);
            MapGetInt(args, "sourcePose", &self->pose);
            self->breakIsUInt = MapGetUInt(args, "breakDefense", &self->breakDefense);
            return 1;
        }
    } fields;
    // One handler for each event, both filling the same fields; the stored event name tells which
    // one came last.
    RefPtr<EventHandlerImpl<Fields>> h1(new EventHandlerImpl<Fields>(&fields, &Fields::Handle));
    RefPtr<EventHandlerImpl<Fields>> h2(new EventHandlerImpl<Fields>(&fields, &Fields::Handle));
    ASSERT_TRUE(Subscribe(&context_, h1.Get(), "CharacterHit"));
    ASSERT_TRUE(Subscribe(&context_, h2.Get(), "PlayerCtrled"));

    SendPlayerControlled(&context_, 1234);
    EXPECT_EQ(fields.event, "PlayerCtrled");
    EXPECT_EQ(fields.id, 1234);

    CharacterHitFields hit;
    hit.sourceID = 11;
    hit.targetID = -3;
    hit.sourceWeaponType = 4;
    hit.sourcePose = 6;
    hit.breakDefense = 1;
    SendCharacterHit(&context_, hit);
    EXPECT_EQ(fields.event, "CharacterHit");
    EXPECT_EQ(fields.source, 11);
    EXPECT_EQ(fields.target, -3);
    EXPECT_EQ(fields.weapon, 4);
    EXPECT_EQ(fields.pose, 6);
    EXPECT_TRUE(fields.breakIsUInt) << "breakDefense is unsigned";
    EXPECT_EQ(fields.breakDefense, 1u);
}

// Checks the shape of the table: rows grouped by table, addresses within the expected range, and
// no address used twice in one build's column, since two detours would then compete for one
// routine.
TEST(HookTables, RowsPerBuild)
{
    size_t count = 0;
    const HookRow* rows = HookRows(&count);
    ASSERT_EQ(count, 25u);
    size_t perTable[4] = {};
    for (size_t i = 0; i < count; ++i) {
        // The table's enum value serves as the index, so its four values have to be 0 to 3.
        ++perTable[static_cast<size_t>(rows[i].table)];
        if (i > 0)
            EXPECT_GE(rows[i].table, rows[i - 1].table) << "tables in order L, S, R, E";
    }
    EXPECT_EQ(perTable[0], 5u);
    EXPECT_EQ(perTable[1], 3u);
    EXPECT_EQ(perTable[2], 15u);
    EXPECT_EQ(perTable[3], 2u);
    for (size_t column = 0; column < kBuildColumns; ++column) {
        std::set<uint32_t> seen;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t a = rows[i].address[column];
            // An address of 0 marks a routine that the build in this column does not hook. It is
            // left out of the set, which gives the lower count of 23 for the earlier columns.
            if (a == 0)
                continue;
            EXPECT_TRUE(a >= 0x401000 && a < 0x580000) << std::hex << a << " outside the game's code";
            EXPECT_TRUE(seen.insert(a).second) << std::hex << a << " hooked twice in column " << column;
        }
        // Relies on the order of the enum: the columns from B10716 onwards are the later builds.
        const bool later = column >= static_cast<size_t>(BuildColumn::B10716);
        EXPECT_EQ(seen.size(), later ? 25u : 23u) << "the two extra pass-through routines only in 10716 and 90716";
    }
    // 10716 and 90716 differ in one routine only.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t* a = rows[i].address;
        // This one routine lies 16 bytes further on in 90716 than in 10716, so a copied column
        // would show here.
        if (rows[i].role == HookRole::PerObjectArrayResize)
            EXPECT_EQ(a[4] - a[3], 0x10u);
        else
            EXPECT_EQ(a[3], a[4]) << static_cast<int>(rows[i].role);
    }
}

// Spot checks of single cells, written out as literals so that an error in the table cannot repeat
// itself in the expectation. The 0 is a routine absent from build 1081.
TEST(HookTables, AddressesByRoleAndColumn)
{
    struct Row {
        HookRole role;
        BuildColumn column;
        uint32_t address;
    } rows[] = {
        {HookRole::FrameTimeArgument, BuildColumn::B1081, 0x474CA0},
        {HookRole::FrameTimeArgument, BuildColumn::B1083, 0x474E20},
        {HookRole::FrameTimeArgument, BuildColumn::B9081, 0x474CE0},
        {HookRole::FrameTimeArgument, BuildColumn::B90716, 0x474880},
        {HookRole::PlayerControl, BuildColumn::B1083, 0x4BB9A0},
        {HookRole::PlayerControl, BuildColumn::B9081, 0x4BB8F0},
        {HookRole::CharacterHit, BuildColumn::B1081, 0x54B0F0},
        {HookRole::CharacterHit, BuildColumn::B10716, 0x54A6C0},
        {HookRole::InterfaceScale, BuildColumn::B9081, 0x461A90},
        {HookRole::MapLoaded, BuildColumn::B1083, 0x493780},
        {HookRole::PassThroughSecond, BuildColumn::B1081, 0},
        {HookRole::PassThroughThird, BuildColumn::B90716, 0x568F80},
        {HookRole::PerObjectArrayResize, BuildColumn::B90716, 0x4DBC30},
        {HookRole::EffectVertexAnimation, BuildColumn::B9081, 0x57F750},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HookAddress(row.role, row.column), row.address)
            << static_cast<int>(row.role) << " in column " << static_cast<int>(row.column);
}

// Every row of every table against the stand-in game's table, which the
// game images are laid out from: a wrong address on either side shows.
TEST(HookTables, EveryRowWhereTheStandInGameHasItsRoutine)
{
    std::map<std::string, std::vector<uint32_t>> game;
// The name is turned into a string and becomes the key; the five addresses follow in column order.
#define STANDIN_ROW(name, a, b, c, d, e) game[#name] = {a, b, c, d, e};
    STANDIN_ROUTINES(STANDIN_ROW)
#undef STANDIN_ROW
    const std::map<HookRole, std::string> routineOf = {
        {HookRole::InterfaceScale, "InterfaceScaleRoutine"},
        {HookRole::CentredWidth, "CentredWidthRoutine"},
        {HookRole::OffsetSecondArgument, "OffsetSecondArgRoutine"},
        {HookRole::OffsetFirstArgument, "OffsetFirstArgRoutine"},
        {HookRole::FrameTimeArgument, "FrameTimeRoutine"},
        {HookRole::ObjectDrawn, "ObjectDrawnRoutine"},
        {HookRole::ObjectReleased, "ObjectReleasedRoutine"},
        {HookRole::MapLoaded, "MapLoadedRoutine"},
        {HookRole::CullModeAroundDraw, "CullModeRoutine"},
        {HookRole::MainScenePreDraw, "MainScenePreDrawRoutine"},
        {HookRole::PassThrough, "PassThroughRoutine1"},
        {HookRole::SceneRender, "SceneRenderRoutine"},
        {HookRole::SuppressedGameDraw, "SuppressedDrawRoutine"},
        {HookRole::EffectVertexUpdate, "EffectVertexUpdateRoutine"},
        {HookRole::ObjectCreated, "ObjectCreatedRoutine"},
        {HookRole::ObjectDestroyed, "ObjectDestroyedRoutine"},
        {HookRole::PerObjectArrayResize, "ArrayResizeRoutine"},
        {HookRole::PassThroughSecond, "PassThroughRoutine2"},
        {HookRole::PassThroughThird, "PassThroughRoutine3"},
        {HookRole::SkippedDuringShadowPass, "ShadowSkippedRoutine"},
        {HookRole::MaterialDrawRedirect, "MaterialDrawRoutine"},
        {HookRole::RendererPassBracket, "PassBracketRoutine"},
        {HookRole::EffectVertexAnimation, "EffectVertexAnimationRoutine"},
        {HookRole::PlayerControl, "PlayerControlRoutine"},
        {HookRole::CharacterHit, "HitRoutine"},
    };
    size_t count = 0;
    const HookRow* rows = HookRows(&count);
    // Equal sizes, together with the lookup of each row below, mean that a role added on one side
    // alone fails the test.
    ASSERT_EQ(count, routineOf.size());
    for (size_t i = 0; i < count; ++i) {
        const auto name = routineOf.find(rows[i].role);
        ASSERT_NE(name, routineOf.end()) << static_cast<int>(rows[i].role);
        // at() throws for a name the other table lacks, which fails the test instead of comparing
        // with an empty list.
        const std::vector<uint32_t>& addresses = game.at(name->second);
        for (size_t column = 0; column < kBuildColumns; ++column)
            EXPECT_EQ(rows[i].address[column], addresses[column]) << name->second << " in column " << column;
    }

    // The interface routines the scale replacement calls, and the scale it writes.
    std::map<std::string, std::vector<uint32_t>> scale;
// The first three properties after the name are of no use here, so just the name and the five
// addresses are taken.
#define STANDIN_VARIABLE_ROW(name, ro, size, init, a, b, c, d, e) scale[#name] = {a, b, c, d, e};
    STANDIN_VARIABLES(STANDIN_VARIABLE_ROW)
#undef STANDIN_VARIABLE_ROW
    for (size_t column = 0; column < kBuildColumns; ++column) {
        // Six addresses for each build, compared one by one, since a mix-up of the first and
        // second interface object would otherwise go unnoticed.
        const InterfaceScaleAddresses at = InterfaceAddresses(static_cast<BuildColumn>(column));
        EXPECT_EQ(at.firstGetter, game.at("FirstInterfaceGetter")[column]) << column;
        EXPECT_EQ(at.firstRescale, game.at("FirstInterfaceRescale")[column]) << column;
        EXPECT_EQ(at.scale, scale.at("InterfaceScale")[column]) << column;
        EXPECT_EQ(at.secondGetter, game.at("SecondInterfaceGetter")[column]) << column;
        EXPECT_EQ(at.secondRefresh, game.at("SecondInterfaceRefresh")[column]) << column;
        EXPECT_EQ(at.secondRescale, game.at("SecondInterfaceRescale")[column]) << column;
    }
}

// Pins the literal addresses of the camera state and the order in which known builds are listed.
// That order decides the version when the routines of two builds are found in one image.
TEST(HookTables, StateAddressesAndKnownBuildColumns)
{
    const GameStateAddresses later = StateAddresses(BuildColumn::B90716);
    const GameStateAddresses earlier = StateAddresses(BuildColumn::B1083);
    EXPECT_EQ(later.cameraPosition, 0x5E0804u);
    // In both layouts the matrix starts 16 bytes after the position: 0x5E058C + 0x10 is 0x5E059C
    // in the earlier one.
    EXPECT_EQ(later.viewMatrix, later.cameraPosition + 16) << "the view follows the position";
    EXPECT_EQ(earlier.cameraPosition, 0x5E058Cu);
    EXPECT_EQ(earlier.viewMatrix, 0x5E059Cu);
    // These two addresses are shared by the layouts; the camera is what moved between them.
    for (const GameStateAddresses& a : {later, earlier}) {
        EXPECT_EQ(a.passSwitch, 0x5AE1A8u);
        EXPECT_EQ(a.textureInfo, 0x5E0D20u);
    }
    struct Row {
        const char* name;
        BuildColumn column;
    } rows[] = {
        {"CGamePatcher90716", BuildColumn::B90716}, {"CGamePatcher10716", BuildColumn::B10716},
        {"CGamePatcher1083", BuildColumn::B1083},   {"CGamePatcher1081", BuildColumn::B1081},
        {"CGamePatcher9081", BuildColumn::B9081},
    };
    size_t count = 0;
    const KnownBuild* builds = KnownBuilds(&count);
    ASSERT_EQ(count, 5u);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_STREQ(builds[i].name, rows[i].name) << "search order";
        EXPECT_EQ(builds[i].column, rows[i].column) << builds[i].name;
    }
}

} // namespace
