// The Direct3D object of a DirectDraw family: device enumeration with the
// fixed device description, the one emulated device, viewports, materials,
// lights and the depth formats.
#pragma once

#include "d3d/Direct3D6.h"
#include "ddraw/Direct3DSupport.h"

class m_IDirect3D3 final : public FamilyMember<dx6::IDirect3D3, &dx6::IID_IDirect3D3> {
public:
    m_IDirect3D3(IUnknown* real, std::shared_ptr<WrapperLookupTable> family);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE EnumDevices(dx6::LPD3DENUMDEVICESCALLBACK callback, void* context) override;
    HRESULT STDMETHODCALLTYPE CreateLight(dx6::IDirect3DLight** light, IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE CreateMaterial(dx6::IDirect3DMaterial3** material, IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE CreateViewport(dx6::IDirect3DViewport3** viewport, IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE FindDevice(dx6::D3DFINDDEVICESEARCH*, dx6::D3DFINDDEVICERESULT*) override
    {
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(REFCLSID deviceGuid, IDirectDrawSurface4* target,
                                           dx6::IDirect3DDevice3** device, IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(dx6::D3DVERTEXBUFFERDESC*, dx6::IDirect3DVertexBuffer** buffer, DWORD,
                                                 IUnknown*) override
    {
        if (buffer)
            *buffer = nullptr;
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE EnumZBufferFormats(REFCLSID deviceGuid, dx6::LPD3DENUMPIXELFORMATSCALLBACK callback,
                                                 void* context) override;
    HRESULT STDMETHODCALLTYPE EvictManagedTextures() override;
};

// The family's device description (from its IDirectDraw object) copied into
// `out`; false when the family has none.
bool ReadFamilyDeviceDescription(const std::shared_ptr<WrapperLookupTable>& family, dx6::D3DDEVICEDESC* out);
// The program-wide description every new IDirectDraw object copies.
dx6::D3DDEVICEDESC BuildDeviceDescriptionTemplate();
