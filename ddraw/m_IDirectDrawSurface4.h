// The emulated DirectDraw surface. It keeps the caller's description, decides
// what kind of surface it is and leaves the pixels to its Direct3D 9 backing.
// A blit onto the primary ends the frame with a present.
#pragma once

#include "ddraw/EmulatedObject.h"
#include "ddraw/ISurface9Wrapper.h"
#include "framework/ComPtr.h"

#include <memory>

class D3D9Context;
class m_IDirectDraw4;
class m_IDirectDrawClipper;

// Methods with an inline body return kNoRealObject and touch neither their arguments nor the
// surface, so an out-parameter passed to one keeps whatever the caller had in it. Only the methods
// declared without a body here can change the state below.
class m_IDirectDrawSurface4 final : public EmulatedObject<IDirectDrawSurface4> {
public:
    m_IDirectDrawSurface4(const DDSURFACEDESC2& description, std::shared_ptr<WrapperLookupTable> family,
                          m_IDirectDrawSurface4* parent);
    // Defined out of line because destroying clipper_ calls Release on m_IDirectDrawClipper, which
    // is only forward-declared here. The definition has to sit where that type is complete.
    ~m_IDirectDrawSurface4() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE AddAttachedSurface(LPDIRECTDRAWSURFACE4 surface) override;
    HRESULT STDMETHODCALLTYPE AddOverlayDirtyRect(LPRECT) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE Blt(LPRECT destinationRect, LPDIRECTDRAWSURFACE4 source, LPRECT sourceRect, DWORD flags,
                                  LPDDBLTFX effects) override;
    HRESULT STDMETHODCALLTYPE BltBatch(LPDDBLTBATCH, DWORD, DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE4 source, LPRECT sourceRect,
                                      DWORD flags) override;
    HRESULT STDMETHODCALLTYPE DeleteAttachedSurface(DWORD, LPDIRECTDRAWSURFACE4) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE EnumAttachedSurfaces(LPVOID, LPDDENUMSURFACESCALLBACK2) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE EnumOverlayZOrders(DWORD, LPVOID, LPDDENUMSURFACESCALLBACK2) override
    {
        return kNoRealObject;
    }
    // No frame comes from a flip: the call neither reaches Present nor exchanges any buffers.
    HRESULT STDMETHODCALLTYPE Flip(LPDIRECTDRAWSURFACE4, DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetAttachedSurface(LPDDSCAPS2 caps, LPDIRECTDRAWSURFACE4* out) override;
    HRESULT STDMETHODCALLTYPE GetBltStatus(DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDDSCAPS2) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetClipper(LPDIRECTDRAWCLIPPER* out) override;
    HRESULT STDMETHODCALLTYPE GetColorKey(DWORD which, LPDDCOLORKEY key) override;
    HRESULT STDMETHODCALLTYPE GetDC(HDC* dc) override;
    HRESULT STDMETHODCALLTYPE GetFlipStatus(DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetOverlayPosition(LPLONG, LPLONG) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetPalette(LPDIRECTDRAWPALETTE* out) override;
    HRESULT STDMETHODCALLTYPE GetPixelFormat(LPDDPIXELFORMAT) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC2 out) override;
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTDRAW, LPDDSURFACEDESC2) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE IsLost() override;
    HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC2 out, DWORD flags, HANDLE) override;
    HRESULT STDMETHODCALLTYPE ReleaseDC(HDC dc) override;
    HRESULT STDMETHODCALLTYPE Restore() override;
    HRESULT STDMETHODCALLTYPE SetClipper(LPDIRECTDRAWCLIPPER clipper) override;
    HRESULT STDMETHODCALLTYPE SetColorKey(DWORD which, LPDDCOLORKEY key) override;
    HRESULT STDMETHODCALLTYPE SetOverlayPosition(LONG, LONG) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE SetPalette(LPDIRECTDRAWPALETTE) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE Unlock(LPRECT) override;
    HRESULT STDMETHODCALLTYPE UpdateOverlay(LPRECT, LPDIRECTDRAWSURFACE4, LPRECT, DWORD, LPDDOVERLAYFX) override
    {
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE UpdateOverlayDisplay(DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE UpdateOverlayZOrder(DWORD, LPDIRECTDRAWSURFACE4) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetDDInterface(LPVOID* out) override;
    HRESULT STDMETHODCALLTYPE PageLock(DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE PageUnlock(DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE SetSurfaceDesc(LPDDSURFACEDESC2, DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, LPVOID, DWORD, DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, LPVOID, LPDWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetUniquenessValue(LPDWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE ChangeUniquenessValue() override { return kNoRealObject; }

    // The surface keeps ownership. The pointer is null while there is no backing and must not be
    // deleted or kept beyond the surface's life.
    ISurface9Wrapper* Backing() const { return backing_.get(); }
    // Returns a reference to the member, not a snapshot: later changes to the description show
    // through it, and it dies with the surface. Copy it to keep it.
    const DDSURFACEDESC2& Description() const { return description_; }
    bool IsLocked() const { return locked_; }

    // Static, so a kind can be worked out from capability bits alone, before any surface exists.
    static int KindFromCaps(DWORD caps);

private:
    void Build();
    void BuildTexture();
    m_IDirectDraw4* FamilyDirectDraw4() const;
    // The result is a ComPtr, so the caller holds a reference for as long as it keeps the result
    // and must not release it by hand.
    ComPtr<IDirect3DTexture9> TextureLevel(UINT* level) const;
    // Ownership of the new backing passes to the caller; a result that is not stored is destroyed
    // at once.
    std::unique_ptr<ISurface9Wrapper> MakeColourBacking(int kind, UINT width, UINT height);
    RECT WholeRect() const;
    ComPtr<IDirect3DSurface9> BackingSurface();
    HRESULT Present(const RECT& rect);
    void AllowDeferredDrawing();

    // Held by value, so the caller's structure may change or go away after construction.
    DDSURFACEDESC2 description_;
    int kind_ = kSurfaceNone;
    // Sole owner of the backing. Members are destroyed in reverse order, so the attached surface,
    // the texture and the clipper are released before the backing goes.
    std::unique_ptr<ISurface9Wrapper> backing_;
    // A counted reference keeps the clipper alive even if the application releases its own first.
    ComPtr<m_IDirectDrawClipper> clipper_;
    ComPtr<IUnknown> textureInterface_; // the Direct3D 6 texture of a texture surface
    // A plain pointer that keeps nothing alive. If it were counted while the parent held this
    // surface in attached_, the two would keep each other alive for ever. It has no default value,
    // so the constructor must set it.
    m_IDirectDrawSurface4* parent_;
    ComPtr<m_IDirectDrawSurface4> attached_;
    // Not owned, and null until assigned, so code that uses it has to allow for null.
    D3D9Context* context_ = nullptr;
    // A flag and not a counter: it cannot tell one lock from several nested ones.
    bool locked_ = false;
};
