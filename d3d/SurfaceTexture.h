// What a DirectDraw texture surface needs from the Direct3D 6 emulation,
// without the legacy Direct3D headers: its texture object, made with the
// surface, and that object's Direct3D 9 texture.
#pragma once

#include <windows.h>
#include <ddraw.h>

class m_IDirectDrawSurface4;
struct IDirect3DTexture9;

// A new texture object for `owner` (count 1, the surface holds it), or null.
// A mip-map sub-level or an empty size gets one without a Direct3D 9 texture.
IUnknown* CreateSurfaceTexture(m_IDirectDrawSurface4* owner, const DDSURFACEDESC2& description);
// The object's Direct3D 9 texture with a reference added, or null.
IDirect3DTexture9* GetSurfaceTexture9(IUnknown* texture);
