// A legacy viewport: its rectangle (kept until the device makes it current),
// clearing, and eight light slots whose numbers are Direct3D 9 light indices.
#pragma once

#include "d3d/Direct3D6.h"
#include "ddraw/Direct3DSupport.h"
#include "framework/ComPtr.h"

#include <memory>

// A forward declaration is enough here: the constructor and destructor, which need the full type
// to release lights_, are defined in the .cpp.
class m_IDirect3DLight;

class m_IDirect3DViewport3 final : public EmulatedObject<dx6::IDirect3DViewport3> {
public:
    static constexpr int kLightSlots = 8;

    explicit m_IDirect3DViewport3(std::shared_ptr<WrapperLookupTable> family);
    ~m_IDirect3DViewport3() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // Calls answered with kNoRealObject change nothing in the viewport; GetViewport, for one,
    // leaves the caller's structure unwritten.
    HRESULT STDMETHODCALLTYPE Initialize(dx6::IDirect3D*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetViewport(dx6::D3DVIEWPORT*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE SetViewport(dx6::D3DVIEWPORT*) override { return kNoRealObject; }
    // No vertex is transformed; the output is zeroed so that a caller ignoring the result still
    // reads a defined value.
    HRESULT STDMETHODCALLTYPE TransformVertices(DWORD, dx6::D3DTRANSFORMDATA*, DWORD, DWORD* offscreen) override
    {
        if (offscreen)
            *offscreen = 0;
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE LightElements(DWORD, dx6::D3DLIGHTDATA*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE SetBackground(dx6::D3DMATERIALHANDLE) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetBackground(dx6::D3DMATERIALHANDLE*, WINBOOL*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE SetBackgroundDepth(IDirectDrawSurface*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetBackgroundDepth(IDirectDrawSurface** surface, WINBOOL*) override
    {
        if (surface)
            *surface = nullptr;
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE Clear(DWORD, dx6::D3DRECT*, DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE AddLight(dx6::IDirect3DLight* light) override;
    HRESULT STDMETHODCALLTYPE DeleteLight(dx6::IDirect3DLight* light) override;
    // Gives null even when slots are filled, so a walk over the lights ends at its first step.
    HRESULT STDMETHODCALLTYPE NextLight(dx6::IDirect3DLight*, dx6::IDirect3DLight** light, DWORD) override
    {
        if (light)
            *light = nullptr;
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE GetViewport2(dx6::D3DVIEWPORT2* data) override;
    HRESULT STDMETHODCALLTYPE SetViewport2(dx6::D3DVIEWPORT2* data) override;
    HRESULT STDMETHODCALLTYPE SetBackgroundDepth2(IDirectDrawSurface4*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetBackgroundDepth2(IDirectDrawSurface4** surface, WINBOOL*) override
    {
        if (surface)
            *surface = nullptr;
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE Clear2(DWORD count, dx6::D3DRECT* rects, DWORD flags, DWORD colour, dx6::D3DVALUE z,
                                     DWORD stencil) override;

    // The rectangle in Direct3D 9 form, or null before SetViewport2.
    const D3DVIEWPORT9* Rectangle() const { return rectangle_.get(); }
    // The slot must be 0 to 7, as no range check is made. Null means an empty slot; the pointer is
    // not counted, so it lasts only while something else holds the light.
    m_IDirect3DLight* LightInSlot(int slot) const { return lights_[slot].Get(); }

private:
    // Null doubles as the mark that no rectangle is set; there is no separate flag.
    std::unique_ptr<D3DVIEWPORT9> rectangle_;
    // Slots are not compacted on deletion, because a light was given its number through Attach:
    // emptying slot 0 leaves the light in slot 1 where it is.
    ComPtr<m_IDirect3DLight> lights_[kLightSlots];
};
