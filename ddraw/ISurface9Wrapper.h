// Where an emulated surface keeps its pixels: a Direct3D 9 object owned
// through the device context's resource table (so it survives resets), and
// the blits, fills and device contexts done on it.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <ddraw.h>

class ISurface9Wrapper {
public:
    virtual ~ISurface9Wrapper() {}
    virtual void GetSurface(IDirect3DSurface9** out) = 0; // reference added; null when none
    virtual HRESULT Blt(ISurface9Wrapper* source, const RECT* sourceRect, const RECT* destinationRect,
                        const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey) = 0;
    virtual HRESULT BltFast(ISurface9Wrapper* source, const RECT* sourceRect, LONG x, LONG y,
                            const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey) = 0;
    virtual HRESULT ColorFill(const RECT* rect, DWORD colour) = 0;
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
};

// Surface kinds, from the creation caps.
enum SurfaceKind : int {
    kSurfaceNone = 0,
    kSurfaceOffscreenPlain = 1,
    kSurfacePrimary = 2,
    kSurfaceTexture = 3,
    kSurfaceOverlay = 4,
    kSurfaceBackBuffer = 5,
    kSurfaceZBuffer = 6,
};
