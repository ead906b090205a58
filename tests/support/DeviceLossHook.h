// Makes the real device report a lost device on request: its
// TestCooperativeLevel, Reset and Present are ours (Wine cannot lose a
// windowed device on its own). The originals run for everything else, Reset
// included unless a refusal is asked for: Wine's own refusal (a default-pool
// object still alive) leaves a device that faults when drawn on before the
// next attempt, and now and then at the process's end. Drawing that reaches
// the device between a refused reset and a successful one is counted.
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
        patch_.Replace(kStretchRect, reinterpret_cast<void*>(&HookStretchRect));
        patch_.Replace(kColorFill, reinterpret_cast<void*>(&HookColorFill));
        patch_.Replace(kClear, reinterpret_cast<void*>(&HookClear));
        patch_.Replace(kDrawPrimitive, reinterpret_cast<void*>(&HookDrawPrimitive));
        patch_.Replace(kDrawIndexedPrimitive, reinterpret_cast<void*>(&HookDrawIndexedPrimitive));
        patch_.Replace(kDrawPrimitiveUP, reinterpret_cast<void*>(&HookDrawPrimitiveUP));
        patch_.Replace(kDrawIndexedPrimitiveUP, reinterpret_cast<void*>(&HookDrawIndexedPrimitiveUP));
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
    // Presents, copies, fills, clears and draws that reached the device while
    // the last reset was refused (by the platform or by this hook).
    int drawsAfterRefusal = 0;

private:
    static constexpr int kStretchRect = 34;
    static constexpr int kColorFill = 35;
    static constexpr int kClear = 43;
    static constexpr int kDrawPrimitive = 81;
    static constexpr int kDrawIndexedPrimitive = 82;
    static constexpr int kDrawPrimitiveUP = 83;
    static constexpr int kDrawIndexedPrimitiveUP = 84;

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
            h->refused_ = true;
            return h->lastResetResult = D3DERR_INVALIDCALL;
        }
        h->lastResetResult = h->patch_.Original<ResetFn>(kReset)(d, pp);
        h->refused_ = FAILED(h->lastResetResult);
        if (SUCCEEDED(h->lastResetResult))
            h->lost = false;
        return h->lastResetResult;
    }
    static HRESULT WINAPI HookPresent(IDirect3DDevice9* d, const RECT* s, const RECT* t, HWND w, const RGNDATA* r)
    {
        DeviceLossHook* h = Current();
        ++h->presents;
        h->drawsAfterRefusal += h->refused_;
        if (h->lost)
            return D3DERR_DEVICELOST;
        if (h->failingPresents > 0) {
            --h->failingPresents;
            return D3DERR_DEVICELOST;
        }
        return h->patch_.Original<PresentFn>(kPresent)(d, s, t, w, r);
    }

    // The drawing operations: counted after a refusal, then passed on.
    template <int Slot, class F, class... Args>
    static HRESULT Drawing(IDirect3DDevice9* d, Args... args)
    {
        DeviceLossHook* h = Current();
        h->drawsAfterRefusal += h->refused_;
        return h->patch_.Original<F>(Slot)(d, args...);
    }
    static HRESULT WINAPI HookStretchRect(IDirect3DDevice9* d, IDirect3DSurface9* s, const RECT* sr,
                                          IDirect3DSurface9* t, const RECT* tr, D3DTEXTUREFILTERTYPE f)
    {
        typedef HRESULT(WINAPI * Fn)(IDirect3DDevice9*, IDirect3DSurface9*, const RECT*, IDirect3DSurface9*,
                                     const RECT*, D3DTEXTUREFILTERTYPE);
        return Drawing<kStretchRect, Fn>(d, s, sr, t, tr, f);
    }
    static HRESULT WINAPI HookColorFill(IDirect3DDevice9* d, IDirect3DSurface9* s, const RECT* r, D3DCOLOR c)
    {
        typedef HRESULT(WINAPI * Fn)(IDirect3DDevice9*, IDirect3DSurface9*, const RECT*, D3DCOLOR);
        return Drawing<kColorFill, Fn>(d, s, r, c);
    }
    static HRESULT WINAPI HookClear(IDirect3DDevice9* d, DWORD n, const D3DRECT* r, DWORD f, D3DCOLOR c, float z,
                                    DWORD s)
    {
        typedef HRESULT(WINAPI * Fn)(IDirect3DDevice9*, DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD);
        return Drawing<kClear, Fn>(d, n, r, f, c, z, s);
    }
    static HRESULT WINAPI HookDrawPrimitive(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, UINT first, UINT count)
    {
        typedef HRESULT(WINAPI * Fn)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT);
        return Drawing<kDrawPrimitive, Fn>(d, t, first, count);
    }
    static HRESULT WINAPI HookDrawIndexedPrimitive(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, INT base, UINT low, UINT n,
                                                   UINT start, UINT count)
    {
        typedef HRESULT(WINAPI * Fn)(IDirect3DDevice9*, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT);
        return Drawing<kDrawIndexedPrimitive, Fn>(d, t, base, low, n, start, count);
    }
    static HRESULT WINAPI HookDrawPrimitiveUP(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, UINT count, const void* v,
                                              UINT stride)
    {
        typedef HRESULT(WINAPI * Fn)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, const void*, UINT);
        return Drawing<kDrawPrimitiveUP, Fn>(d, t, count, v, stride);
    }
    static HRESULT WINAPI HookDrawIndexedPrimitiveUP(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, UINT low, UINT n,
                                                     UINT count, const void* i, D3DFORMAT f, const void* v, UINT stride)
    {
        typedef HRESULT(WINAPI * Fn)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT,
                                     const void*, UINT);
        return Drawing<kDrawIndexedPrimitiveUP, Fn>(d, t, low, n, count, i, f, v, stride);
    }

    bool refused_ = false; // the last reset failed
};

} // namespace testsupport
