// The patchers on code of this program: routines written as raw bytes in
// the shapes of the game's (this-calls, a plain update routine), patch bytes
// in a read-only page, state variables where the accessors read them. The
// detours run with a real context, so the events they raise are observed
// the way a plug-in sees them.
#include "game/CWidescreen.h"
#include "game/GameHooks.h"
#include "game/GameLoop.h"
#include "game/GamePatcher.h"
#include "game/VersionDetection.h"

#include "framework/Context.h"
#include "framework/ProcessContext.h"
#include "overlay/NexilConfig.h"
#include "sdk/PluginHelpers.h"
#include "startup/detour/Detour.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace PluginSDK;

namespace {

// What the routines saw, written by the routines themselves.
struct Seen {
    uint32_t updates;
    uint32_t self;
    uint32_t args[4];
    uint32_t calls;
};
Seen g_seen;

// What the interface routines saw, in the order they were called.
struct LayoutSeen {
    uint32_t ownScaleCalls; // the game's own interface scale routine
    uint32_t widthSeen;     // the centred-width object's field while it ran
    uint32_t sceneInUpdate; // the in-update flag when the scene render ran
    std::string calls;      // "getter 1; rescale 1 x1.5; ..."
    void* first;            // the two interface objects
    void* second;
};
LayoutSeen g_layout;
int g_firstObject, g_secondObject;

// Called from the emitted scene routine. It takes no arguments, so that routine has no stack to
// clean up after the call.
void __cdecl RecordInUpdate()
{
    g_layout.sceneInUpdate = IsInGameUpdate() ? 1 : 0;
}

// Appends one step to the call list. A factor of 0 means the routine takes none and is left out;
// an object that is neither of the two shows up as number 0.
void Record(const char* what, void* object, float factor = 0)
{
    char line[64];
    const int n = object == &g_firstObject ? 1 : (object == &g_secondObject ? 2 : 0);
    // %g drops trailing zeros, so the expected strings can say "x0.75" or "x0.5".
    if (factor != 0)
        std::snprintf(line, sizeof(line), "%s%s %d x%g", g_layout.calls.empty() ? "" : "; ", what, n, factor);
    else
        std::snprintf(line, sizeof(line), "%s%s %d", g_layout.calls.empty() ? "" : "; ", what, n);
    g_layout.calls += line;
}

// The interface objects' routines, called by the scale replacement (not hooked).
void* __cdecl FirstGetter()
{
    Record("getter", &g_firstObject);
    return &g_firstObject;
}
void* __cdecl SecondGetter()
{
    Record("getter", &g_secondObject);
    return &g_secondObject;
}
// A fastcall with an unused second parameter stands in for a this-call: the object arrives in ecx,
// edx is ignored, and the factor is on the stack and removed by the callee.
void __fastcall Rescale(void* object, void*, float factor)
{
    Record("rescale", object, factor);
}
void __fastcall Refresh(void* object, void*)
{
    Record("refresh", object);
}

// Writes x86 instructions one after another and moves its pointer along; each call returns the
// emitter so that a routine reads as one chain. It checks no bounds, so the caller has to keep a
// routine within its cell and the memory writable.
class Emitter {
public:
    explicit Emitter(uint8_t* at) : at_(at) {}
    Emitter& Bytes(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            *at_++ = b;
        return *this;
    }
    // Emits an absolute address as a 32-bit operand. The cast would cut off a 64-bit pointer, so
    // this code belongs to a 32-bit program.
    Emitter& Abs32(const void* address)
    {
        const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
        std::memcpy(at_, &value, 4);
        at_ += 4;
        return *this;
    }
    // mov eax, [ebp + 8 + 4 * n]; mov [args[n]], eax
    Emitter& StoreArgument(int n)
    {
        Bytes({0x8B, 0x45, uint8_t(8 + 4 * n), 0xA3});
        return Abs32(&g_seen.args[n]);
    }
    Emitter& Prologue() { return Bytes({0x55, 0x8B, 0xEC}); } // push ebp; mov ebp, esp
    // Leaves eax alone, so an argument loaded before it can still be used for the result. ecx must
    // not have been changed yet, because it holds the object of a this-call.
    Emitter& CountCall()
    {
        Bytes({0x89, 0x0D}).Abs32(&g_seen.self); // mov [self], ecx
        return Bytes({0xFF, 0x05}).Abs32(&g_seen.calls);
    }

private:
    uint8_t* at_;
};

// The stand-ins of the game's routines, one 64-byte cell each.
struct GameCode {
    uint8_t* page = nullptr;
    uint8_t* update = nullptr;         // void(), counts
    uint8_t* playerControl = nullptr;  // this-call (id), returns 2 * id
    uint8_t* hit = nullptr;            // this-call (kind, message, a, b), returns 0x55
    uint8_t* frameTime = nullptr;      // this-call (float)
    uint8_t* interfaceScale = nullptr; // void(), counts
    uint8_t* centredWidth = nullptr;   // this-call (), keeps and returns the field at 12
    uint8_t* offsetFirst = nullptr;    // (a, b), keeps both, returns a
    uint8_t* offsetSecond = nullptr;   // (a, b), keeps both, returns b
    uint8_t* sceneRender = nullptr;    // this-call (argument), keeps it and the in-update flag, returns 0x77
    uint8_t* text = nullptr;           // plain call (x, y, text, red, green, blue), returns 7

    GameCode()
    {
        page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        // The filler is the breakpoint instruction, so running past the end of a routine stops at
        // once instead of sliding into the next cell.
        std::memset(page, 0xCC, 4096);
        update = page;
        Emitter(update).Prologue().Bytes({0xFF, 0x05}).Abs32(&g_seen.updates).Bytes({0x5D, 0xC3});
        playerControl = page + 64;
        // The argument is still in eax, and adding eax to itself gives the doubled result: 77
        // returns 154. The return removes 4 bytes, as a this-call with one argument must.
        Emitter(playerControl).Prologue().StoreArgument(0).CountCall().Bytes({0x01, 0xC0, 0x5D, 0xC2, 0x04, 0x00});
        hit = page + 128;
        // Four arguments mean 16 bytes to remove on return. A detour that forwarded too few of
        // them would unbalance the stack.
        Emitter(hit).Prologue().StoreArgument(0).StoreArgument(1).StoreArgument(2).StoreArgument(3).CountCall().Bytes(
            {0xB8, 0x55, 0x00, 0x00, 0x00, 0x5D, 0xC2, 0x10, 0x00});
        frameTime = page + 192;
        Emitter(frameTime).Prologue().StoreArgument(0).CountCall().Bytes({0x5D, 0xC2, 0x04, 0x00});
        interfaceScale = page + 256;
        Emitter(interfaceScale).Prologue().Bytes({0xFF, 0x05}).Abs32(&g_layout.ownScaleCalls).Bytes({0x5D, 0xC3});
        centredWidth = page + 320; // mov eax, [ecx + 12]; mov [widthSeen], eax
        Emitter(centredWidth)
            .Prologue()
            .CountCall()
            .Bytes({0x8B, 0x41, 0x0C, 0xA3})
            .Abs32(&g_layout.widthSeen)
            .Bytes({0x5D, 0xC3});
        offsetFirst = page + 384;
        // A plain call returns without removing anything, because here the caller cleans the
        // stack.
        Emitter(offsetFirst).Prologue().StoreArgument(0).StoreArgument(1).Bytes({0x8B, 0x45, 0x08, 0x5D, 0xC3});
        offsetSecond = page + 448;
        Emitter(offsetSecond).Prologue().StoreArgument(0).StoreArgument(1).Bytes({0x8B, 0x45, 0x0C, 0x5D, 0xC3});
        sceneRender = page + 512; // ...; mov eax, RecordInUpdate; call eax; mov eax, 0x77
        // The object is stored before the call, since a called function may change ecx. Calling
        // through eax takes the absolute address and needs no distance worked out from this spot.
        Emitter(sceneRender)
            .Prologue()
            .CountCall()
            .StoreArgument(0)
            .Bytes({0xB8})
            .Abs32(reinterpret_cast<const void*>(&RecordInUpdate))
            .Bytes({0xFF, 0xD0, 0xB8, 0x77, 0x00, 0x00, 0x00, 0x5D, 0xC2, 0x04, 0x00});
        text = page + 576;
        // Just x and y are kept; the text and the colours can be checked only through the queue
        // the hook fills.
        Emitter(text).Prologue().StoreArgument(0).StoreArgument(1).CountCall().Bytes(
            {0xB8, 0x07, 0x00, 0x00, 0x00, 0x5D, 0xC3});
        // From here on the page is as unwritable as ordinary program code, so a detour has to lift
        // the protection itself.
        DWORD previous = 0;
        VirtualProtect(page, 4096, PAGE_EXECUTE_READ, &previous);
    }
};

// Built at the first use and kept until the process ends, so the routines have the same addresses
// in each test that hooks them.
GameCode& Code()
{
    static GameCode code;
    return code;
}

typedef void(__cdecl* UpdateFn)();
// Where the unused second parameter stands, the call puts the object in ecx and the rest on the
// stack, as the emitted this-call routines expect. The plain calls use __cdecl instead.
typedef int32_t(__fastcall* ControlFn)(void* self, void*, int32_t id);
typedef int32_t(__fastcall* HitFn)(void* self, void*, int32_t kind, const void* message, int32_t a, int32_t b);
typedef int32_t(__fastcall* FrameTimeFn)(void* self, void*, float step);
typedef void(__cdecl* InterfaceScaleFn)();
typedef int32_t(__fastcall* CentredWidthFn)(void* self, void*);
typedef int32_t(__cdecl* PlacementFn)(int32_t a, int32_t b);
typedef int32_t(__fastcall* SceneRenderFn)(void* self, void*, int32_t argument);
typedef int32_t(__cdecl* TextFn)(int32_t x, int32_t y, const char* text, int32_t red, int32_t green, int32_t blue);

// The patch bytes in a read-only page of their own, unpatched.
struct PatchBytes {
    uint8_t* page = nullptr;
    uint8_t *a1, *a2, *a4, *a6;

    PatchBytes()
    {
        page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        // The four places lie 16 bytes apart, so a patch that writes too far does not reach the
        // next one by a byte or two.
        a1 = page + 0x10;
        a2 = page + 0x20;
        a4 = page + 0x30;
        a6 = page + 0x40;
        *a1 = 0x01;
        *a2 = 0x02;
        a4[0] = 0x74;
        a4[1] = 0x36;
        *a6 = 0x75;
        DWORD previous = 0;
        // The patcher now has to unprotect the page before it writes and put this protection back
        // afterwards.
        VirtualProtect(page, 4096, PAGE_EXECUTE_READ, &previous);
    }
    ~PatchBytes() { VirtualFree(page, 0, MEM_RELEASE); }
    // Writes behind the patcher's back, to see whether it writes again.
    void Scribble(uint8_t* at, uint8_t value)
    {
        DWORD previous = 0;
        // Lifts the protection for one write and restores it, so that the later check of the
        // page's protection sees what the patcher did and not this helper.
        VirtualProtect(at, 1, PAGE_EXECUTE_READWRITE, &previous);
        *at = value;
        VirtualProtect(at, 1, previous, &previous);
    }
    DWORD Protection() const
    {
        // The answer holds for the whole page, which covers the four patch places.
        MEMORY_BASIC_INFORMATION info = {};
        VirtualQuery(page, &info, sizeof(info));
        return info.Protect;
    }
};

// The game's state variables.
struct StateVariables {
    float laterCamera[3] = {1, 2, 3};
    float laterView[16] = {};
    float ownCamera[3] = {-4, -5, -6};
    float ownView[16] = {};
    // Four entries of 48 bytes, so entry 3 starts at byte 144.
    uint8_t textures[4 * 48] = {};
    // The setter can succeed only if it makes the page writable first; a plain store would fault.
    float* passSwitch = nullptr; // in a read-only page

    StateVariables()
    {
        for (int i = 0; i < 16; ++i) {
            // One view counts from 0 and the other from 100, so no element agrees between them.
            laterView[i] = static_cast<float>(i);
            ownView[i] = static_cast<float>(100 + i);
        }
        passSwitch = static_cast<float*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        *passSwitch = 7.0f;
        DWORD previous = 0;
        VirtualProtect(passSwitch, 4096, PAGE_READONLY, &previous);
    }
    ~StateVariables() { VirtualFree(passSwitch, 0, MEM_RELEASE); }
    // Gives the 32-bit form that the layout tables and the recorded registers use; Address() below
    // gives the pointer-sized form.
    static uint32_t At(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
};

uintptr_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Every event the detours raise, in order, with the routine's call count at
// the time (so "before" and "after" the game's routine can be told apart).
struct EventLog {
    struct Entry {
        std::string name;
        IVariantMap* map;
        // Copies of the routines' counters at the moment of the event. If a counter was 4 before
        // the call, an event showing 4 came before the game's routine and one showing 5 came after
        // it.
        uint32_t callsAtEvent, updatesAtEvent;
        int32_t id = -1, source = -1, target = -1, weapon = -1, pose = -1;
        uint32_t breakDefense = 9;
        float delta = -1;
    };
    std::vector<Entry> entries;
    std::vector<RefPtr<EventHandlerImpl<EventLog>>> handlers;
    PluginSDK::IContext* context = nullptr;

    // The handlers keep a plain pointer to this log, so it has to stay in place for as long as the
    // context can raise events.
    void Listen(PluginSDK::IContext* c)
    {
        context = c;
        for (const char* name : {"GameUpdate", "GamePostUpdate", "PlayerCtrled", "CharacterHit"}) {
            handlers.emplace_back(new EventHandlerImpl<EventLog>(this, &EventLog::Handle));
            Subscribe(c, handlers.back().Get(), name);
        }
    }
    static int32_t PLUGINSDK_CALL Handle(EventLog* self, const char* name, IVariantMap* args)
    {
        // Names the first four members; the rest keep their defaults, so a field the event does
        // not carry stays at -1, or 9 for the flag.
        Entry e{name, args, g_seen.calls, g_seen.updates};
        MapGetInt(args, "id", &e.id);
        MapGetInt(args, "sourceID", &e.source);
        MapGetInt(args, "targetID", &e.target);
        MapGetInt(args, "sourceWeaponType", &e.weapon);
        MapGetInt(args, "sourcePose", &e.pose);
        MapGetUInt(args, "breakDefense", &e.breakDefense);
        MapGetFloat(args, "delta", &e.delta);
        // The mark goes into the map in one event and is read in the other. It lands in id, a
        // field the update events do not use, so an id of 1 on a "GamePostUpdate" means both saw
        // the same map contents.
        if (e.name == "GameUpdate")
            MapSetInt(self->context, args, "fromUpdate", 1);
        if (e.name == "GamePostUpdate")
            MapGetInt(args, "fromUpdate", &e.id);
        self->entries.push_back(e);
        return 1;
    }
};

// Connects a real context, an event log and at most one patcher. The context is also made the
// process-wide one, so events raised from a detour reach the log.
class GamePatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Allowed because the struct holds plain integers; the counters have to start from zero,
        // as the tests compare exact numbers.
        std::memset(&g_seen, 0, sizeof(g_seen));
        context_.Initialize(nexil::HostModule(), nullptr);
        nexil::ProcessContext::Set(&context_);
        log_.Listen(&context_);
        // The configuration is shared by the whole process, so a limit set by an earlier test has
        // to be taken back before this one runs.
        NexilConfig::GetConfig().main.maxFPS = 0;
    }
    void TearDown() override
    {
        // The patcher is destroyed while the process context is still set. The pointer is then
        // cleared, because context_ is about to go with the fixture.
        patcher_.reset();
        nexil::ProcessContext::Set(nullptr);
    }

    // Replaces the patcher of an earlier call. It has no owner, which suits the hooks that need no
    // screen size; the layout test makes its own patcher with one.
    CGamePatcher& Make(const BuildLayout& layout)
    {
        patcher_.reset(new CGamePatcher(nullptr, layout, switches_));
        return *patcher_;
    }
    // Fills in the routines that exist in this program and leaves the other addresses at their
    // defaults, so a test may switch on only the hooks whose addresses are given here or added by
    // itself.
    BuildLayout CodeLayout() const
    {
        BuildLayout layout;
        layout.major = 1;
        layout.minor = 8;
        layout.build = 3;
        layout.a5 = Address(Code().update);
        layout.layoutHooks = {{HookRole::FrameTimeArgument, Address(Code().frameTime)}};
        layout.eventHooks = {{HookRole::PlayerControl, Address(Code().playerControl)},
                             {HookRole::CharacterHit, Address(Code().hit)}};
        return layout;
    }

    // Members are destroyed from the last to the first, so the patcher goes before the switches it
    // was given, and the log before the context.
    CContext context_;
    EventLog log_;
    PatchSwitches switches_;
    std::unique_ptr<CGamePatcher> patcher_;
};

// Each patch goes through the same steps: off, on, on again, off. Foreign bytes are scribbled in
// between, because a surviving 0xAB proves that the patcher did not write at all, while unchanged
// correct bytes would prove nothing.
TEST_F(GamePatcherTest, BytePatchesWriteOnceAndRestoreTheGamesBytes)
{
    struct Row {
        const char* operation;
        void (CGamePatcher::*enable)(bool);
        // A pointer to a member rather than an address, since the bytes themselves are made anew
        // for each row.
        uint8_t* PatchBytes::*first;
        size_t length;
        uint8_t on[2], off[2];
        // Null for the patches with a single place, which skips the checks of the second.
        uint8_t* PatchBytes::*second; // the flag patch writes two places
        uint8_t secondOn, secondOff;
    } rows[] = {
        {"jump", &CGamePatcher::EnableJumpPatch, &PatchBytes::a6, 1, {0xEB}, {0x75}, nullptr, 0, 0},
        {"flag", &CGamePatcher::EnableFlagPatch, &PatchBytes::a1, 1, {0x00}, {0x01}, &PatchBytes::a2, 0x00, 0x02},
        {"nop", &CGamePatcher::EnableNopPatch, &PatchBytes::a4, 2, {0x90, 0x90}, {0x74, 0x36}, nullptr, 0, 0},
    };
    for (const Row& row : rows) {
        // Declared before the patcher, so the page is still there when the patcher is destroyed at
        // the end of the round.
        PatchBytes bytes;
        BuildLayout layout;
        layout.a1 = Address(bytes.a1);
        layout.a2 = Address(bytes.a2);
        layout.a4 = Address(bytes.a4);
        layout.a6 = Address(bytes.a6);
        // New switches for each row, because they remember which patches are on and would
        // otherwise suppress the first write.
        PatchSwitches switches;
        CGamePatcher patcher(nullptr, layout, switches);
        uint8_t* first = bytes.*row.first;

        (patcher.*row.enable)(false);
        EXPECT_EQ(std::memcmp(first, row.off, row.length), 0) << row.operation << ": off at first does nothing";
        // The first check could not tell writing the original bytes from writing nothing; this one
        // can.
        bytes.Scribble(first, 0xAB);
        (patcher.*row.enable)(false);
        EXPECT_EQ(first[0], 0xAB) << row.operation << ": the switches start off";

        (patcher.*row.enable)(true);
        EXPECT_EQ(std::memcmp(first, row.on, row.length), 0) << row.operation;
        if (row.second) {
            EXPECT_EQ(*(bytes.*row.second), row.secondOn) << row.operation;
        }
        // A patch that left the page writable would have the right bytes and still fail here.
        EXPECT_EQ(bytes.Protection(), static_cast<DWORD>(PAGE_EXECUTE_READ)) << row.operation << ": protection back";

        bytes.Scribble(first, 0xAB);
        (patcher.*row.enable)(true);
        EXPECT_EQ(first[0], 0xAB) << row.operation << ": enabling twice writes once";

        (patcher.*row.enable)(false);
        // 0xAB stood here a moment ago, so the bytes put back are the game's own and not what was
        // found at the place when the patch was switched off.
        EXPECT_EQ(std::memcmp(first, row.off, row.length), 0) << row.operation << ": the game's bytes back";
        if (row.second) {
            EXPECT_EQ(*(bytes.*row.second), row.secondOff) << row.operation;
        }
    }
}

TEST_F(GamePatcherTest, UpdateHookWrapsEachFrameInOneMap)
{
    // Registered as a service so the update hook can find it in the context; the patcher itself
    // has no owner here.
    RefPtr<CWidescreen> widescreen(new CWidescreen(&context_, WidescreenSettings()));
    ASSERT_EQ(context_.AddService("IWidescreen", widescreen.Get()), 1);
    CGamePatcher& patcher = Make(CodeLayout());
    patcher.EnableUpdateHook(true);
    ASSERT_TRUE(detour::DetourKit::Instance().IsEnabled(Code().update));
    // Cleared first, so that finding it set afterwards shows that the hook did it.
    SetInGameUpdate(false);
    const UpdateFn game = reinterpret_cast<UpdateFn>(Code().update);
    // Called through the routine's own address, as the game does, so the calls run into the
    // detour.
    for (int i = 0; i < 3; ++i)
        game();
    EXPECT_TRUE(IsInGameUpdate());
    EXPECT_EQ(UpdatingWidescreen(), widescreen.Get()) << "kept for the text hook";
    EXPECT_EQ(g_seen.updates, 3u) << "no limit: every call updates";
    ASSERT_EQ(log_.entries.size(), 6u);
    for (size_t frame = 0; frame < 3; ++frame) {
        const EventLog::Entry& before = log_.entries[2 * frame];
        const EventLog::Entry& after = log_.entries[2 * frame + 1];
        EXPECT_EQ(before.name, "GameUpdate");
        EXPECT_EQ(after.name, "GamePostUpdate");
        // Frame 0 sees 0 updates before and 1 after, frame 1 sees 1 and 2, and so on.
        EXPECT_EQ(before.updatesAtEvent, frame) << "before the game's update";
        EXPECT_EQ(after.updatesAtEvent, frame + 1) << "after it";
        EXPECT_EQ(before.map, after.map) << "one map per frame";
        EXPECT_EQ(after.id, 1) << "what a GameUpdate handler added";
        // The system clock runs here, so the exact step is unknown; the bounds are zero and the
        // 100 ms that a long frame is cut to.
        EXPECT_GE(before.delta, 0.0f);
        EXPECT_LE(before.delta, 0.1f);
    }

    // With a limit most calls are swallowed: no event, no update.
    NexilConfig::GetConfig().main.maxFPS = 60;
    log_.entries.clear();
    g_seen.updates = 0;
    int calls = 0;
    // Calls as fast as it can for 300 ms. At 60 frames per second a period is about 16.7 ms, so
    // roughly 18 of these calls run the update and the rest are swallowed.
    const DWORD start = GetTickCount();
    // The unsigned difference stays right even when the tick count wraps around to 0 during the
    // loop.
    while (GetTickCount() - start < 300) {
        game();
        ++calls;
    }
    EXPECT_GT(g_seen.updates, 0u);
    EXPECT_LT(g_seen.updates, static_cast<uint32_t>(calls)) << "calls before the period are swallowed";
    // Two events for each update that ran, which leaves none over for a swallowed call.
    EXPECT_EQ(log_.entries.size(), 2 * g_seen.updates) << "events only for frames that ran";

    patcher.EnableUpdateHook(false);
    EXPECT_FALSE(detour::DetourKit::Instance().IsEnabled(Code().update));
    log_.entries.clear();
    g_seen.updates = 0;
    // Without the limit, a hook still in place would have to run the update and raise its events,
    // so an empty log really means that it is gone.
    NexilConfig::GetConfig().main.maxFPS = 0;
    game();
    EXPECT_EQ(g_seen.updates, 1u) << "the game's routine as it was";
    EXPECT_TRUE(log_.entries.empty());
    // The hook stored this pointer in a process-wide variable, so it is cleared before the
    // widescreen goes away.
    SetUpdatingWidescreen(nullptr);
}

// While hooked, a text goes into the queue of the updating widescreen and the game's routine is
// not entered. The result tells the two apart: 7 comes from the game's routine and 0 from the
// hook.
TEST_F(GamePatcherTest, TextHookQueuesTheGamesTextsInsteadOfDrawingThem)
{
    RefPtr<CWidescreen> widescreen(new CWidescreen(&context_, WidescreenSettings()));
    BuildLayout layout = CodeLayout();
    layout.a3 = Address(Code().text);
    CGamePatcher& patcher = Make(layout);
    const TextFn game = reinterpret_cast<TextFn>(Code().text);
    EXPECT_EQ(game(1, 2, "own", 3, 4, 5), 7) << "unhooked: the game's own routine";
    EXPECT_EQ(g_seen.calls, 1u);
    EXPECT_EQ(g_seen.args[0], 1u);

    patcher.EnableTextHook(true);
    ASSERT_TRUE(detour::DetourKit::Instance().IsEnabled(Code().text));
    // The hook takes its target from this process-wide pointer, so the case without one is set up
    // explicitly.
    SetUpdatingWidescreen(nullptr);
    EXPECT_EQ(game(20, 70, "before any update", 1, 2, 3), 0) << "no service yet: dropped";

    SetUpdatingWidescreen(widescreen.Get());
    GameTextQueue& queue = widescreen->Texts().Queue();
    const struct {
        int32_t x, y;
        const char* text;
        int32_t red, green, blue;
    } sent[] = {
        {20, 70, "Hero: well met", 230, 230, 230},
        {400, 50, "System: frame 1", 255, 240, 60},
        {30, 20, "", 255, 255, 255},
        {-5, 479, "> /wave", 255, 120, 105},
    };
    for (const auto& t : sent)
        EXPECT_EQ(game(t.x, t.y, t.text, t.red, t.green, t.blue), 0) << t.text;
    // Still the one call made before hooking, after five more calls to the same address.
    EXPECT_EQ(g_seen.calls, 1u) << "the game's own drawing does not take place";
    ASSERT_EQ(queue.Size(), 3u) << "the empty text is not queued";
    // Popping must give the texts in the order they were sent, with the empty one left out. The
    // negative x shows that coordinates are passed on unchanged.
    for (const auto& t : sent) {
        if (!*t.text)
            continue;
        GameText queued;
        ASSERT_TRUE(queue.Pop(&queued));
        EXPECT_EQ(queued.text, t.text);
        EXPECT_EQ(queued.x, t.x);
        EXPECT_EQ(queued.y, t.y);
        EXPECT_EQ(queued.red, t.red);
        EXPECT_EQ(queued.green, t.green);
        EXPECT_EQ(queued.blue, t.blue);
    }

    patcher.EnableTextHook(false);
    EXPECT_EQ(game(8, 9, "own again", 0, 0, 0), 7);
    EXPECT_EQ(g_seen.calls, 2u);
    EXPECT_EQ(g_seen.args[1], 9u);
    EXPECT_TRUE(queue.Empty());

    // This drops the last reference, as the widescreen was never added to the context here. Its
    // destruction has to clear the process-wide pointer, or the next text would go into freed
    // memory.
    widescreen.Reset();
    EXPECT_EQ(UpdatingWidescreen(), nullptr) << "a service that is gone is not queued into";
}

// Covers both event hooks and their different timing: "PlayerCtrled" comes after the game's
// routine has run, "CharacterHit" before it.
TEST_F(GamePatcherTest, EventHooksRaisePlayerControlAndHits)
{
    CGamePatcher& patcher = Make(CodeLayout());
    patcher.EnableEventHooks(true);
    // 32 bytes, enough for the read at offset 24.
    int object[8] = {};
    object[6] = 4321; // offset 24: the attacker
    const ControlFn control = reinterpret_cast<ControlFn>(Code().playerControl);
    // Twice 77, so the game's result has passed through the detour unchanged.
    EXPECT_EQ(control(object, nullptr, 77), 154) << "the game's result";
    EXPECT_EQ(g_seen.self, StateVariables::At(object)) << "the object reached the game's routine";
    EXPECT_EQ(g_seen.args[0], 77u);
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_EQ(log_.entries[0].name, "PlayerCtrled");
    EXPECT_EQ(log_.entries[0].id, 77);
    EXPECT_EQ(log_.entries[0].callsAtEvent, 1u) << "raised after the game's routine";

    const HitFn hit = reinterpret_cast<HitFn>(Code().hit);
    struct Row {
        int32_t kind;
        int16_t pose;
        bool raised;
        int32_t sourcePose;
        uint32_t breakDefense;
    } rows[] = {
        {5, 1030, true, 6, 1},
        {5, -5, true, -5, 0},
        {4, 1030, false, 0, 0},
    };
    for (const Row& row : rows) {
        log_.entries.clear();
        // Elements of 2 bytes put the target at offset 0, the pose at 4 and the weapon at 6, the
        // layout the decoder reads.
        int16_t message[4] = {12, 0, row.pose, -3}; // target, -, pose, weapon
        const uint32_t callsBefore = g_seen.calls;
        // The last two arguments are arbitrary, distinct patterns that the hook does not
        // interpret; they have to reach the game's routine as they are.
        EXPECT_EQ(hit(object, nullptr, row.kind, message, 0x1111, 0x2222), 0x55);
        EXPECT_EQ(g_seen.calls, callsBefore + 1) << "the game's routine runs for every kind";
        EXPECT_EQ(g_seen.args[0], static_cast<uint32_t>(row.kind));
        EXPECT_EQ(g_seen.args[1], StateVariables::At(message));
        EXPECT_EQ(g_seen.args[2], 0x1111u);
        EXPECT_EQ(g_seen.args[3], 0x2222u);
        EXPECT_EQ(g_seen.self, StateVariables::At(object));
        // The count is asserted before the entry is used, because a kind that raises nothing
        // leaves no entry to read.
        ASSERT_EQ(log_.entries.size(), row.raised ? 1u : 0u) << "kind " << row.kind;
        if (!row.raised)
            continue;
        const EventLog::Entry& e = log_.entries[0];
        EXPECT_EQ(e.name, "CharacterHit");
        EXPECT_EQ(e.callsAtEvent, callsBefore) << "raised before the game's routine";
        EXPECT_EQ(e.source, 4321);
        EXPECT_EQ(e.target, 12);
        EXPECT_EQ(e.weapon, -3);
        EXPECT_EQ(e.pose, row.sourcePose);
        EXPECT_EQ(e.breakDefense, row.breakDefense);
    }

    patcher.EnableEventHooks(false);
    log_.entries.clear();
    control(object, nullptr, 5);
    // A kind 5 hit, which would raise an event if the hook were still there.
    int16_t message[4] = {1, 0, 1030, 0};
    hit(object, nullptr, 5, message, 0, 0);
    EXPECT_TRUE(log_.entries.empty()) << "hooks removed";
}

// The detour throws away the step the game passes and hands over the pacer's smoothed one instead.
TEST_F(GamePatcherTest, FrameTimeRoutineGetsTheSmoothedStep)
{
    CGamePatcher& patcher = Make(CodeLayout());
    patcher.EnableLayoutHooks(true);
    // Only its address matters: it serves as the object whose pointer has to arrive unchanged.
    int clock = 0;
    const FrameTimeFn frameTime = reinterpret_cast<FrameTimeFn>(Code().frameTime);
    frameTime(&clock, nullptr, 123.0f);
    float step = 0;
    // The routine stored the argument's 32 raw bits, so they are copied into a float; a conversion
    // from the integer would give another number.
    std::memcpy(&step, &g_seen.args[0], sizeof(step));
    EXPECT_EQ(step, GameFramePacer().SmoothedFrameTime());
    EXPECT_NE(step, 123.0f);
    EXPECT_EQ(g_seen.self, StateVariables::At(&clock)) << "the object reached the game's routine";
    patcher.EnableLayoutHooks(false);
    frameTime(&clock, nullptr, 123.0f);
    std::memcpy(&step, &g_seen.args[0], sizeof(step));
    EXPECT_EQ(step, 123.0f) << "the game's own step once unhooked";
}

// Reads and writes the state through the installed accessors and checks from which addresses they
// work, once with the camera at the common place and once with the build's own.
TEST_F(GamePatcherTest, RenderHooksInstallTheStateAccessors)
{
    StateVariables vars;
    BuildLayout layout;
    layout.state = {StateVariables::At(vars.laterCamera), StateVariables::At(vars.laterView),
                    StateVariables::At(vars.passSwitch), StateVariables::At(vars.textures)};
    // Only the camera addresses are taken from this set; the pass switch and the texture table
    // come from layout.state in both rows, so zeros will do here.
    layout.ownCamera = {StateVariables::At(vars.ownCamera), StateVariables::At(vars.ownView), 0, 0};
    struct Row {
        bool cameraElsewhere;
        const float* camera;
        const float* view;
    } rows[] = {
        {false, vars.laterCamera, vars.laterView},
        {true, vars.ownCamera, vars.ownView},
    };
    for (const Row& row : rows) {
        layout.cameraElsewhere = row.cameraElsewhere;
        PatchSwitches switches;
        CGamePatcher patcher(nullptr, layout, switches);
        patcher.EnableRenderHooks(true);
        GameStateAccessors& state = GameState();
        const D3DXVECTOR3 camera = state.cameraPosition();
        EXPECT_EQ(std::memcmp(&camera, row.camera, sizeof(camera)), 0) << row.cameraElsewhere;
        const D3DXMATRIX view = state.viewMatrix();
        EXPECT_EQ(std::memcmp(&view, row.view, sizeof(view)), 0) << row.cameraElsewhere;
        // The accessor returns an address without reading the entry: 3 * 48 puts it 144 bytes in.
        EXPECT_EQ(state.textureInfo(3), vars.textures + 3 * 48);
        state.setPassSwitch(true);
        // The variable started at 7, so both -1 and the 250 below were written by the setter,
        // through a read-only page.
        EXPECT_EQ(*vars.passSwitch, -1.0f);
        state.setPassSwitch(false);
        EXPECT_EQ(*vars.passSwitch, 250.0f);
        patcher.EnableRenderHooks(false);
        const D3DXVECTOR3 after = GameState().cameraPosition();
        // Holds in the second row too, where the camera was read elsewhere while the hooks were
        // on.
        EXPECT_EQ(std::memcmp(&after, vars.laterCamera, sizeof(after)), 0) << "switching off leaves the first column";
    }
}

// Builds small code images that contain the version routines of known builds and checks the
// version and the kind of patcher a widescreen chooses. Without a known routine it has to fall
// back to the dummy and report "0.00.0".
TEST_F(GamePatcherTest, EachKnownBuildGetsItsPatcherAndVersionString)
{
    // The process's switches already on: the patchers made below patch
    // nothing in this program, whose code is not the game's.
    PatchSwitches& process = PatchSwitches::Process();
    // The switches belong to the process, so they are put back at the end for the tests that
    // follow.
    const PatchSwitches saved = process;
    process = PatchSwitches{true, true, true, true, true, true, true, true, true};

    struct Row {
        // With two routines in one image the order of the known builds decides, not the position:
        // 10716 lies first in one row, yet 90716 wins because it is searched for first.
        std::vector<const char*> routines; // in the image's order
        const char* version;
    } rows[] = {
        {{"CGamePatcher1083"}, "1.08.3"},
        {{"CGamePatcher1081"}, "1.08.1"},
        {{"CGamePatcher9081"}, "9.08.1"},
        {{"CGamePatcher10716"}, "1.07.16"},
        {{"CGamePatcher90716"}, "9.07.16"},
        {{"CGamePatcher10716", "CGamePatcher90716"}, "9.07.16"},
        {{"CGamePatcher9081", "CGamePatcher1081"}, "1.08.1"},
        {{}, "0.00.0"},
    };
    size_t count = 0;
    const KnownBuild* builds = KnownBuilds(&count);
    for (const Row& row : rows) {
        std::vector<uint8_t> code(4096, 0xCC);
        size_t at = 100;
        for (const char* name : row.routines)
            for (size_t i = 0; i < count; ++i)
                if (std::strcmp(builds[i].name, name) == 0) {
                    const auto pattern = VersionRoutinePattern(builds[i].major, builds[i].minor, builds[i].build);
                    std::memcpy(code.data() + at, pattern.data(), pattern.size());
                    // The routines lie 1000 bytes apart, at 100 and 1100, which fits the 4096
                    // bytes for the two that a row has at most.
                    at += 1000;
                }
        nexil::HostModule host;
        nexil::HostSection text;
        text.name = ".text";
        // The section points straight into the vector, so the image must exist for as long as the
        // context and the widescreen made from it; both are destroyed earlier in the same round.
        text.address = code.data();
        text.size = static_cast<uint32_t>(code.size());
        host.sections.push_back(text);
        CContext context;
        context.Initialize(host, nullptr);
        RefPtr<CWidescreen> widescreen(new CWidescreen(&context, WidescreenSettings()));
        char version[16] = {};
        widescreen->GetGameVersionString(version, sizeof(version));
        EXPECT_STREQ(version, row.version);
        const bool known = !row.routines.empty();
        EXPECT_EQ(dynamic_cast<CGamePatcher*>(widescreen->Patcher()) != nullptr, known) << row.version;
        EXPECT_EQ(dynamic_cast<DummyGamePatcher*>(widescreen->Patcher()) != nullptr, !known) << row.version;
    }
    process = saved;
}

// A layout on the test's routines, for a game whose resolution the owner read.
BuildLayout InterfaceCodeLayout()
{
    BuildLayout layout;
    layout.layoutHooks = {{HookRole::InterfaceScale, Address(Code().interfaceScale)},
                          {HookRole::CentredWidth, Address(Code().centredWidth)},
                          {HookRole::OffsetSecondArgument, Address(Code().offsetSecond)},
                          {HookRole::OffsetFirstArgument, Address(Code().offsetFirst)}};
    layout.renderHooks = {{HookRole::SceneRender, Address(Code().sceneRender)}};
    return layout;
}

// Binary mode keeps the line ends exactly as given. The path needs no separator, since
// GetTempPathA returns a directory that ends in a backslash.
std::string WriteGameConfig(const char* name, const char* text)
{
    char dir[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, dir);
    const std::string path = std::string(dir) + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
    return path;
}

// Checks that the interface keeps a 4:3 column in the middle of a wider screen. For 1280 x 720 the
// column is 720 * 4 / 3 = 960 wide and the margin (1280 - 960) / 2 = 160.
TEST_F(GamePatcherTest, LayoutHooksKeepTheInterfaceInACentredColumn)
{
    float gameScale = 0;
    BuildLayout layout = InterfaceCodeLayout();
    // The order is that of the structure: getter, rescale and scale variable for the first object,
    // then getter, refresh and rescale for the second. Both objects share one rescale routine, and
    // the call list tells them apart by number.
    layout.interfaceScale = {static_cast<uint32_t>(Address(reinterpret_cast<const void*>(&FirstGetter))),
                             static_cast<uint32_t>(Address(reinterpret_cast<const void*>(&Rescale))),
                             StateVariables::At(&gameScale),
                             static_cast<uint32_t>(Address(reinterpret_cast<const void*>(&SecondGetter))),
                             static_cast<uint32_t>(Address(reinterpret_cast<const void*>(&Refresh))),
                             static_cast<uint32_t>(Address(reinterpret_cast<const void*>(&Rescale)))};
    struct Row {
        const char* config; // the game's .\config.ini
        int32_t fullWidth, column, margin;
        // The factor is the new scale over the old one: 960 / 640 is 1.5, and from 2 that is
        // x0.75.
        const char* calls; // what the scale replacement calls, from the game's scale of 2
    } rows[] = {
        {"Width 1280\r\nHeight 720\r\n", 1280, 960, 160,
         "getter 1; rescale 1 x0.75; getter 2; refresh 2; rescale 2 x0.75"},
        {"Width 640\r\nHeight 480\r\n", 640, 640, 0, "getter 1; rescale 1 x0.5; getter 2; refresh 2; rescale 2 x0.5"},
        {"Width 1920\r\nHeight 1080\r\n", 1920, 1440, 240,
         "getter 1; rescale 1 x1.125; getter 2; refresh 2; rescale 2 x1.125"},
        {"", 640, 640, 0, "getter 1; rescale 1 x0.5; getter 2; refresh 2; rescale 2 x0.5"}, // no resolution lines
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.config);
        GameEnvironment environment;
        environment.configPath = WriteGameConfig("nexil_layout_config.ini", row.config);
        RefPtr<CWidescreen> owner(new CWidescreen(&context_, WidescreenSettings(), environment));
        // Can be deleted already, since the resolution is read while the owner is being built.
        std::remove(environment.configPath.c_str());
        PatchSwitches switches;
        CGamePatcher patcher(owner.Get(), layout, switches);
        g_layout = LayoutSeen();
        // Set again for each row, because the replacement overwrites it and the factor depends on
        // the old value.
        gameScale = 2.0f;
        patcher.EnableLayoutHooks(true);

        reinterpret_cast<InterfaceScaleFn>(Code().interfaceScale)();
        EXPECT_EQ(g_layout.ownScaleCalls, 0u) << "replaced, not called";
        EXPECT_EQ(g_layout.calls, row.calls);
        EXPECT_FLOAT_EQ(gameScale, row.column / 640.0f);

        // Element 3 lies at offset 12, the field the centred-width routine reads; 12345 is a width
        // that neither the screen nor the column has.
        int32_t object[6] = {0, 0, 0, 12345, 0, 0};
        const int32_t used = reinterpret_cast<CentredWidthFn>(Code().centredWidth)(object, nullptr);
        // The routine recorded the field while it ran, so this value and the one left in the
        // object afterwards show that the detour writes the field twice, once before and once
        // after the game's code.
        EXPECT_EQ(g_layout.widthSeen, static_cast<uint32_t>(row.fullWidth)) << "the full width while laid out";
        EXPECT_EQ(used, row.fullWidth) << "the game's result";
        EXPECT_EQ(object[3], row.column) << "the column's width afterwards";
        EXPECT_EQ(g_seen.self, StateVariables::At(object));

        // With a margin of 160, 8 becomes 168. In the rows of 640 the margin is 0 and the value
        // must stay as it was.
        EXPECT_EQ(reinterpret_cast<PlacementFn>(Code().offsetFirst)(8, 600), 8 + row.margin);
        EXPECT_EQ(g_seen.args[0], static_cast<uint32_t>(8 + row.margin));
        EXPECT_EQ(g_seen.args[1], 600u) << "the other argument as it was";
        EXPECT_EQ(reinterpret_cast<PlacementFn>(Code().offsetSecond)(600, 928), 928 + row.margin);
        EXPECT_EQ(g_seen.args[0], 600u);
        EXPECT_EQ(g_seen.args[1], static_cast<uint32_t>(928 + row.margin));

        patcher.EnableLayoutHooks(false);
        g_layout = LayoutSeen();
        reinterpret_cast<InterfaceScaleFn>(Code().interfaceScale)();
        EXPECT_EQ(g_layout.ownScaleCalls, 1u) << "the game's own routine once unhooked";
        EXPECT_TRUE(g_layout.calls.empty());
        // The hooked call left the column's width here, so the start value is put back to show
        // that nothing writes the field any more.
        object[3] = 12345;
        reinterpret_cast<CentredWidthFn>(Code().centredWidth)(object, nullptr);
        EXPECT_EQ(object[3], 12345);
        EXPECT_EQ(reinterpret_cast<PlacementFn>(Code().offsetFirst)(8, 600), 8);
        EXPECT_EQ(reinterpret_cast<PlacementFn>(Code().offsetSecond)(600, 928), 928);
    }
}

// Set by every update, cleared once the game renders a 3D scene: it stays
// set through frames without one, such as the game's menu.
TEST_F(GamePatcherTest, InUpdateFlagLastsUntilTheSceneRenders)
{
    BuildLayout layout = CodeLayout();
    // Takes just the scene render from the other layout, whose remaining hooks would need an owner
    // with a resolution.
    layout.renderHooks = InterfaceCodeLayout().renderHooks;
    CGamePatcher& patcher = Make(layout);
    patcher.EnableUpdateHook(true);
    patcher.EnableRenderHooks(true);
    const UpdateFn update = reinterpret_cast<UpdateFn>(Code().update);
    const SceneRenderFn scene = reinterpret_cast<SceneRenderFn>(Code().sceneRender);
    int sceneObject = 0;

    SetInGameUpdate(false);
    update(); // a menu frame
    EXPECT_TRUE(IsInGameUpdate());
    update();
    EXPECT_TRUE(IsInGameUpdate()) << "no scene rendered yet";
    g_layout = LayoutSeen();
    // 9 is neither result the recorder can store, so a 0 shows that the routine ran and found the
    // flag cleared.
    g_layout.sceneInUpdate = 9;
    EXPECT_EQ(scene(&sceneObject, nullptr, 3), 0x77) << "the game's result";
    EXPECT_EQ(g_layout.sceneInUpdate, 0u) << "cleared before the game's routine runs";
    EXPECT_EQ(g_seen.args[0], 3u) << "the argument reached the game's routine";
    EXPECT_EQ(g_seen.self, StateVariables::At(&sceneObject));
    EXPECT_FALSE(IsInGameUpdate());
    update(); // the next frame
    EXPECT_TRUE(IsInGameUpdate());

    patcher.EnableRenderHooks(false);
    g_layout.sceneInUpdate = 9;
    scene(&sceneObject, nullptr, 3);
    // The flag was set by the last update, and without the render hook nothing clears it on the
    // way into the game's routine.
    EXPECT_EQ(g_layout.sceneInUpdate, 1u) << "unhooked: the flag stays";
    EXPECT_TRUE(IsInGameUpdate());
    patcher.EnableUpdateHook(false);
    // The update hook and this test both change process-wide state, so it is put back for the
    // tests that follow.
    SetUpdatingWidescreen(nullptr);
    SetInGameUpdate(false);
}

// The pacer's millisecond sleeps need the system timer's 1 ms period.
struct PeriodLog {
    int calls = 0;
    UINT period = 0;
    // Filled in when the detour is created. Calling through it still sets the timer's period, so
    // the sleeps in the test are really short.
    MMRESULT(WINAPI* original)(UINT) = nullptr;
};
PeriodLog g_periods;

// Must have the same calling convention and parameters as the system function it replaces, or the
// stack would be off after the return.
MMRESULT WINAPI CountTimeBeginPeriod(UINT period)
{
    ++g_periods.calls;
    g_periods.period = period;
    return g_periods.original ? g_periods.original(period) : TIMERR_NOERROR;
}

TEST(SystemPacerClock, AsksForTheOneMillisecondTimerOnceAtItsFirstSleep)
{
    detour::DetourKit& kit = detour::DetourKit::Instance();
    void* target = nullptr;
    // The function is hooked before the clock exists, so a request made while the clock is being
    // built would be counted as well.
    ASSERT_EQ(kit.CreateApi(GetModuleHandleA("winmm.dll"), "timeBeginPeriod",
                            reinterpret_cast<void*>(&CountTimeBeginPeriod),
                            reinterpret_cast<void**>(&g_periods.original), &target),
              detour::Status::Ok);
    ASSERT_EQ(kit.Enable(target), detour::Status::Ok);
    std::unique_ptr<PacerClock> clock = MakeSystemPacerClock();
    const int64_t start = clock->NowMicroseconds();
    EXPECT_EQ(g_periods.calls, 0) << "reading the clock asks for nothing";
    clock->SleepMilliseconds(2);
    clock->SleepMilliseconds(1);
    // 2 ms and 1 ms of sleep make at least 3000 µs on the same clock.
    EXPECT_GE(clock->NowMicroseconds() - start, 3000);
    // Two sleeps but one request, so the clock remembers that it has already asked.
    EXPECT_EQ(g_periods.calls, 1);
    EXPECT_EQ(g_periods.period, 1u);
    // Takes the detour away, so later code reaches the system's function directly again.
    kit.Remove(target);
}

// Checks the step from table to layout: each known build gets the hooks and addresses of its own
// column, and a routine with no address there is left out of the list.
TEST(GamePatcherLayout, KnownBuildsTakeTheirColumn)
{
    size_t count = 0;
    const KnownBuild* builds = KnownBuilds(&count);
    for (size_t i = 0; i < count; ++i) {
        const BuildLayout layout = LayoutOf(builds[i]);
        const bool later = builds[i].column == BuildColumn::B10716 || builds[i].column == BuildColumn::B90716;
        EXPECT_EQ(layout.a5, builds[i].a5);
        EXPECT_EQ(layout.layoutHooks.size(), 5u) << builds[i].name;
        EXPECT_EQ(layout.sceneHooks.size(), 3u) << builds[i].name;
        // The table has 15 render rows, and the earlier builds lack two of them. With 5 + 3 + 2
        // others this gives 25 hooks for a later build and 23 for an earlier one.
        EXPECT_EQ(layout.renderHooks.size(), later ? 15u : 13u) << builds[i].name;
        ASSERT_EQ(layout.eventHooks.size(), 2u) << builds[i].name;
        // The order within the list counts as well: player control comes first.
        EXPECT_EQ(layout.eventHooks[0].address, HookAddress(HookRole::PlayerControl, builds[i].column));
        EXPECT_EQ(layout.state.cameraPosition, 0x5E0804u) << "every build starts from the later camera";
        EXPECT_EQ(layout.cameraElsewhere, !later) << builds[i].name;
        // For the later builds both sets name the same address, so the choice between them makes a
        // difference only for the earlier ones.
        EXPECT_EQ(layout.ownCamera.cameraPosition, later ? 0x5E0804u : 0x5E058Cu);
    }
}

} // namespace
