// Makes the real device report a lost device on request: the device
// object's table pointer is pointed at a copy of its table whose
// TestCooperativeLevel, Reset and Present slots are ours (Wine cannot lose a
// windowed device on its own). The originals run for everything else.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstring>

namespace testsupport {

class DeviceLossHook {
public:
    static constexpr int kSlots = 119; // IDirect3DDevice9
    static constexpr int kTestCooperativeLevel = 3;
    static constexpr int kReset = 16;
    static constexpr int kPresent = 17;

    explicit DeviceLossHook(IDirect3DDevice9* device) : device_(device)
    {
        original_ = *reinterpret_cast<void***>(device);
        std::memcpy(table_, original_, sizeof(table_));
        table_[kTestCooperativeLevel] = reinterpret_cast<void*>(&HookTestCooperativeLevel);
        table_[kReset] = reinterpret_cast<void*>(&HookReset);
        table_[kPresent] = reinterpret_cast<void*>(&HookPresent);
        Current() = this;
        *reinterpret_cast<void***>(device) = table_;
    }
    ~DeviceLossHook()
    {
        *reinterpret_cast<void***>(device_) = original_;
        Current() = nullptr;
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
    int presents = 0;
    int resets = 0;
    HRESULT lastResetResult = S_OK;

private:
    typedef HRESULT(WINAPI* TestCooperativeLevelFn)(IDirect3DDevice9*);
    typedef HRESULT(WINAPI* ResetFn)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
    typedef HRESULT(WINAPI* PresentFn)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);

    static DeviceLossHook*& Current()
    {
        static DeviceLossHook* hook = nullptr;
        return hook;
    }
    static HRESULT WINAPI HookTestCooperativeLevel(IDirect3DDevice9* d)
    {
        DeviceLossHook* h = Current();
        if (h->lost)
            return h->level;
        return reinterpret_cast<TestCooperativeLevelFn>(h->original_[kTestCooperativeLevel])(d);
    }
    static HRESULT WINAPI HookReset(IDirect3DDevice9* d, D3DPRESENT_PARAMETERS* pp)
    {
        DeviceLossHook* h = Current();
        ++h->resets;
        h->lastResetResult = reinterpret_cast<ResetFn>(h->original_[kReset])(d, pp);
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
        return reinterpret_cast<PresentFn>(h->original_[kPresent])(d, s, t, w, r);
    }

    IDirect3DDevice9* device_;
    void** original_;
    void* table_[kSlots];
};

} // namespace testsupport
