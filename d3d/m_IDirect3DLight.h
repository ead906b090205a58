// A legacy light, kept in Direct3D 9 form. It drives a Direct3D 9 light
// only while it sits in a viewport's slot; the slot number is its index.
#pragma once

#include "d3d/Direct3D6.h"
#include "ddraw/Direct3DSupport.h"

class m_IDirect3DLight final : public EmulatedObject<dx6::IDirect3DLight> {
public:
    m_IDirect3DLight();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE Initialize(dx6::IDirect3D*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE SetLight(dx6::D3DLIGHT* data) override;
    HRESULT STDMETHODCALLTYPE GetLight(dx6::D3DLIGHT*) override { return kNoRealObject; }

    // Viewport slots: attach applies the stored light at `index`; detach
    // switches it off there and leaves it unattached.
    void Attach(int index);
    void Detach();

    bool Enabled() const { return enabled_; }
    const D3DLIGHT9& Light9() const { return light_; }

    // The Direct3D 9 record a legacy record becomes, and whether it is on.
    static D3DLIGHT9 Convert(const dx6::D3DLIGHT2& legacy, bool* enabled);

private:
    void Apply();

    D3DLIGHT9 light_;
    int index_ = -1;
    bool enabled_ = false;
};
