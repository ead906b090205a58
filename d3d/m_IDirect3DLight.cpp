/*
 * Converts legacy light records to Direct3D 9 lights and sends them to the active device while the
 * object holds a slot. SetLight converts and stores the record, then applies it at once if index_
 * is not negative; Attach sets the slot and applies what is stored. The device is looked up afresh
 * for each write, so without one the light stays stored until the next SetLight or Attach.
 */
#include "d3d/m_IDirect3DLight.h"

#include "d3d/DeviceContextLink.h"
#include "framework/ComPtr.h"

#include <cstring>

namespace {

// Both headers share one D3DVECTOR: positions and directions copy as they are.
constexpr DWORD kLight2Size = sizeof(dx6::D3DLIGHT2);

} // namespace

m_IDirect3DLight::m_IDirect3DLight() : EmulatedObject<dx6::IDirect3DLight>(nullptr)
{
    // Attach may come before the first SetLight and would pass this record to the device, so it
    // must not hold indeterminate bytes.
    std::memset(&light_, 0, sizeof(light_));
}

HRESULT STDMETHODCALLTYPE m_IDirect3DLight::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == dx6::IID_IDirect3DLight || riid == IID_IUnknown)
        return ReturnSelf(out);
    return Refuse(out);
}

D3DLIGHT9 m_IDirect3DLight::Convert(const dx6::D3DLIGHT2& legacy, bool* enabled)
{
    D3DLIGHT9 l;
    std::memset(&l, 0, sizeof(l));
    l.Type = static_cast<D3DLIGHTTYPE>(legacy.dltType);
    // The legacy record has a single colour where Direct3D 9 wants three, so diffuse, specular and
    // ambient all receive it.
    D3DCOLORVALUE colour;
    colour.r = legacy.dcvColor.r;
    colour.g = legacy.dcvColor.g;
    colour.b = legacy.dcvColor.b;
    colour.a = legacy.dcvColor.a;
    l.Diffuse = colour;
    l.Specular = colour;
    l.Ambient = colour;
    l.Position = legacy.dvPosition;
    l.Direction = legacy.dvDirection;
    l.Range = legacy.dvRange;
    l.Falloff = legacy.dvFalloff;
    l.Attenuation0 = legacy.dvAttenuation0;
    l.Attenuation1 = legacy.dvAttenuation1;
    l.Attenuation2 = legacy.dvAttenuation2;
    l.Theta = legacy.dvTheta;
    l.Phi = legacy.dvPhi;
    *enabled = true;
    if (legacy.dwSize == kLight2Size) {
        // Only the newer record carries flags; the older one is always on.
        *enabled = (legacy.dwFlags & D3DLIGHT_ACTIVE) != 0;
        // This must follow the shared colour assignment, which would otherwise restore the
        // specular part. With ACTIVE and NO_SPECULAR both set, the light is on with black
        // specular; with no flags it is off.
        if (legacy.dwFlags & D3DLIGHT_NO_SPECULAR)
            std::memset(&l.Specular, 0, sizeof(l.Specular));
    }
    return l;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DLight::SetLight(dx6::D3DLIGHT* data)
{
    if (!data)
        return E_INVALIDARG;
    // The older record has no flags field: read it only when the size says so.
    dx6::D3DLIGHT2 legacy;
    std::memset(&legacy, 0, sizeof(legacy));
    // A dwSize other than that of D3DLIGHT2 is taken as the older record. The size is copied
    // along, so Convert reaches the same decision.
    const size_t bytes = data->dwSize == kLight2Size ? sizeof(dx6::D3DLIGHT2) : sizeof(dx6::D3DLIGHT);
    std::memcpy(&legacy, data, bytes);
    light_ = Convert(legacy, &enabled_);
    if (index_ >= 0)
        Apply();
    return D3D_OK;
}

void m_IDirect3DLight::Apply()
{
    ComPtr<IDirect3DDevice9> device = ComPtr<IDirect3DDevice9>::Adopt(AcquireActiveDevice());
    if (!device)
        return;
    device->SetLight(static_cast<DWORD>(index_), &light_);
    device->LightEnable(static_cast<DWORD>(index_), enabled_ ? TRUE : FALSE);
}

void m_IDirect3DLight::Attach(int index)
{
    // Set before Apply, which uses index_ as the Direct3D 9 light number.
    index_ = index;
    Apply();
}

void m_IDirect3DLight::Detach()
{
    // This also clears the stored flag, so a later Attach leaves the light off until SetLight runs
    // again.
    enabled_ = false;
    ComPtr<IDirect3DDevice9> device = ComPtr<IDirect3DDevice9>::Adopt(AcquireActiveDevice());
    if (device && index_ >= 0)
        device->LightEnable(static_cast<DWORD>(index_), FALSE);
    // Reset last, because the disable above still needs the old slot number.
    index_ = -1;
}
