// A legacy material: an 80-byte record that reaches Direct3D 9 only when the
// device selects it by handle (the handle is this object's address).
#pragma once

#include "d3d/Direct3D6.h"
#include "ddraw/Direct3DSupport.h"

class m_IDirect3DMaterial3 final : public EmulatedObject<dx6::IDirect3DMaterial3> {
public:
    m_IDirect3DMaterial3();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(dx6::D3DMATERIAL* data) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(dx6::D3DMATERIAL* data) override;
    HRESULT STDMETHODCALLTYPE GetHandle(dx6::IDirect3DDevice3* device, dx6::D3DMATERIALHANDLE* handle) override;

    const dx6::D3DMATERIAL& Material() const { return material_; }
    static m_IDirect3DMaterial3* FromHandle(dx6::D3DMATERIALHANDLE handle)
    {
        return reinterpret_cast<m_IDirect3DMaterial3*>(static_cast<uintptr_t>(handle));
    }
    // The Direct3D 9 form: the colours and power, field for field.
    D3DMATERIAL9 ToMaterial9() const;

private:
    dx6::D3DMATERIAL material_;
};
