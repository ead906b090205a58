/*
 * Answers requests for the two Direct3D interfaces of a DirectDraw family, both for the DirectDraw
 * side, through the callback registered here, and for the Direct3D object and its device when they
 * look each other up.
 */
#include "d3d/Direct3DFamily.h"

#include "d3d/m_IDirect3D3.h"
#include "d3d/m_IDirect3DDevice3.h"
#include "d3d/m_IDirect3DTexture2.h"

HRESULT QueryDirect3DMember(const std::shared_ptr<WrapperLookupTable>& family, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (family) {
        if (riid == dx6::IID_IDirect3D3)
            return family->HandOut<m_IDirect3D3, dx6::IDirect3D3>(riid, out);
        if (riid == dx6::IID_IDirect3DDevice3)
            return family->HandOut<m_IDirect3DDevice3, dx6::IDirect3DDevice3>(riid, out);
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

void RegisterDirect3D6WithDirectDraw()
{
    const dx6::D3DDEVICEDESC description = BuildDeviceDescriptionTemplate();
    Direct3DMembers members = {};
    members.queryMember = &QueryDirect3DMember;
    members.createSurfaceTexture = &CreateSurfaceTexture;
    members.surfaceTexture9 = &GetSurfaceTexture9;
    // Points at a local, so these bytes are valid only until this function returns.
    members.deviceDescription = reinterpret_cast<const uint8_t*>(&description);
    RegisterDirect3DMembers(members);
}
