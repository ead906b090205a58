// Makes the real device report a lost device on request: its
// TestCooperativeLevel, Reset and Present are ours (Wine cannot lose a
// windowed device on its own). The originals run for everything else, Reset
// included unless a refusal is asked for: Wine's own refusal (a default-pool
// object still alive) leaves a device that faults when drawn on before the
// next attempt, and now and then at the process's end.
#pragma once

#include "tests/support/DeviceTablePatch.h"

namespace testsupport {

class DeviceLossHook : public DeviceHook<DeviceLossHook> {
public:
    static constexpr int kTestCooperativeLevel = 3;
    static constexpr int kReset = 16;
    static constexpr int kPresent = 17;

    explicit DeviceLossHook(IDirect3DDevice9* device) : DeviceHook(device)
    {
        patch_.Replace(kTestCooperativeLevel, reinterpret_cast<void*>(&HookTestCooperativeLevel));
        patch_.Replace(kReset, reinterpret_cast<void*>(&HookReset));
        patch_.Replace(kPresent, reinterpret_cast<void*>(&HookPresent));
    }

    // Lost: presents fail with D3DERR_DEVICELOST; the cooperative level says
    // `cooperativeLevel` until a reset succeeds.
    void Lose(HRESULT cooperativeLevel = D3DERR_DEVICENOTRESET)
    {
        lost = true;
        level = cooperativeLevel;
    }

    bool lost = false;
    HRESULT level = D3D_OK;
    // Presents still to fail with D3DERR_DEVICELOST while the device is not
    // lost: the cooperative level answers what the device says.
    int failingPresents = 0;
    // Resets still to refuse with D3DERR_INVALIDCALL, as the platform does
    // while a default-pool object lives, without reaching the device.
    int refusedResets = 0;
    int presents = 0;
    int resets = 0;
    HRESULT lastResetResult = S_OK;

private:
    typedef HRESULT(WINAPI* TestCooperativeLevelFn)(IDirect3DDevice9*);
    typedef HRESULT(WINAPI* ResetFn)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
    typedef HRESULT(WINAPI* PresentFn)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);

    static HRESULT WINAPI HookTestCooperativeLevel(IDirect3DDevice9* d)
    {
        DeviceLossHook* h = Current();
        if (h->lost)
            return h->level;
        return h->patch_.Original<TestCooperativeLevelFn>(kTestCooperativeLevel)(d);
    }
    static HRESULT WINAPI HookReset(IDirect3DDevice9* d, D3DPRESENT_PARAMETERS* pp)
    {
        DeviceLossHook* h = Current();
        ++h->resets;
        if (h->refusedResets > 0) {
            --h->refusedResets;
            return h->lastResetResult = D3DERR_INVALIDCALL;
        }
        h->lastResetResult = h->patch_.Original<ResetFn>(kReset)(d, pp);
        if (SUCCEEDED(h->lastResetResult))
            h->lost = false;
        return h->lastResetResult;
    }
    static HRESULT WINAPI HookPresent(IDirect3DDevice9* d, const RECT* s, const RECT* t, HWND w, const RGNDATA* r)
    {
        DeviceLossHook* h = Current();
        ++h->presents;
        if (h->lost)
            return D3DERR_DEVICELOST;
        if (h->failingPresents > 0) {
            --h->failingPresents;
            return D3DERR_DEVICELOST;
        }
        return h->patch_.Original<PresentFn>(kPresent)(d, s, t, w, r);
    }
};

} // namespace testsupport
