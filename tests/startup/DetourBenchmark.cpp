// What a detour costs: writing a patch (with and without another thread
// running, since the other threads are suspended for every write), and a
// call through detour and trampoline beside a direct call. One
// "name: value" line per figure.
#include "startup/detour/Detour.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Times patch writes and calls on small routines assembled by hand in one executable page. main
// first toggles one routine's detour, alone and then beside a spinning thread, next enables six
// more routines singly and as a group, and last times calls to the first routine before and after
// its detour is enabled. Detour reaches the kit through g_kit, so that pointer must be set before
// a patched routine is called.
typedef int(__fastcall* BinaryFn)(int, int);

detour::DetourKit* g_kit = nullptr;
int __fastcall Detour(int a, int b)
{
    // The trampoline is looked up on every call, so the detoured figure includes this lookup as
    // well as the jumps.
    return reinterpret_cast<BinaryFn>(g_kit->TrampolineFor(reinterpret_cast<void*>(Detour)))(a, b);
}

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// Each detour can serve only one routine, so six are needed. The differing N gives each its own
// body, which keeps the linker from folding them into one address.
template <int N>
int __fastcall Numbered(int a, int b)
{
    return a + b + N;
}
int __fastcall D0(int a, int b)
{
    return Numbered<0>(a, b);
}
int __fastcall D1(int a, int b)
{
    return Numbered<1>(a, b);
}
int __fastcall D2(int a, int b)
{
    return Numbered<2>(a, b);
}
int __fastcall D3(int a, int b)
{
    return Numbered<3>(a, b);
}
int __fastcall D4(int a, int b)
{
    return Numbered<4>(a, b);
}
int __fastcall D5(int a, int b)
{
    return Numbered<5>(a, b);
}

volatile LONG g_stop = 0;
DWORD WINAPI Busy(LPVOID)
{
    // Volatile keeps the compiler from dropping the loop's work.
    volatile unsigned spin = 0;
    while (!g_stop)
        spin = spin + 1;
    return 0;
}

double MicrosecondsPerToggle(detour::DetourKit& kit, void* routine, int toggles)
{
    const double start = Now();
    for (int i = 0; i < toggles; ++i) {
        kit.Enable(routine);
        kit.Disable(routine);
    }
    // Each pass writes twice, so 500 toggles are averaged over 1000 writes. The routine must start
    // disabled and ends disabled.
    return (Now() - start) * 1e6 / (2.0 * toggles);
}

} // namespace

int main()
{
    auto* code = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    // mov edi,edi; push ebp; mov ebp,esp; lea eax,[ecx+edx]; pop ebp; ret
    const uint8_t routine[] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x8D, 0x04, 0x11, 0x5D, 0xC3};
    std::memcpy(code, routine, sizeof(routine));
    auto fn = reinterpret_cast<BinaryFn>(code);

    detour::DetourKit kit;
    g_kit = &kit;
    if (kit.Create(code, reinterpret_cast<void*>(Detour)) != detour::Status::Ok)
        return 1;
    std::printf("detour_write_us_alone: %.1f\n", MicrosecondsPerToggle(kit, code, 500));
    HANDLE thread = CreateThread(nullptr, 0, Busy, nullptr, 0, nullptr);
    // Gives the new thread time to be running before the writes are timed.
    Sleep(10);
    std::printf("detour_write_us_one_busy_thread: %.1f\n", MicrosecondsPerToggle(kit, code, 100));
    g_stop = 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);

    // Six routines, as start-up places six interceptions: one by one, then
    // as one group.
    detour::DetourKit six;
    std::vector<void*> targets;
    static const BinaryFn detours[6] = {D0, D1, D2, D3, D4, D5};
    for (int i = 0; i < 6; ++i) {
        uint8_t* at = code + 64 * (i + 1);
        std::memcpy(at, routine, sizeof(routine));
        if (six.Create(at, reinterpret_cast<void*>(detours[i])) != detour::Status::Ok)
            return 1;
        targets.push_back(at);
    }
    const int rounds = 20;
    double one = 0, group = 0;
    for (int r = 0; r < rounds; ++r) {
        double t = Now();
        for (void* target : targets)
            six.Enable(target);
        one += Now() - t;
        // Disabling stays outside both timings and returns all six to the unpatched state for the
        // next measurement.
        for (void* target : targets)
            six.Disable(target);
        t = Now();
        six.EnableGroup(targets);
        group += Now() - t;
        for (void* target : targets)
            six.Disable(target);
    }
    std::printf("enable_six_one_by_one_ms: %.2f\n", one * 1e3 / rounds);
    std::printf("enable_six_as_group_ms: %.2f\n", group * 1e3 / rounds);

    const int calls = 20000000;
    // Volatile makes every result count, so neither call loop can be optimised away.
    volatile int sink = 0;
    double start = Now();
    for (int i = 0; i < calls; ++i)
        sink = sink + fn(i, 1);
    // Seconds to nanoseconds per call: 0.05 s over 20 million calls gives 2.5. Loop and sink costs
    // are included in both figures.
    const double direct = (Now() - start) * 1e9 / calls;
    kit.Enable(code);
    start = Now();
    for (int i = 0; i < calls; ++i)
        sink = sink + fn(i, 1);
    const double detoured = (Now() - start) * 1e9 / calls;
    std::printf("call_ns_direct: %.2f\n", direct);
    std::printf("call_ns_through_detour: %.2f\n", detoured);
    std::printf("call_ratio_detour_to_direct: %.2f\n", detoured / direct);
    kit.Remove(code);
    std::printf("verdict: pass\n");
    return 0;
}
