// The update hook's pacing on a bare game loop of this program: a routine
// written as raw bytes, hooked the way the patcher hooks the game's, called
// in a tight loop the way the game calls its update. Frame intervals are
// taken on "GameUpdate" at maxFPS 60 and compared with the ideal period;
// with no limit the loop's frame rate shows what the hook and its events
// cost. One "name: value" line per figure.
#include "game/GamePatcher.h"

#include "framework/Context.h"
#include "framework/ProcessContext.h"
#include "overlay/NexilConfig.h"
#include "sdk/PluginHelpers.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace PluginSDK;

namespace {

uint32_t g_updates = 0;

double Seconds()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct FrameTimes {
    std::vector<double> at;
    static int32_t PLUGINSDK_CALL Handle(FrameTimes* self, const char*, IVariantMap*)
    {
        self->at.push_back(Seconds());
        return 1;
    }
};

} // namespace

int main()
{
    // push ebp; mov ebp, esp; inc dword [g_updates]; pop ebp; ret
    uint8_t* code =
        static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    const uint32_t counter = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_updates));
    const uint8_t routine[] = {0x55, 0x8B, 0xEC, 0xFF, 0x05, 0, 0, 0, 0, 0x5D, 0xC3};
    std::memcpy(code, routine, sizeof(routine));
    std::memcpy(code + 5, &counter, 4);

    CContext context;
    context.Initialize(nexil::HostModule(), nullptr);
    nexil::ProcessContext::Set(&context);
    FrameTimes times;
    RefPtr<EventHandlerImpl<FrameTimes>> handler(new EventHandlerImpl<FrameTimes>(&times, &FrameTimes::Handle));
    Subscribe(&context, handler.Get(), "GameUpdate");

    BuildLayout layout;
    layout.a5 = reinterpret_cast<uintptr_t>(code);
    PatchSwitches switches;
    CGamePatcher patcher(nullptr, layout, switches);
    patcher.EnableUpdateHook(true);
    typedef void(__cdecl * UpdateFn)();
    const UpdateFn update = reinterpret_cast<UpdateFn>(code);

    bool ok = true;
    const size_t frames = 661; // 660 intervals
    NexilConfig::GetConfig().main.maxFPS = 60;
    uint64_t calls = 0;
    while (times.at.size() < frames) {
        update();
        ++calls;
    }
    std::vector<double> deviation;
    const double ideal = 1000.0 / 60.0;
    for (size_t i = 1; i < times.at.size(); ++i)
        deviation.push_back(std::fabs((times.at[i] - times.at[i - 1]) * 1000.0 - ideal));
    const double mean = (times.at.back() - times.at.front()) * 1000.0 / (times.at.size() - 1);
    std::sort(deviation.begin(), deviation.end());
    const double p99 = deviation[static_cast<size_t>(std::ceil(0.99 * deviation.size())) - 1];
    std::printf("pacing.bare_loop.mean_interval_ms: %.3f\n", mean);
    std::printf("pacing.bare_loop.mean_to_ideal_ratio: %.4f\n", mean / ideal);
    std::printf("pacing.bare_loop.p99_deviation_ms: %.3f\n", p99);
    std::printf("pacing.bare_loop.calls_per_frame: %.1f\n", static_cast<double>(calls) / (frames - 1));
    ok = ok && g_updates == frames;

    NexilConfig::GetConfig().main.maxFPS = 0;
    times.at.clear();
    const uint32_t before = g_updates;
    const double start = Seconds();
    while (Seconds() - start < 2.0)
        update();
    const double unlimited = (g_updates - before) / (Seconds() - start);
    std::printf("pacing.bare_loop.unlimited_fps: %.0f\n", unlimited);
    ok = ok && times.at.size() == g_updates - before;

    patcher.EnableUpdateHook(false);
    handler.Reset();
    nexil::ProcessContext::Set(nullptr);
    std::printf("verdict: %s\n", ok ? "pass" : "fail");
    return ok ? 0 : 1;
}
