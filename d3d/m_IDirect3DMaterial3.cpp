/*
 * Stores a legacy material record and hands it back unchanged, or converted to Direct3D 9 form on
 * request. Nothing here touches a device: SetMaterial only replaces the stored copy, so a
 * conversion made earlier does not follow the change.
 */
#include "d3d/m_IDirect3DMaterial3.h"

#include <cstring>

m_IDirect3DMaterial3::m_IDirect3DMaterial3() : EmulatedObject<dx6::IDirect3DMaterial3>(nullptr)
{
    std::memset(&material_, 0, sizeof(material_));
}

HRESULT STDMETHODCALLTYPE m_IDirect3DMaterial3::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == dx6::IID_IDirect3DMaterial3 || riid == IID_IUnknown)
        return ReturnSelf(out);
    return Refuse(out);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DMaterial3::SetMaterial(dx6::D3DMATERIAL* data)
{
    if (!data)
        return E_INVALIDARG;
    // Copies the full structure whatever size the record states, so the caller must supply a
    // complete D3DMATERIAL.
    std::memcpy(&material_, data, sizeof(material_));
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DMaterial3::GetMaterial(dx6::D3DMATERIAL* data)
{
    if (!data)
        return E_INVALIDARG;
    std::memcpy(data, &material_, sizeof(material_));
    return D3D_OK;
}

// The handle carries no reference, so it is good only while this object lives.
HRESULT STDMETHODCALLTYPE m_IDirect3DMaterial3::GetHandle(dx6::IDirect3DDevice3*, dx6::D3DMATERIALHANDLE* handle)
{
    if (!handle)
        return E_INVALIDARG;
    *handle = static_cast<dx6::D3DMATERIALHANDLE>(reinterpret_cast<uintptr_t>(this));
    return D3D_OK;
}

D3DMATERIAL9 m_IDirect3DMaterial3::ToMaterial9() const
{
    auto colour = [](const dx6::D3DCOLORVALUE& c) {
        D3DCOLORVALUE out;
        out.r = c.r;
        out.g = c.g;
        out.b = c.b;
        out.a = c.a;
        return out;
    };
    // The legacy texture handle and ramp size are left behind, as D3DMATERIAL9 has no fields for
    // them.
    D3DMATERIAL9 m;
    m.Diffuse = colour(material_.diffuse);
    m.Ambient = colour(material_.ambient);
    m.Specular = colour(material_.specular);
    m.Emissive = colour(material_.emissive);
    m.Power = material_.power;
    return m;
}
