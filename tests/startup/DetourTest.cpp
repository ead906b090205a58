// Detour kit on real code: routines written as raw bytes (so every prologue
// is exactly the one under test) and the system functions start-up hooks.
#include "startup/detour/Detour.h"
#include "tests/support/BedTime.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <dinput.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using detour::DetourKit;
using detour::Status;

typedef int(__fastcall* BinaryFn)(int a, int b);

// An executable page the routines under test are assembled into. Each
// routine gets a 64-byte cell; helpers that routines call or jump to sit in
// cells of their own, so relative displacements cross real distances.
class CodePage {
public:
    CodePage()
    {
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        if (base_)
            std::memset(base_, 0xCC, 4096);
    }
    ~CodePage() { VirtualFree(base_, 0, MEM_RELEASE); }
    uint8_t* Cell(int index) const { return base_ + index * 64; }
    bool Valid() const { return base_ != nullptr; }

private:
    uint8_t* base_ = nullptr;
};

// Writes bytes at a cell; `Rel32To(target)` writes a displacement relative
// to the end of itself.
class Emitter {
public:
    explicit Emitter(uint8_t* at) : start_(at), at_(at) {}
    Emitter& Bytes(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            *at_++ = b;
        return *this;
    }
    Emitter& Rel32To(const uint8_t* target)
    {
        const int32_t rel = static_cast<int32_t>(target - (at_ + 4));
        std::memcpy(at_, &rel, 4);
        at_ += 4;
        return *this;
    }
    Emitter& Abs32(const void* address)
    {
        const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
        std::memcpy(at_, &value, 4);
        at_ += 4;
        return *this;
    }
    Emitter& Pad(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            *at_++ = 0xCC;
        return *this;
    }
    uint8_t* Start() const { return start_; }

private:
    uint8_t* start_;
    uint8_t* at_;
};

// Helpers the routines call or jump to (cells 0-1, 62-63).
void EmitHelpers(const CodePage& page)
{
    Emitter(page.Cell(0)).Bytes({0x8D, 0x04, 0x11, 0xC3});       // lea eax,[ecx+edx]; ret
    Emitter(page.Cell(1)).Bytes({0x8B, 0xC1, 0x33, 0xC2, 0xC3}); // mov eax,ecx; xor eax,edx; ret
    // The address an indirect jump thunk goes through: the second helper.
    Emitter(page.Cell(62)).Abs32(page.Cell(1));
    // The first helper's result after a while: a thread is often inside it.
    // push ecx; mov ecx,4000; dec ecx; jnz -3; pop ecx; lea eax,[ecx+edx]; ret
    Emitter(page.Cell(63)).Bytes({0x51, 0xB9, 0xA0, 0x0F, 0x00, 0x00, 0x49, 0x75, 0xFD, 0x59, 0x8D, 0x04, 0x11, 0xC3});
}

struct PrologueCase {
    const char* name;
    void (*emit)(const CodePage& page, Emitter& e);
    std::function<int(int, int)> reference;
};

const PrologueCase kRelocatable[] = {
    {"hot-patch mov edi,edi then frame",
     [](const CodePage&, Emitter& e) {
         // mov edi,edi; push ebp; mov ebp,esp; lea eax,[ecx+edx]; pop ebp; ret
         e.Bytes({0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x8D, 0x04, 0x11, 0x5D, 0xC3});
     },
     [](int a, int b) { return a + b; }},
    {"frame set-up, third instruction straddles the patch",
     [](const CodePage&, Emitter& e) {
         // push ebp; mov ebp,esp; imul eax,ecx,3; add eax,edx; pop ebp; ret
         e.Bytes({0x55, 0x8B, 0xEC, 0x6B, 0xC1, 0x03, 0x03, 0xC2, 0x5D, 0xC3});
     },
     [](int a, int b) { return 3 * a + b; }},
    {"stack frame by sub esp, store straddles",
     [](const CodePage&, Emitter& e) {
         // sub esp,8; mov [esp],ecx; mov [esp+4],edx; mov eax,[esp]; sub eax,[esp+4]; add esp,8; ret
         e.Bytes({0x83, 0xEC, 0x08, 0x89, 0x0C, 0x24, 0x89, 0x54, 0x24, 0x04, 0x8B,
                  0x04, 0x24, 0x2B, 0x44, 0x24, 0x04, 0x83, 0xC4, 0x08, 0xC3});
     },
     [](int a, int b) { return a - b; }},
    {"relative call first",
     [](const CodePage& page, Emitter& e) {
         // call helper(a+b); imul eax,eax,3; ret
         e.Bytes({0xE8}).Rel32To(page.Cell(0)).Bytes({0x6B, 0xC0, 0x03, 0xC3});
     },
     [](int a, int b) { return 3 * (a + b); }},
    {"relative call straddles the patch",
     [](const CodePage& page, Emitter& e) {
         // push ecx; call helper(a+b); pop ecx; imul eax,ecx; ret
         e.Bytes({0x51, 0xE8}).Rel32To(page.Cell(0)).Bytes({0x59, 0x0F, 0xAF, 0xC1, 0xC3});
     },
     [](int a, int b) { return (a + b) * a; }},
    {"relative jump (thunk)", [](const CodePage& page, Emitter& e) { e.Bytes({0xE9}).Rel32To(page.Cell(1)); },
     [](int a, int b) { return a ^ b; }},
    {"indirect jump through an address (import thunk)",
     [](const CodePage& page, Emitter& e) {
         e.Bytes({0xFF, 0x25}).Abs32(page.Cell(62));
     },
     [](int a, int b) { return a ^ b; }},
    {"short jump over padding",
     [](const CodePage&, Emitter& e) {
         // mov eax,ecx; jmp +12; (12 bytes of int3); sub eax,edx; shl eax,1; ret
         e.Bytes({0x8B, 0xC1, 0xEB, 0x0C}).Pad(12).Bytes({0x2B, 0xC2, 0xD1, 0xE0, 0xC3});
     },
     [](int a, int b) { return 2 * (a - b); }},
    {"short conditional jump, both paths",
     [](const CodePage&, Emitter& e) {
         // test ecx,ecx; jz +4; lea eax,[ecx+edx]; ret; lea eax,[edx+edx]; ret
         e.Bytes({0x85, 0xC9, 0x74, 0x04, 0x8D, 0x04, 0x11, 0xC3, 0x8D, 0x04, 0x12, 0xC3});
     },
     [](int a, int b) { return a ? a + b : 2 * b; }},
    {"near conditional jump, both paths",
     [](const CodePage&, Emitter& e) {
         // test edx,edx; jnz +3; mov eax,ecx; ret; lea eax,[edx+ecx*2]; ret
         e.Bytes({0x85, 0xD2, 0x0F, 0x85, 0x03, 0x00, 0x00, 0x00, 0x8B, 0xC1, 0xC3, 0x8D, 0x04, 0x4A, 0xC3});
     },
     [](int a, int b) { return b ? b + 2 * a : a; }},
};

const PrologueCase kRefused[] = {
    {"jecxz has no long form",
     [](const CodePage&, Emitter& e) {
         e.Bytes({0x49, 0xE3, 0x05, 0x8D, 0x04, 0x11, 0xC3, 0x8B, 0xC1, 0xC3});
     },
     nullptr},
    {"branch into the patched bytes",
     [](const CodePage&, Emitter& e) {
         e.Bytes({0x85, 0xC9, 0x75, 0x00, 0x90, 0x8D, 0x04, 0x11, 0xC3});
     },
     nullptr},
    {"routine shorter than the patch, code follows",
     [](const CodePage&, Emitter& e) {
         e.Bytes({0x8D, 0x04, 0x11, 0xC3, 0x55, 0x8B, 0xEC});
     },
     nullptr},
    {"call to the next instruction reads its own address",
     [](const CodePage&, Emitter& e) {
         e.Bytes({0xE8, 0x00, 0x00, 0x00, 0x00, 0x58, 0xC3});
     },
     nullptr},
    {"undecodable instruction",
     [](const CodePage&, Emitter& e) {
         e.Bytes({0xFF, 0xFF, 0x8D, 0x04, 0x11, 0xC3});
     },
     nullptr},
};

const int kArgs[][2] = {{0, 5}, {7, 0}, {3, 4}, {-9, 2}, {100, -100}};

// The detour every routine case goes through: counts, then calls the
// routine's own code through the trampoline found by this function's address.
DetourKit* g_kit = nullptr;
int g_detourCalls = 0;
int __fastcall CountingDetour(int a, int b)
{
    ++g_detourCalls;
    auto original = reinterpret_cast<BinaryFn>(g_kit->TrampolineFor(reinterpret_cast<void*>(CountingDetour)));
    return original(a, b);
}

int __fastcall PlainDetour(int a, int b)
{
    auto original = reinterpret_cast<BinaryFn>(g_kit->TrampolineFor(reinterpret_cast<void*>(PlainDetour)));
    return original(a, b);
}

class DetourPrologues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(page_.Valid());
        EmitHelpers(page_);
        g_kit = &kit_;
        g_detourCalls = 0;
    }
    void TearDown() override { g_kit = nullptr; }

    CodePage page_;
    DetourKit kit_;
};

TEST_F(DetourPrologues, EachPrologueKindIsRelocatedAndRestored)
{
    int cell = 2;
    for (const PrologueCase& c : kRelocatable) {
        SCOPED_TRACE(c.name);
        Emitter e(page_.Cell(cell++));
        c.emit(page_, e);
        uint8_t* routine = e.Start();
        auto fn = reinterpret_cast<BinaryFn>(routine);
        uint8_t before[64];
        std::memcpy(before, routine, sizeof(before));

        for (const auto& args : kArgs)
            ASSERT_EQ(fn(args[0], args[1]), c.reference(args[0], args[1])) << "routine bytes are wrong";

        void* trampoline = nullptr;
        ASSERT_EQ(kit_.Create(routine, reinterpret_cast<void*>(CountingDetour), &trampoline), Status::Ok);
        EXPECT_EQ(trampoline, kit_.TrampolineFor(reinterpret_cast<void*>(CountingDetour)));
        EXPECT_EQ(std::memcmp(before, routine, sizeof(before)), 0) << "Create must not patch";
        ASSERT_EQ(kit_.Enable(routine), Status::Ok);
        EXPECT_EQ(routine[0], 0xE9);

        g_detourCalls = 0;
        for (const auto& args : kArgs) {
            EXPECT_EQ(fn(args[0], args[1]), c.reference(args[0], args[1])) << args[0] << "," << args[1];
            EXPECT_EQ(reinterpret_cast<BinaryFn>(trampoline)(args[0], args[1]), c.reference(args[0], args[1]));
        }
        EXPECT_EQ(g_detourCalls, static_cast<int>(sizeof(kArgs) / sizeof(kArgs[0])));

        ASSERT_EQ(kit_.Disable(routine), Status::Ok);
        EXPECT_EQ(std::memcmp(before, routine, sizeof(before)), 0) << "Disable must restore";
        g_detourCalls = 0;
        EXPECT_EQ(fn(3, 4), c.reference(3, 4));
        EXPECT_EQ(g_detourCalls, 0);
        ASSERT_EQ(kit_.Enable(routine), Status::Ok);
        EXPECT_EQ(fn(3, 4), c.reference(3, 4));
        EXPECT_EQ(g_detourCalls, 1);

        ASSERT_EQ(kit_.Remove(routine), Status::Ok);
        EXPECT_EQ(std::memcmp(before, routine, sizeof(before)), 0) << "Remove must restore byte for byte";
        EXPECT_EQ(kit_.TrampolineFor(reinterpret_cast<void*>(CountingDetour)), nullptr);
        EXPECT_EQ(fn(3, 4), c.reference(3, 4));
        EXPECT_EQ(g_detourCalls, 1);
    }
    EXPECT_EQ(kit_.Count(), 0u);
}

TEST_F(DetourPrologues, UnrelocatablePrologueIsRefusedUntouched)
{
    int cell = 20;
    for (const PrologueCase& c : kRefused) {
        SCOPED_TRACE(c.name);
        Emitter e(page_.Cell(cell++));
        c.emit(page_, e);
        uint8_t* routine = e.Start();
        uint8_t before[64];
        std::memcpy(before, routine, sizeof(before));

        void* trampoline = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(kit_.Create(routine, reinterpret_cast<void*>(CountingDetour), &trampoline),
                  Status::UnsupportedPrologue);
        EXPECT_EQ(trampoline, reinterpret_cast<void*>(0x1)) << "no trampoline handed out";
        EXPECT_EQ(kit_.Enable(routine), Status::NotCreated);
        EXPECT_EQ(std::memcmp(before, routine, sizeof(before)), 0);
        EXPECT_EQ(kit_.TrampolineFor(reinterpret_cast<void*>(CountingDetour)), nullptr);
    }
    EXPECT_EQ(kit_.Count(), 0u);
}

TEST(RelocatePrologue, RefusalReasons)
{
    struct Row {
        std::vector<uint8_t> bytes;
        detour::RelocateResult expected;
    } rows[] = {
        {{0x49, 0xE3, 0x05, 0x90, 0x90, 0x90}, detour::RelocateResult::UnsupportedBranch},
        {{0xE2, 0x10, 0x90, 0x90, 0x90, 0x90}, detour::RelocateResult::UnsupportedBranch},
        {{0x85, 0xC9, 0x75, 0x00, 0x90, 0xC3}, detour::RelocateResult::InternalBranch},
        {{0xEB, 0xFE, 0xCC, 0xCC, 0xCC, 0xCC}, detour::RelocateResult::InternalBranch},
        {{0x8D, 0x04, 0x11, 0xC3, 0x55, 0x90}, detour::RelocateResult::TooShort},
        {{0x8D, 0x04, 0x11, 0xC3}, detour::RelocateResult::TooShort},
        {{0xE8, 0x00, 0x00, 0x00, 0x00, 0x58}, detour::RelocateResult::ReadsOwnAddress},
        {{0xFF, 0xFF, 0x90, 0x90, 0x90, 0x90}, detour::RelocateResult::Undecodable},
        {{0x8D, 0x04, 0x11, 0xC3, 0xCC, 0xCC}, detour::RelocateResult::Ok},
    };
    for (const Row& row : rows) {
        detour::Relocation out;
        EXPECT_EQ(detour::RelocatePrologue(row.bytes.data(), row.bytes.size(), 0x401000, 0x10000000, out), row.expected)
            << detour::ToString(row.expected) << " for first byte " << int(row.bytes[0]);
        EXPECT_EQ(out.code.empty(), row.expected != detour::RelocateResult::Ok);
    }
}

TEST(RelocatePrologue, BranchesKeepTheirDestinations)
{
    // jz +0x10 at 0x401000 and call 0x402000 at 0x401002, relocated to
    // 0x10000000: both keep their absolute targets, then the jump back.
    const uint32_t source = 0x401000, destination = 0x10000000;
    std::vector<uint8_t> code = {0x74, 0x10, 0xE8, 0, 0, 0, 0, 0x90};
    const int32_t callRel = 0x402000 - (source + 7);
    std::memcpy(&code[3], &callRel, 4);
    detour::Relocation out;
    ASSERT_EQ(detour::RelocatePrologue(code.data(), code.size(), source, destination, out), detour::RelocateResult::Ok);
    ASSERT_EQ(out.displaced, 7u);
    ASSERT_EQ(out.code.size(), 6u + 5u + 5u);
    auto rel = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, &out.code[at], 4);
        return v;
    };
    EXPECT_EQ(out.code[0], 0x0F);
    EXPECT_EQ(out.code[1], 0x84);
    EXPECT_EQ(destination + 6 + rel(2), source + 2 + 0x10u);
    EXPECT_EQ(out.code[6], 0xE8);
    EXPECT_EQ(destination + 11 + rel(7), 0x402000u);
    EXPECT_EQ(out.code[11], 0xE9);
    EXPECT_EQ(destination + 16 + rel(12), source + 7);
}

TEST_F(DetourPrologues, BookkeepingRulesHold)
{
    Emitter e(page_.Cell(10));
    kRelocatable[0].emit(page_, e);
    Emitter e2(page_.Cell(11));
    kRelocatable[1].emit(page_, e2);
    void* detourFn = reinterpret_cast<void*>(CountingDetour);

    int data = 0;
    EXPECT_EQ(kit_.Create(&data, detourFn), Status::NotExecutable);
    EXPECT_EQ(kit_.Create(e.Start(), &data), Status::NotExecutable);
    EXPECT_EQ(kit_.Enable(e.Start()), Status::NotCreated);
    EXPECT_EQ(kit_.Remove(e.Start()), Status::NotCreated);
    ASSERT_EQ(kit_.Create(e.Start(), detourFn), Status::Ok);
    EXPECT_EQ(kit_.Create(e.Start(), detourFn), Status::AlreadyCreated);
    EXPECT_EQ(kit_.Create(e2.Start(), detourFn), Status::DetourInUse);
    EXPECT_EQ(kit_.Disable(e.Start()), Status::AlreadyDisabled);
    EXPECT_EQ(kit_.Enable(e.Start()), Status::Ok);
    EXPECT_EQ(kit_.Enable(e.Start()), Status::AlreadyEnabled);
    EXPECT_TRUE(kit_.IsEnabled(e.Start()));
    EXPECT_EQ(kit_.RemoveByDetour(detourFn), Status::Ok);
    EXPECT_FALSE(kit_.IsEnabled(e.Start()));
    EXPECT_EQ(kit_.RemoveByDetour(detourFn), Status::NotCreated);
    // A group enables what it can and reports the first refusal.
    Emitter e3(page_.Cell(13));
    kRelocatable[2].emit(page_, e3);
    ASSERT_EQ(kit_.Create(e.Start(), detourFn), Status::Ok);
    ASSERT_EQ(kit_.Create(e2.Start(), reinterpret_cast<void*>(PlainDetour)), Status::Ok);
    ASSERT_EQ(kit_.Enable(e2.Start()), Status::Ok);
    EXPECT_EQ(kit_.EnableGroup({e.Start(), e2.Start(), e3.Start()}), Status::AlreadyEnabled);
    EXPECT_TRUE(kit_.IsEnabled(e.Start()));
    EXPECT_FALSE(kit_.IsEnabled(e3.Start()));
    g_detourCalls = 0;
    EXPECT_EQ(reinterpret_cast<BinaryFn>(e.Start())(2, 3), 5);
    EXPECT_EQ(g_detourCalls, 1);
    EXPECT_EQ(kit_.EnableGroup({e.Start()}), Status::AlreadyEnabled);
    EXPECT_EQ(kit_.EnableGroup({e3.Start()}), Status::NotCreated);
    EXPECT_EQ(kit_.Remove(e.Start()), Status::Ok);
    EXPECT_EQ(kit_.Remove(e2.Start()), Status::Ok);

    EXPECT_EQ(kit_.CreateApi(nullptr, "ExitProcess", detourFn), Status::ModuleNotFound);
    EXPECT_EQ(kit_.CreateApi(GetModuleHandleW(L"kernel32.dll"), "NoSuchExport", detourFn), Status::FunctionNotFound);
    EXPECT_EQ(kit_.Count(), 0u);
}

TEST_F(DetourPrologues, EachNewHookRunsItsOwnTrampolineAfterRemovals)
{
    // 90 rounds of create, call, remove over 30 routines: every new hook
    // must run a trampoline of its own, not a stale one.
    for (int round = 0; round < 3; ++round) {
        for (int cell = 30; cell < 60; ++cell) {
            Emitter e(page_.Cell(cell));
            kRelocatable[cell % 3].emit(page_, e);
            auto fn = reinterpret_cast<BinaryFn>(e.Start());
            ASSERT_EQ(kit_.Create(e.Start(), reinterpret_cast<void*>(CountingDetour)), Status::Ok);
            ASSERT_EQ(kit_.Enable(e.Start()), Status::Ok);
            EXPECT_EQ(fn(5, 6), kRelocatable[cell % 3].reference(5, 6));
            ASSERT_EQ(kit_.Remove(e.Start()), Status::Ok);
        }
    }
    EXPECT_EQ(g_detourCalls, 90);
}

// A second thread that calls routines without pause, in rounds of calls
// spread over them in turn, and counts every result that differs from the
// routine's own.
class Hammer {
public:
    struct Routine {
        BinaryFn fn;
        std::function<int(int, int)> reference;
    };

    Hammer(std::vector<Routine> routines, int callsPerRound) : routines_(std::move(routines)), perRound_(callsPerRound)
    {}
    ~Hammer() { Stop(); }

    // True once the thread runs and has finished its first round.
    bool Start()
    {
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        if (!thread_)
            return false;
        while (rounds_ == 0)
            Sleep(0);
        return true;
    }
    // True when the thread ended within ten seconds.
    bool Stop()
    {
        if (!thread_)
            return true;
        stop_ = 1;
        const bool ended = WaitForSingleObject(thread_, 10000) == WAIT_OBJECT_0;
        CloseHandle(thread_);
        thread_ = nullptr;
        return ended;
    }
    LONG Rounds() const { return rounds_; }
    LONG Calls() const { return rounds_ * perRound_; }
    LONG Wrong() const { return wrong_; }

private:
    static DWORD WINAPI Run(LPVOID data)
    {
        auto* h = static_cast<Hammer*>(data);
        while (!h->stop_) {
            for (int i = 0; i < h->perRound_; ++i) {
                const Routine& r = h->routines_[i % h->routines_.size()];
                if (r.fn(i, 3) != r.reference(i, 3))
                    InterlockedIncrement(&h->wrong_);
            }
            InterlockedIncrement(&h->rounds_);
        }
        return 0;
    }

    const std::vector<Routine> routines_;
    const int perRound_;
    HANDLE thread_ = nullptr;
    volatile LONG stop_ = 0;
    volatile LONG rounds_ = 0;
    volatile LONG wrong_ = 0;
};

// The hammer runs the routine while the main thread enables and disables its
// detour: every call must give the routine's result (the patch is written
// with the other threads stopped and moved out of the bytes being replaced).
TEST_F(DetourPrologues, PatchingWhileAnotherThreadRunsTheRoutine)
{
    int cell = 12;
    for (int which : {0, 1, 7}) { // hot-patch, straddling frame, short conditional jump
        const PrologueCase& c = kRelocatable[which];
        SCOPED_TRACE(c.name);
        Emitter e(page_.Cell(cell++));
        c.emit(page_, e);
        ASSERT_EQ(kit_.Create(e.Start(), reinterpret_cast<void*>(PlainDetour)), Status::Ok);
        Hammer h({{reinterpret_cast<BinaryFn>(e.Start()), c.reference}}, 64);
        ASSERT_TRUE(h.Start());
        // Toggle until the other thread has run the routine a good while
        // under the changing patch.
        const LONG startRounds = h.Rounds();
        int toggles = 0;
        while ((h.Rounds() - startRounds < 2000 || toggles < 50) && toggles < 200000) {
            ASSERT_EQ(kit_.Enable(e.Start()), Status::Ok);
            ASSERT_EQ(kit_.Disable(e.Start()), Status::Ok);
            ++toggles;
        }
        ASSERT_TRUE(h.Stop());
        EXPECT_GT(h.Rounds(), 0);
        EXPECT_EQ(h.Wrong(), 0);
        ASSERT_EQ(kit_.Remove(e.Start()), Status::Ok);
    }
}

// The hammer calls two routines while the main thread hooks and unhooks them
// in turn, so each removal can meet the other thread anywhere: in the detour
// about to call its trampoline, inside the trampoline, or inside the routine
// a displaced call in the trampoline went to (its return address is in the
// trampoline). Every call must still give the routine's result, however the
// removals fall. Each detour keeps the trampoline Create gave it, as a detour
// of the game's routines does.
BinaryFn g_removalOriginals[2] = {nullptr, nullptr};
int __fastcall FirstRemovalDetour(int a, int b)
{
    return g_removalOriginals[0](a, b);
}
int __fastcall SecondRemovalDetour(int a, int b)
{
    return g_removalOriginals[1](a, b);
}

TEST_F(DetourPrologues, RemovingWhileAnotherThreadIsInsideTheRoutine)
{
    Emitter first(page_.Cell(15)), second(page_.Cell(16));
    // call slow helper(a+b); imul eax,eax,3; ret
    first.Bytes({0xE8}).Rel32To(page_.Cell(63)).Bytes({0x6B, 0xC0, 0x03, 0xC3});
    kRelocatable[1].emit(page_, second); // frame set-up straddling the patch: 3a + b
    void* detours[2] = {reinterpret_cast<void*>(FirstRemovalDetour), reinterpret_cast<void*>(SecondRemovalDetour)};
    uint8_t* routines[2] = {first.Start(), second.Start()};
    Hammer h({{reinterpret_cast<BinaryFn>(routines[0]), [](int a, int b) { return 3 * (a + b); }},
              {reinterpret_cast<BinaryFn>(routines[1]), [](int a, int b) { return 3 * a + b; }}},
             16);
    ASSERT_TRUE(h.Start());
    const LONG startRounds = h.Rounds();
    int rounds = 0;
    while ((h.Rounds() - startRounds < 2000 || rounds < 200) && rounds < 20000) {
        for (int k = 0; k < 2; ++k) {
            void* original = nullptr;
            ASSERT_EQ(kit_.Create(routines[k], detours[k], &original), Status::Ok);
            g_removalOriginals[k] = reinterpret_cast<BinaryFn>(original);
            ASSERT_EQ(kit_.Enable(routines[k]), Status::Ok);
            if ((rounds & 3) == 0)
                Sleep(0); // let the other thread into the detour and the trampoline
            ASSERT_EQ(kit_.Remove(routines[k]), Status::Ok);
        }
        ++rounds;
    }
    ASSERT_TRUE(h.Stop());
    std::printf("removal rounds %d, calls %ld, wrong %ld\n", rounds, h.Calls(), h.Wrong());
    EXPECT_GT(h.Rounds(), startRounds);
    EXPECT_EQ(h.Wrong(), 0);
    EXPECT_EQ(kit_.Count(), 0u);
}

// --- System functions start-up intercepts --------------------------------

HMODULE SystemModule(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    std::wstring full(path, n);
    full += L"\\";
    full += name;
    return LoadLibraryW(full.c_str());
}

int g_registerCalls = 0, g_createCalls = 0, g_dinputCalls = 0;
std::vector<CLSID> g_coCreated;

ATOM WINAPI RegisterClassExADetour(const WNDCLASSEXA* wc)
{
    ++g_registerCalls;
    auto real = reinterpret_cast<decltype(&RegisterClassExA)>(
        g_kit->TrampolineFor(reinterpret_cast<void*>(RegisterClassExADetour)));
    return real(wc);
}

HWND WINAPI CreateWindowExADetour(DWORD ex, LPCSTR cls, LPCSTR name, DWORD style, int x, int y, int w, int h,
                                  HWND parent, HMENU menu, HINSTANCE inst, LPVOID param)
{
    ++g_createCalls;
    auto real = reinterpret_cast<decltype(&CreateWindowExA)>(
        g_kit->TrampolineFor(reinterpret_cast<void*>(CreateWindowExADetour)));
    return real(ex, cls, name, style | WS_CLIPCHILDREN, x, y, w, h, parent, menu, inst, param);
}

HRESULT WINAPI CoCreateInstanceDetour(REFCLSID clsid, LPUNKNOWN outer, DWORD ctx, REFIID iid, LPVOID* out)
{
    g_coCreated.push_back(clsid);
    auto real = reinterpret_cast<decltype(&CoCreateInstance)>(
        g_kit->TrampolineFor(reinterpret_cast<void*>(CoCreateInstanceDetour)));
    return real(clsid, outer, ctx, iid, out);
}

typedef HRESULT(WINAPI* DirectInputCreateAFn)(HINSTANCE, DWORD, LPVOID*, LPUNKNOWN);
HRESULT WINAPI DirectInputCreateADetour(HINSTANCE inst, DWORD version, LPVOID* out, LPUNKNOWN outer)
{
    ++g_dinputCalls;
    auto real =
        reinterpret_cast<DirectInputCreateAFn>(g_kit->TrampolineFor(reinterpret_cast<void*>(DirectInputCreateADetour)));
    return real(inst, version, out, outer);
}

class DetourSystemFunctions : public ::testing::Test {
protected:
    void SetUp() override { g_kit = &kit_; }
    void TearDown() override { g_kit = nullptr; }

    // Creates and enables, remembering the first bytes to compare on removal.
    void Hook(HMODULE module, const char* name, void* detourFn)
    {
        ASSERT_NE(module, nullptr) << name;
        void* target = reinterpret_cast<void*>(GetProcAddress(module, name));
        ASSERT_NE(target, nullptr) << name;
        std::vector<uint8_t> saved(static_cast<uint8_t*>(target), static_cast<uint8_t*>(target) + 16);
        void* found = nullptr;
        ASSERT_EQ(kit_.CreateApi(module, name, detourFn, nullptr, &found), Status::Ok) << name;
        EXPECT_EQ(found, target);
        ASSERT_EQ(kit_.Enable(target), Status::Ok) << name;
        hooked_.push_back({target, saved});
    }
    void RemoveAllAndCheck()
    {
        for (const auto& h : hooked_) {
            ASSERT_EQ(kit_.Remove(h.first), Status::Ok);
            EXPECT_EQ(std::memcmp(h.first, h.second.data(), h.second.size()), 0);
        }
        hooked_.clear();
    }

    DetourKit kit_;
    std::vector<std::pair<void*, std::vector<uint8_t>>> hooked_;
};

TEST_F(DetourSystemFunctions, WindowFunctionsReachTheOriginal)
{
    HMODULE user32 = SystemModule(L"User32.dll");
    Hook(user32, "RegisterClassExA", reinterpret_cast<void*>(RegisterClassExADetour));
    Hook(user32, "CreateWindowExA", reinterpret_cast<void*>(CreateWindowExADetour));

    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "DetourTestClass";
    const ATOM atom = RegisterClassExA(&wc);
    EXPECT_NE(atom, 0);
    EXPECT_EQ(g_registerCalls, 1);
    HWND window = CreateWindowExA(0, "DetourTestClass", "t", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(g_createCalls, 1);
    EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_CLIPCHILDREN) << "the detour's change arrives";
    DestroyWindow(window);
    RemoveAllAndCheck();

    window = CreateWindowExA(0, "DetourTestClass", "t", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, wc.hInstance,
                             nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(g_createCalls, 1) << "removed detour still called";
    EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_CLIPCHILDREN);
    DestroyWindow(window);
    UnregisterClassA("DetourTestClass", wc.hInstance);
}

TEST_F(DetourSystemFunctions, ComAndDirectInputCreationReachTheOriginal)
{
    Hook(SystemModule(L"Ole32.dll"), "CoCreateInstance", reinterpret_cast<void*>(CoCreateInstanceDetour));
    Hook(LoadLibraryW(L"dinput.dll"), "DirectInputCreateA", reinterpret_cast<void*>(DirectInputCreateADetour));

    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // The filter graph, the class start-up watches for.
    const CLSID filterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    IUnknown* graph = nullptr;
    EXPECT_EQ(
        CoCreateInstance(filterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&graph)),
        S_OK);
    ASSERT_NE(graph, nullptr);
    graph->Release();
    // The graph may create helpers of its own; the first request is ours.
    ASSERT_GE(g_coCreated.size(), 1u);
    EXPECT_TRUE(IsEqualCLSID(g_coCreated[0], filterGraph));

    auto create = reinterpret_cast<DirectInputCreateAFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"dinput.dll"), "DirectInputCreateA")));
    ASSERT_NE(create, nullptr);
    IUnknown* dinput = nullptr;
    EXPECT_EQ(create(GetModuleHandleA(nullptr), 0x0700, reinterpret_cast<void**>(&dinput), nullptr), DI_OK);
    ASSERT_NE(dinput, nullptr);
    dinput->Release();
    EXPECT_EQ(g_dinputCalls, 1);
    RemoveAllAndCheck();
    CoUninitialize();
}

// ExitProcess can only be shown reaching its original by a process that
// ends: the test starts itself with --exit-through-detour; that child
// detours ExitProcess with a detour that adds 1 to the code, and exits with 41.
UINT g_exitCodeSeen = 0;
DetourKit* g_exitKit = nullptr;
void WINAPI ExitProcessDetour(UINT code)
{
    g_exitCodeSeen = code;
    auto real =
        reinterpret_cast<decltype(&ExitProcess)>(g_exitKit->TrampolineFor(reinterpret_cast<void*>(ExitProcessDetour)));
    real(code + 1);
}

TEST_F(DetourSystemFunctions, ExitProcessReachesTheOriginal)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" --exit-through-detour";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, testsupport::BedMs(60000)), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 42u) << "41 from the child, +1 by its detour through the trampoline";
}

} // namespace

// The child of ExitProcessReachesTheOriginal.
int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--exit-through-detour") == 0) {
        g_exitKit = &DetourKit::Instance();
        HMODULE kernel32 = SystemModule(L"Kernel32.dll");
        if (g_exitKit->CreateApi(kernel32, "ExitProcess", reinterpret_cast<void*>(ExitProcessDetour)) != Status::Ok)
            return 3;
        if (g_exitKit->Enable(reinterpret_cast<void*>(GetProcAddress(kernel32, "ExitProcess"))) != Status::Ok)
            return 4;
        ExitProcess(41);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
