/*
 * Implements the legacy viewport as stored state plus one direct device call. SetViewport2 keeps a
 * rectangle in Direct3D 9 form and GetViewport2 reads it back, neither touching the device.
 * AddLight and DeleteLight put lights into the slots and take them out, telling each light as they
 * do. Clear2 alone reaches the drawing device, and it does not use the stored rectangle.
 */
#include "d3d/m_IDirect3DViewport3.h"

#include "d3d/DeviceContextLink.h"
#include "d3d/m_IDirect3DLight.h"

#include <new>

m_IDirect3DViewport3::m_IDirect3DViewport3(std::shared_ptr<WrapperLookupTable> family)
    : EmulatedObject<dx6::IDirect3DViewport3>(std::move(family))
{}

m_IDirect3DViewport3::~m_IDirect3DViewport3()
{
    // The lights stay as they are on the device; only the references go.
    for (ComPtr<m_IDirect3DLight>& light : lights_)
        light = nullptr;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DViewport3::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == dx6::IID_IDirect3DViewport3 || riid == IID_IUnknown)
        return ReturnSelf(out);
    return Refuse(out);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DViewport3::AddLight(dx6::IDirect3DLight* light)
{
    if (!light)
        return E_INVALIDARG;
    // The lowest empty slot wins: with 0, 1 and 2 taken and 1 then deleted, the next light gets 1.
    for (int slot = 0; slot < kLightSlots; ++slot) {
        if (lights_[slot])
            continue;
        m_IDirect3DLight* emulated = static_cast<m_IDirect3DLight*>(light);
        lights_[slot] = ComPtr<m_IDirect3DLight>(emulated);
        emulated->Attach(slot);
        return D3D_OK;
    }
    return D3D_OK; // all slots taken: the light stays unattached
}

HRESULT STDMETHODCALLTYPE m_IDirect3DViewport3::DeleteLight(dx6::IDirect3DLight* light)
{
    if (!light)
        return E_INVALIDARG;
    m_IDirect3DLight* emulated = static_cast<m_IDirect3DLight*>(light);
    // The loop does not stop at a match: AddLight accepts the same light twice, and both slots
    // must let go of it.
    for (ComPtr<m_IDirect3DLight>& slot : lights_) {
        if (slot != emulated)
            continue;
        // Detached before the release that may destroy it.
        emulated->Detach();
        slot = nullptr;
    }
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DViewport3::GetViewport2(dx6::D3DVIEWPORT2* data)
{
    // Fails until SetViewport2 has stored a rectangle, and again once it has been passed null.
    if (!rectangle_ || !data)
        return E_INVALIDARG;
    data->dwSize = sizeof(dx6::D3DVIEWPORT2);
    data->dwX = rectangle_->X;
    data->dwY = rectangle_->Y;
    data->dwWidth = rectangle_->Width;
    data->dwHeight = rectangle_->Height;
    // D3DVIEWPORT9 has no clip volume, so whatever clip values the game set read back as 0.
    data->dvClipX = 0.0f;
    data->dvClipY = 0.0f;
    data->dvClipWidth = 0.0f;
    data->dvClipHeight = 0.0f;
    data->dvMinZ = rectangle_->MinZ;
    data->dvMaxZ = rectangle_->MaxZ;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DViewport3::SetViewport2(dx6::D3DVIEWPORT2* data)
{
    if (!data) {
        rectangle_.reset();
        return D3D_OK;
    }
    // Later calls overwrite the same allocation, so a pointer from Rectangle() stays good until a
    // null call frees it.
    if (!rectangle_) {
        rectangle_.reset(new (std::nothrow) D3DVIEWPORT9());
        if (!rectangle_)
            return E_OUTOFMEMORY;
    }
    rectangle_->X = data->dwX;
    rectangle_->Y = data->dwY;
    rectangle_->Width = data->dwWidth;
    rectangle_->Height = data->dwHeight;
    rectangle_->MinZ = data->dvMinZ;
    rectangle_->MaxZ = data->dvMaxZ;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DViewport3::Clear2(DWORD count, dx6::D3DRECT* rects, DWORD flags, DWORD colour,
                                                       dx6::D3DVALUE z, DWORD stencil)
{
    // The legacy rectangles and clear flags have Direct3D 9's layout and
    // values. A lost device is not cleared: the reset clears it anyway.
    if (ComPtr<IDirect3DDevice9> device = ComPtr<IDirect3DDevice9>::Adopt(AcquireDrawingDevice())) {
        // A clear of depth or stencil alone is not noted as drawing on the target.
        if (flags & D3DCLEAR_TARGET)
            NoteDrawingOnBoundTarget(device.Get());
        device->Clear(count, reinterpret_cast<const D3DRECT*>(rects), flags, colour, z, stencil);
    }
    return D3D_OK;
}
