/*
 * Backs a DirectDraw surface with a Direct3D 9 texture created through the device context, and
 * copies texels between two such textures. The constructor may end without a texture, and the
 * object still exists then, so users of texture_ must allow for null. The two free functions at
 * the end let DirectDraw code create the object and fetch its texture through plain pointers.
 */
#include "d3d/m_IDirect3DTexture2.h"

#include "d3d/DeviceContextLink.h"
#include "d3d/StateTranslation.h"

#include <cstring>
#include <new>

namespace {

// Both flags are required: a top-level mipmap surface has only the first and still gets a texture.
bool IsMipSubLevel(const DDSURFACEDESC2& d)
{
    return (d.ddsCaps.dwCaps & DDSCAPS_MIPMAP) && (d.ddsCaps.dwCaps2 & DDSCAPS2_MIPMAPSUBLEVEL);
}

} // namespace

m_IDirect3DTexture2::m_IDirect3DTexture2(IDirectDrawSurface4* owner, const DDSURFACEDESC2& description)
    : EmulatedObject<dx6::IDirect3DTexture2>(nullptr), owner_(owner),
      context_(ComPtr<PluginSDK::ID3D9Context>::Adopt(AcquireDeviceContext())), width_(description.dwWidth),
      height_(description.dwHeight)
{
    if (!context_ || width_ == 0 || height_ == 0 || IsMipSubLevel(description))
        return;
    // Direct3D 9 reads a level count of 0 as a request for the full chain, so a mipmap surface
    // with no stated count stays at 1; a count of 4 gives 4 levels.
    UINT levels = 1;
    if ((description.ddsCaps.dwCaps & DDSCAPS_MIPMAP) && description.dwMipMapCount != 0)
        levels = description.dwMipMapCount;
    resourceId_ = context_->CreateTexture(width_, height_, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    if (resourceId_ == 0)
        return;
    ComPtr<IUnknown> object;
    char typeName[32];
    context_->GetResource(resourceId_, object.Receive(), typeName, sizeof(typeName));
    if (!object)
        return;
    // Borrowed: the resource table keeps it alive.
    ComPtr<IDirect3DTexture9> texture;
    if (SUCCEEDED(object->QueryInterface(IID_IDirect3DTexture9, texture.ReceiveVoid())))
        texture_ = texture.Get();
}

m_IDirect3DTexture2::~m_IDirect3DTexture2()
{
    // The resource id belongs to this context, so it is released while the context is still held.
    if (context_ && resourceId_)
        context_->ReleaseResource(resourceId_);
    context_ = nullptr;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DTexture2::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == dx6::IID_IDirect3DTexture2 || riid == IID_IUnknown)
        return ReturnSelf(out);
    return Refuse(out);
}

ComPtr<IDirect3DTexture9> m_IDirect3DTexture2::AcquireTexture9() const
{
    return ComPtr<IDirect3DTexture9>(texture_);
}

ComPtr<IDirectDrawSurface4> m_IDirect3DTexture2::AcquireOwner() const
{
    return ComPtr<IDirectDrawSurface4>(owner_);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DTexture2::Load(dx6::IDirect3DTexture2* sourceInterface)
{
    if (!sourceInterface)
        return E_INVALIDARG;
    // The cast is unchecked: the source must be one of this class's own objects.
    const m_IDirect3DTexture2* source = static_cast<m_IDirect3DTexture2*>(sourceInterface);
    // The copy covers this texture; a smaller source would be read past its end.
    if (source->width_ < width_ || source->height_ < height_)
        return E_INVALIDARG;
    if (!texture_ || !source->texture_)
        return D3D_OK;

    DDCOLORKEY key = {0, 0};
    // A surface without a source colour key makes GetColorKey fail, and the texels are then loaded
    // unkeyed.
    const bool keyed = owner_ && SUCCEEDED(owner_->GetColorKey(DDCKEY_SRCBLT, &key));

    D3DLOCKED_RECT target;
    if (FAILED(texture_->LockRect(0, &target, nullptr, 0)))
        return D3D_OK;
    D3DLOCKED_RECT from;
    // The target is already locked here, so a failed source lock must undo it before leaving. Only
    // level 0 is locked and filled.
    if (FAILED(source->texture_->LockRect(0, &from, nullptr, D3DLOCK_READONLY))) {
        texture_->UnlockRect(0);
        return D3D_OK;
    }
    d3d6::LoadTexels(static_cast<const uint8_t*>(from.pBits), static_cast<uint32_t>(from.Pitch),
                     static_cast<uint8_t*>(target.pBits), static_cast<uint32_t>(target.Pitch), width_, height_, keyed,
                     key.dwColorSpaceLowValue);
    source->texture_->UnlockRect(0);
    texture_->UnlockRect(0);
    return D3D_OK;
}

IUnknown* CreateSurfaceTexture(IDirectDrawSurface4* owner, const DDSURFACEDESC2& description)
{
    m_IDirect3DTexture2* texture = new (std::nothrow) m_IDirect3DTexture2(owner, description);
    // A failed allocation passes through as null, which GetSurfaceTexture9 accepts.
    return static_cast<dx6::IDirect3DTexture2*>(texture);
}

// The argument must come from CreateSurfaceTexture, since the casts retrace its conversion in
// reverse. The result is null when the object has no texture.
IDirect3DTexture9* GetSurfaceTexture9(IUnknown* texture)
{
    if (!texture)
        return nullptr;
    // The caller takes the reference (a plain pointer crosses to DirectDraw).
    return static_cast<m_IDirect3DTexture2*>(static_cast<dx6::IDirect3DTexture2*>(texture))->AcquireTexture9().Detach();
}
