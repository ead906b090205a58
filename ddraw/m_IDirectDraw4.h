// The DirectDraw interface the game works with: display modes answered from
// the desktop, surfaces and clippers built on the Direct3D 9 device context.
// No display mode is ever changed.
#pragma once

#include "ddraw/DisplayModes.h"
#include "ddraw/EmulatedObject.h"

#include <unordered_map>

// Declared by name because this header needs just pointers to it, which spares its users the
// Direct3D 9 header.
struct IDirect3DTexture9;
class m_IDirectDraw4;
class m_IDirectDrawSurface4;

// Direct3D 9 texture -> the emulated surface owning it, so that a texture
// bound on the device can be turned back into its surface.
class SurfaceTextureMap {
public:
    // The owner is stored and not called here, since it is still being constructed at this point.
    explicit SurfaceTextureMap(m_IDirectDraw4* owner) : owner_(owner) {}
    ~SurfaceTextureMap();

    // Neither the texture nor the surface gains a reference, and adding a texture again replaces
    // its surface. The entry must therefore go before either of them does; the surface's
    // destructor sees to that.
    void Add(IDirect3DTexture9* texture, m_IDirectDrawSurface4* surface) { map_[texture] = surface; }
    // Removing a texture that is not in the map does nothing.
    void Remove(IDirect3DTexture9* texture) { map_.erase(texture); }
    m_IDirectDrawSurface4* Find(IDirect3DTexture9* texture) const;
    // Surface destructors ask this before calling Remove, so they leave the map alone while it is
    // being taken down.
    bool IsDestroying() const { return destroying_; }
    m_IDirectDraw4* Owner() const { return owner_; }

private:
    bool destroying_ = false;
    // Plain back pointer: the map is a member of its owner and cannot outlive it.
    m_IDirectDraw4* owner_;
    bool ownsSurfaces_ = false;
    // Holds top-level texture surfaces; mip sub-levels are not entered, because they have no
    // Direct3D 9 texture of their own.
    std::unordered_map<IDirect3DTexture9*, m_IDirectDrawSurface4*> map_;
};

// Family member registered under IID_IDirectDraw4. Surfaces reach it through the family table to
// use its texture map, so the map has the same lifetime as this object.
class m_IDirectDraw4 final : public FamilyMember<IDirectDraw4, &IID_IDirectDraw4> {
public:
    // Takes the argument pair GetOrCreate passes and ignores the first; the family pointer goes to
    // the base class.
    m_IDirectDraw4(IUnknown* real, std::shared_ptr<WrapperLookupTable> family);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE Compact() override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* out, IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE CreatePalette(DWORD flags, LPPALETTEENTRY table, LPDIRECTDRAWPALETTE* out,
                                            IUnknown* outer) override;
    // Needs both a description and a place for the result. The outer object is ignored.
    HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE4* out, IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE DuplicateSurface(LPDIRECTDRAWSURFACE4, LPDIRECTDRAWSURFACE4*) override { return E_FAIL; }
    // Flags, filter and callback are handed to EnumerateDisplayModes together with the current
    // settings reader, so a test can supply its own list of modes.
    HRESULT STDMETHODCALLTYPE EnumDisplayModes(DWORD flags, LPDDSURFACEDESC2 filter, LPVOID context,
                                               LPDDENUMMODESCALLBACK2 callback) override;
    HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMSURFACESCALLBACK2) override
    {
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE FlipToGDISurface() override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(LPDDSURFACEDESC2 desc) override;
    HRESULT STDMETHODCALLTYPE GetFourCCCodes(LPDWORD, LPDWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetGDISurface(LPDIRECTDRAWSURFACE4*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE GetMonitorFrequency(LPDWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetScanLine(LPDWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetVerticalBlankStatus(WINBOOL*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE Initialize(GUID*) override { return kNoRealObject; }
    // There is nothing to put back, because SetDisplayMode never changes the desktop.
    HRESULT STDMETHODCALLTYPE RestoreDisplayMode() override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { return DD_OK; }
    // Keeps width, height and refresh rate and reports success for any values.
    HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refreshRate,
                                             DWORD flags) override;
    HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD, HANDLE) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetAvailableVidMem(LPDDSCAPS2, LPDWORD, LPDWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetSurfaceFromDC(HDC, LPDIRECTDRAWSURFACE4*) override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE RestoreAllSurfaces() override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetDeviceIdentifier(LPDDDEVICEIDENTIFIER, DWORD) override { return kNoRealObject; }

    // Returned by reference so that surfaces add and remove their textures in the one map of the
    // family.
    SurfaceTextureMap& TextureMap() { return textureMap_; }

    // Test seam: where display settings are read from (the desktop's by default).
    void SetDisplaySettingsReader(DisplaySettingsReader read) { readSettings_ = read; }

private:
    // The last mode asked for with SetDisplayMode; zero until the first call.
    DWORD requestedWidth_ = 0;
    DWORD requestedHeight_ = 0;
    DWORD requestedRefreshRate_ = 0;
    SurfaceTextureMap textureMap_;
    // Used by both EnumDisplayModes and GetDisplayMode, so replacing it changes the two together.
    DisplaySettingsReader readSettings_ = ReadSystemDisplaySettings;
};
