#include "game/GameLoop.h"

#include <windows.h>
#include <mmsystem.h>

namespace {

// The performance counter, or the multimedia millisecond clock where the
// counter is missing.
class SystemPacerClock final : public PacerClock {
public:
    SystemPacerClock()
    {
        LARGE_INTEGER frequency;
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
            frequency_ = frequency.QuadPart;
    }
    int64_t NowMicroseconds() override
    {
        LARGE_INTEGER now;
        if (frequency_ == 0 || !QueryPerformanceCounter(&now))
            return static_cast<int64_t>(timeGetTime()) * 1000;
        // Whole seconds and the rest apart, so the product cannot overflow.
        const int64_t seconds = now.QuadPart / frequency_;
        const int64_t rest = now.QuadPart % frequency_;
        return seconds * 1000000 + rest * 1000000 / frequency_;
    }
    void SleepMilliseconds(uint32_t milliseconds) override
    {
        // Windows wakes a sleeper at its timer's ticks, 15.6 ms apart unless
        // the process asks for 1 ms: the pacer's sleeps of a few
        // milliseconds would overshoot a 60 Hz frame by several. Asked once,
        // at the first sleep, and kept for the process's life; the system
        // drops it at exit.
        if (!finePeriodAsked_) {
            finePeriodAsked_ = true;
            timeBeginPeriod(1);
        }
        Sleep(milliseconds);
    }

private:
    int64_t frequency_ = 0;
    bool finePeriodAsked_ = false;
};

bool g_inGameUpdate = false;
CWidescreen* g_updatingWidescreen = nullptr;

} // namespace

bool IsInGameUpdate()
{
    return g_inGameUpdate;
}

void SetInGameUpdate(bool inUpdate)
{
    g_inGameUpdate = inUpdate;
}

CWidescreen* UpdatingWidescreen()
{
    return g_updatingWidescreen;
}

void SetUpdatingWidescreen(CWidescreen* widescreen)
{
    g_updatingWidescreen = widescreen;
}

LayoutHookTarget& LayoutHooks()
{
    static LayoutHookTarget target;
    return target;
}

std::unique_ptr<PacerClock> MakeSystemPacerClock()
{
    return std::unique_ptr<PacerClock>(new SystemPacerClock());
}

FramePacer& GameFramePacer()
{
    static std::unique_ptr<PacerClock> clock = MakeSystemPacerClock();
    static FramePacer pacer(*clock);
    return pacer;
}

GameStateAccessors& GameState()
{
    static GameStateAccessors accessors = [] {
        GameStateAccessors neutral;
        neutral.cameraPosition = [] { return D3DXVECTOR3(0, 0, 0); };
        neutral.viewMatrix = [] {
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            return identity;
        };
        neutral.setPassSwitch = [](bool) {};
        return neutral;
    }();
    return accessors;
}
