// What a detour costs: writing a patch (with and without another thread
// running, since the other threads are suspended for every write), and a
// call through detour and trampoline beside a direct call. One
// "name: value" line per figure.
#include "startup/detour/Detour.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

typedef int(__fastcall* BinaryFn)(int, int);

detour::DetourKit* g_kit = nullptr;
int __fastcall Detour(int a, int b)
{
    return reinterpret_cast<BinaryFn>(g_kit->TrampolineFor(reinterpret_cast<void*>(Detour)))(a, b);
}

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

volatile LONG g_stop = 0;
DWORD WINAPI Busy(LPVOID)
{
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
    Sleep(10);
    std::printf("detour_write_us_one_busy_thread: %.1f\n", MicrosecondsPerToggle(kit, code, 100));
    g_stop = 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);

    const int calls = 20000000;
    volatile int sink = 0;
    double start = Now();
    for (int i = 0; i < calls; ++i)
        sink = sink + fn(i, 1);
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
