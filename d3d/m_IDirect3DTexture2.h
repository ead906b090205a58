// The Direct3D 6 face of a texture surface: a managed 32-bit Direct3D 9
// texture from the device context's resource table, whatever the surface's
// own pixel format.
#pragma once

#include "d3d/Direct3D6.h"
#include "ddraw/Direct3DSupport.h"
#include "framework/ComPtr.h"
#include "sdk/ID3D9Context.h"

class m_IDirect3DTexture2 final : public EmulatedObject<dx6::IDirect3DTexture2> {
public:
    m_IDirect3DTexture2(IDirectDrawSurface4* owner, const DDSURFACEDESC2& description);
    ~m_IDirect3DTexture2() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE GetHandle(dx6::IDirect3DDevice2*, dx6::D3DTEXTUREHANDLE* handle) override
    {
        if (handle)
            *handle = 0;
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE PaletteChanged(DWORD, DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE Load(dx6::IDirect3DTexture2* source) override;

    // Null when the surface has no Direct3D 9 texture.
    ComPtr<IDirect3DTexture9> AcquireTexture9() const;
    ComPtr<IDirectDrawSurface4> AcquireOwner() const;
    int32_t ResourceId() const { return resourceId_; }

private:
    IDirectDrawSurface4* owner_; // not counted: the surface owns this object
    int32_t resourceId_ = 0;
    ComPtr<PluginSDK::ID3D9Context> context_;
    IDirect3DTexture9* texture_ = nullptr; // not counted: the resource table owns it
    DWORD width_ = 0;
    DWORD height_ = 0;
};

// The texture object of a new texture surface and its Direct3D 9 texture, as
// the DirectDraw surfaces reach them (Direct3DMembers).
IUnknown* CreateSurfaceTexture(IDirectDrawSurface4* owner, const DDSURFACEDESC2& description);
IDirect3DTexture9* GetSurfaceTexture9(IUnknown* texture);
