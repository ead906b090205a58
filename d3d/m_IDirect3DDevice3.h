// The emulated Direct3D 6 device: every call is translated, value by value,
// onto the device context's active Direct3D 9 device. Besides Direct3D 9's
// own state it keeps only the colour-key and material-set flags, the render
// target and the viewport list.
#pragma once

#include "d3d/Direct3D6.h"
#include "ddraw/Direct3DSupport.h"
#include "framework/ComPtr.h"
#include "sdk/ID3D9Context.h"

#include <vector>

// The work sits in the methods defined out of line; those answered inline with kNoRealObject
// ignore their input, apart from ValidateDevice, and change nothing in this object. Legacy enums
// and structures carry the dx6:: prefix, while the same name without it, such as
// D3DRENDERSTATETYPE, is the Direct3D 9 one. A cast between the two only silences the compiler:
// the value still has to be translated before it reaches device_.
class m_IDirect3DDevice3 final : public FamilyMember<dx6::IDirect3DDevice3, &dx6::IID_IDirect3DDevice3> {
public:
    m_IDirect3DDevice3(IUnknown* real, std::shared_ptr<WrapperLookupTable> family);
    ~m_IDirect3DDevice3() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE GetCaps(dx6::D3DDEVICEDESC* hardware, dx6::D3DDEVICEDESC* software) override;
    HRESULT STDMETHODCALLTYPE GetStats(dx6::D3DSTATS*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE AddViewport(dx6::IDirect3DViewport3* viewport) override;
    HRESULT STDMETHODCALLTYPE DeleteViewport(dx6::IDirect3DViewport3* viewport) override;
    HRESULT STDMETHODCALLTYPE NextViewport(dx6::IDirect3DViewport3*, dx6::IDirect3DViewport3**, DWORD) override
    {
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumTextureFormats(dx6::LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(dx6::IDirect3D3** d3d) override;
    HRESULT STDMETHODCALLTYPE SetCurrentViewport(dx6::IDirect3DViewport3* viewport) override;
    HRESULT STDMETHODCALLTYPE GetCurrentViewport(dx6::IDirect3DViewport3**) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE SetRenderTarget(IDirectDrawSurface4* surface, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(IDirectDrawSurface4** surface) override;
    // Begin, BeginIndexed, Vertex, Index and End are all turned down alike, so no half-built
    // vertex sequence is ever held between calls.
    HRESULT STDMETHODCALLTYPE Begin(dx6::D3DPRIMITIVETYPE, DWORD, DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE BeginIndexed(dx6::D3DPRIMITIVETYPE, DWORD, void*, DWORD, DWORD) override
    {
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE Vertex(void*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE Index(WORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE End(DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetRenderState(dx6::D3DRENDERSTATETYPE state, LPDWORD value) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(dx6::D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetLightState(dx6::D3DLIGHTSTATETYPE, LPDWORD) override { return kNoRealObject; }
    // Direct3D 9 has no light states, so each one needs another home there. A material is named by
    // the handle from m_IDirect3DMaterial3::GetHandle, which is an object address, so that
    // material must still exist when it is selected.
    HRESULT STDMETHODCALLTYPE SetLightState(dx6::D3DLIGHTSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetTransform(dx6::D3DTRANSFORMSTATETYPE type, dx6::D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE GetTransform(dx6::D3DTRANSFORMSTATETYPE type, dx6::D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(dx6::D3DTRANSFORMSTATETYPE type, dx6::D3DMATRIX* matrix) override;
    // The count here is in vertices, while Direct3D 9 draws count primitives: 36 vertices make 12
    // triangles as a list but 34 as a strip or fan.
    HRESULT STDMETHODCALLTYPE DrawPrimitive(dx6::D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count,
                                            DWORD flags) override;
    // The number of primitives follows from indexCount, not vertexCount, which only says how many
    // vertices the array holds. Indices are 16-bit.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(dx6::D3DPRIMITIVETYPE type, DWORD fvf, void* vertices,
                                                   DWORD vertexCount, WORD* indices, DWORD indexCount,
                                                   DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(dx6::D3DCLIPSTATUS*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetClipStatus(dx6::D3DCLIPSTATUS*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveStrided(dx6::D3DPRIMITIVETYPE, DWORD, dx6::D3DDRAWPRIMITIVESTRIDEDDATA*,
                                                   DWORD, DWORD) override
    {
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveStrided(dx6::D3DPRIMITIVETYPE, DWORD,
                                                          dx6::D3DDRAWPRIMITIVESTRIDEDDATA*, DWORD, WORD*, DWORD,
                                                          DWORD) override
    {
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveVB(dx6::D3DPRIMITIVETYPE, dx6::IDirect3DVertexBuffer*, DWORD, DWORD,
                                              DWORD) override
    {
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveVB(dx6::D3DPRIMITIVETYPE, dx6::IDirect3DVertexBuffer*, WORD*, DWORD,
                                                     DWORD) override
    {
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE ComputeSphereVisibility(D3DVECTOR*, dx6::D3DVALUE*, DWORD, DWORD, DWORD*) override
    {
        return kNoRealObject;
    }
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, dx6::IDirect3DTexture2** texture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, dx6::IDirect3DTexture2* texture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, dx6::D3DTEXTURESTAGESTATETYPE state,
                                                   LPDWORD value) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, dx6::D3DTEXTURESTAGESTATETYPE state,
                                                   DWORD value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(LPDWORD passes) override
    {
        // Unlike the other refused calls, this one writes its output first, so a caller that
        // ignores the result reads 0 passes and not an uninitialised value. A null pointer is
        // accepted.
        if (passes)
            *passes = 0;
        return kNoRealObject;
    }

    // Lends the pointer without adding a reference: callers must not release it, and must take
    // their own reference to keep it beyond this object's hold on it.
    IDirect3DDevice9* Device9() const { return device_.Get(); }

private:
    // Direct3D 9 has no render state for the legacy texture blend mode, so the mode cannot be
    // passed on like an ordinary state value.
    HRESULT ApplyTextureMapBlend(DWORD blend);
    bool StageZeroTextureHasAlpha();
    // The Direct3D 9 texture bound at the stage, with a reference of ours.
    ComPtr<IDirect3DBaseTexture9> BoundTexture9(DWORD stage);
    bool DeviceLost() const;
    // Takes the Direct3D 9 state, so a legacy state must be translated before the call.
    void SetIfChanged(D3DRENDERSTATETYPE state, DWORD value);
    void SetFvfIfChanged(DWORD fvf);
    // Takes primitives, not vertices, so the draw calls must convert their count first. Being
    // const, it cannot alter the members, whereas PrepareDraw may.
    HRESULT CheckDraw(uint32_t primitives) const;
    void PrepareDraw(DWORD fvf);

    // As a plain pointer this does not keep the surface alive; it must be replaced or cleared
    // before the surface goes away.
    IDirectDrawSurface4* renderTarget_ = nullptr; // not counted
    // Each entry holds a reference, so a viewport in the list outlives the caller's own release of
    // it.
    std::vector<ComPtr<dx6::IDirect3DViewport3>> viewports_;
    // Direct3D 9 dropped the colour-key render state, so the setting cannot be read back from the
    // device and has to be remembered here.
    bool colorKeyEnabled_ = false;
    bool materialSet_ = false;
    // Members are destroyed in reverse order, so device_ lets go of its reference before context_
    // does if both are still set by then.
    ComPtr<PluginSDK::ID3D9Context> context_;
    ComPtr<IDirect3DDevice9> device_;
    // False when device_ is an installed device wrapper, whose GetTexture
    // hands out the texture it recorded without adding a reference.
    bool textureReadsCounted_ = true;
};
