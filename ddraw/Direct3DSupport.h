// What the Direct3D 6 emulation, which sits on top of DirectDraw, uses of
// it, and how it makes itself known to DirectDraw. DirectDraw knows nothing
// of Direct3D 6 beyond what is registered here: its objects hand out the
// Direct3D 6 members of their family and give texture surfaces their texture
// object through the registered functions. Start-up registers them once.
#pragma once

#include "ddraw/EmulatedObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct IDirect3DSurface9;
struct IDirect3DTexture9;

// The size of a Direct3D 6 device description (D3DDEVICEDESC).
constexpr size_t kDeviceDescriptionSize = 252;

struct Direct3DMembers {
    // A family member asked for an identifier that is not DirectDraw's
    // (IDirect3D3, IDirect3DDevice3): S_OK with the member (reference added,
    // or a new one at count 1), or E_NOINTERFACE with a null out-parameter.
    HRESULT (*queryMember)(const std::shared_ptr<WrapperLookupTable>& family, REFIID riid, void** out);
    // A new texture object for a texture surface (count 1, the surface holds
    // it), or null. A mip-map sub-level or an empty size gets one without a
    // Direct3D 9 texture. The surface's QueryInterface asks it first.
    IUnknown* (*createSurfaceTexture)(IDirectDrawSurface4* owner, const DDSURFACEDESC2& description);
    // The texture object's Direct3D 9 texture with a reference added, or null.
    IDirect3DTexture9* (*surfaceTexture9)(IUnknown* texture);
    // kDeviceDescriptionSize bytes every new DirectDraw object copies; read
    // during the registration only.
    const uint8_t* deviceDescription;
};

// Replaces what was registered before. Until a registration, DirectDraw
// objects answer no Direct3D identifier and texture surfaces have no texture
// object.
void RegisterDirect3DMembers(const Direct3DMembers& members);
const Direct3DMembers& RegisteredDirect3DMembers();

// Copies the device description the family's IDirectDraw object took at its
// creation; false when the family has none.
bool CopyFamilyDeviceDescription(const std::shared_ptr<WrapperLookupTable>& family, void* out);

// The texture surface of the family whose Direct3D 9 texture this is, or
// null; not counted (the surface lives while its texture is mapped).
IDirectDrawSurface4* FindTextureSurface(const std::shared_ptr<WrapperLookupTable>& family, IDirect3DTexture9* texture);

// The Direct3D 9 surface an emulated surface draws to as a render target,
// reference added; null for a null surface or one without backing.
IDirect3DSurface9* AcquireRenderTargetSurface(IDirectDrawSurface4* surface);
