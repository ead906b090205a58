// The object DirectDrawCreate hands out. The game only asks it for
// IDirectDraw4 (and IDirect3D3); its other methods have no driver behind them.
#pragma once

#include "ddraw/EmulatedObject.h"

#include <cstdint>

// Family member registered under IID_IDirectDraw. Most methods answer with a constant:
// kNoRealObject where a driver would have to act, DD_OK where the game needs to carry on without
// any change being made.
class m_IDirectDraw final : public FamilyMember<IDirectDraw, &IID_IDirectDraw> {
public:
    // The first argument is ignored. It is there because WrapperLookupTable::GetOrCreate
    // constructs its members as T(nullptr, family).
    m_IDirectDraw(IUnknown* real, std::shared_ptr<WrapperLookupTable> family);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE Compact() override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* out, IUnknown*) override;
    HRESULT STDMETHODCALLTYPE CreatePalette(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE* out, IUnknown*) override;
    HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC, LPDIRECTDRAWSURFACE* out, IUnknown*) override;
    HRESULT STDMETHODCALLTYPE DuplicateSurface(LPDIRECTDRAWSURFACE, LPDIRECTDRAWSURFACE* out) override;
    // The callback is never called, so a caller gets the code and no modes.
    HRESULT STDMETHODCALLTYPE EnumDisplayModes(DWORD, LPDDSURFACEDESC, LPVOID, LPDDENUMMODESCALLBACK) override
    {
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD, LPDDSURFACEDESC, LPVOID, LPDDENUMSURFACESCALLBACK) override
    {
        return kNoRealObject;
    }
    // Without a driver behind it these answer as the IDirectDraw4 object does.
    HRESULT STDMETHODCALLTYPE FlipToGDISurface() override { return DD_OK; }
    // Both structures are filled by the shared FillEmulatedCaps; m_IDirectDraw4::GetCaps comes
    // here too when the family can supply this object.
    HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(LPDDSURFACEDESC) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetFourCCCodes(LPDWORD, LPDWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetGDISurface(LPDIRECTDRAWSURFACE* out) override;
    HRESULT STDMETHODCALLTYPE GetMonitorFrequency(LPDWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetScanLine(LPDWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetVerticalBlankStatus(WINBOOL*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE Initialize(GUID*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE RestoreDisplayMode() override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { return DD_OK; }
    // Accepts any mode and records nothing, unlike the IDirectDraw4 version, which keeps the
    // requested size and rate.
    HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD, DWORD, DWORD) override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD, HANDLE) override { return kNoRealObject; }

    // The Direct3D device description the Direct3D 6 objects report, copied
    // at construction from the one registered (Direct3DSupport.h).
    static constexpr size_t kDeviceDescriptionSize = 252;
    // Points into this object, so the 252 bytes can be read only while the object is alive.
    const uint8_t* DeviceDescription() const { return deviceDescription_; }
    // Replaces the template for objects constructed afterwards; those that exist keep the copy
    // they took.
    static void SetDeviceDescriptionTemplate(const uint8_t* bytes);

private:
    // Has no initialiser because the constructor overwrites the whole array from the template,
    // which is all zero until one is set.
    uint8_t deviceDescription_[kDeviceDescriptionSize];
};
