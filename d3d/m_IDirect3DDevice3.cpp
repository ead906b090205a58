#include "d3d/m_IDirect3DDevice3.h"

#include "d3d/DeviceContextLink.h"
#include "d3d/Direct3DFamily.h"
#include "d3d/PixelFormatTable.h"
#include "d3d/StateTranslation.h"
#include "d3d/m_IDirect3D3.h"
#include "d3d/m_IDirect3DMaterial3.h"
#include "d3d/m_IDirect3DTexture2.h"
#include "d3d/m_IDirect3DViewport3.h"
#include "d3d9/D3D9Context.h"
#include "d3d9/DeviceStateSaver.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace {

// What a call that needs Direct3D 9 answers while there is no device.
constexpr HRESULT kNoDevice = D3DERR_INVALIDCALL;

} // namespace

m_IDirect3DDevice3::m_IDirect3DDevice3(IUnknown*, std::shared_ptr<WrapperLookupTable> family)
    : FamilyMember<dx6::IDirect3DDevice3, &dx6::IID_IDirect3DDevice3>(std::move(family)),
      context_(ComPtr<PluginSDK::ID3D9Context>::Adopt(AcquireDeviceContext()))
{
    if (!context_)
        return;
    context_->GetActiveDevice(device_.Receive());
    // A wrapper installed through the device context answers GetTexture
    // without a reference (InstallDeviceWrapper's contract); the real device
    // follows Direct3D 9 and counts what it hands out.
    const D3D9Context* owner = D3D9Context::Find();
    textureReadsCounted_ = !owner || owner->ActiveDeviceCountsTextureReads();
}

m_IDirect3DDevice3::~m_IDirect3DDevice3()
{
    viewports_.clear();
    device_ = nullptr;
    context_ = nullptr;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == dx6::IID_IDirect3DDevice3 || riid == IID_IUnknown)
        return ReturnSelf(out);
    return Refuse(out);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::GetCaps(dx6::D3DDEVICEDESC* hardware, dx6::D3DDEVICEDESC* software)
{
    dx6::D3DDEVICEDESC description;
    if (!ReadFamilyDeviceDescription(family_, &description))
        description = BuildDeviceDescriptionTemplate();
    // A caller's record that declares itself smaller gets only that much.
    for (dx6::D3DDEVICEDESC* out : {hardware, software}) {
        if (!out)
            continue;
        const DWORD declared = out->dwSize;
        if (declared != 0 && declared < sizeof(description)) {
            std::memcpy(out, &description, declared);
            out->dwSize = declared;
        } else {
            std::memcpy(out, &description, sizeof(description));
        }
    }
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::AddViewport(dx6::IDirect3DViewport3* viewport)
{
    if (!viewport || std::find(viewports_.begin(), viewports_.end(), viewport) != viewports_.end())
        return E_INVALIDARG;
    viewports_.push_back(ComPtr<dx6::IDirect3DViewport3>(viewport));
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::DeleteViewport(dx6::IDirect3DViewport3* viewport)
{
    auto it = std::find(viewports_.begin(), viewports_.end(), viewport);
    if (!viewport || it == viewports_.end())
        return E_INVALIDARG;
    viewports_.erase(it);
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::EnumTextureFormats(dx6::LPD3DENUMPIXELFORMATSCALLBACK callback,
                                                                 void* context)
{
    if (!callback)
        return E_INVALIDARG;
    for (size_t i = 0; i < kPixelFormatCount; ++i) {
        if (!d3d6::IsOfferedTextureFormat(i, kPixelFormats[i].dwFlags))
            continue;
        DDPIXELFORMAT format = kPixelFormats[i];
        if (callback(&format, context) != D3DENUMRET_OK)
            break;
    }
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::BeginScene()
{
    return device_ ? device_->BeginScene() : kNoDevice;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::EndScene()
{
    if (!device_)
        return kNoDevice;
    // The scene's end may draw too (the renderer's last pass).
    NoteDrawingOnBoundTarget(device_.Get());
    return device_->EndScene();
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::GetDirect3D(dx6::IDirect3D3** d3d)
{
    if (!d3d)
        return E_INVALIDARG;
    void* member = nullptr;
    const HRESULT hr = QueryDirect3DMember(family_, dx6::IID_IDirect3D3, &member);
    *d3d = static_cast<dx6::IDirect3D3*>(member);
    return SUCCEEDED(hr) ? D3D_OK : hr;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::SetCurrentViewport(dx6::IDirect3DViewport3* viewport)
{
    if (!viewport)
        return E_INVALIDARG;
    const D3DVIEWPORT9* rectangle = static_cast<m_IDirect3DViewport3*>(viewport)->Rectangle();
    // A viewport whose rectangle was never set has nothing to apply.
    if (!rectangle)
        return E_INVALIDARG;
    return device_ ? device_->SetViewport(rectangle) : kNoDevice;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::SetRenderTarget(IDirectDrawSurface4* surface, DWORD)
{
    renderTarget_ = surface;
    if (!device_)
        return kNoDevice;
    ComPtr<IDirect3DSurface9> target = ComPtr<IDirect3DSurface9>::Adopt(AcquireRenderTargetSurface(renderTarget_));
    return device_->SetRenderTarget(0, target.Get());
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::GetRenderTarget(IDirectDrawSurface4** surface)
{
    if (!surface)
        return E_INVALIDARG;
    *surface = renderTarget_;
    return D3D_OK;
}

bool m_IDirect3DDevice3::StageZeroTextureHasAlpha()
{
    ComPtr<dx6::IDirect3DTexture2> texture;
    if (FAILED(GetTexture(0, texture.Receive())) || !texture)
        return false;
    ComPtr<IDirectDrawSurface4> surface = static_cast<m_IDirect3DTexture2*>(texture.Get())->AcquireOwner();
    if (!surface)
        return false;
    DDSURFACEDESC2 description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    return SUCCEEDED(surface->GetSurfaceDesc(&description)) && description.ddpfPixelFormat.dwRGBAlphaBitMask != 0;
}

HRESULT m_IDirect3DDevice3::ApplyTextureMapBlend(DWORD blend)
{
    if (!device_)
        return kNoDevice;
    const bool alpha = blend == d3d6::legacy::kBlendModulate && StageZeroTextureHasAlpha();
    d3d6::StateWrite writes[d3d6::kMaxBlendWrites];
    const size_t count = d3d6::TextureMapBlendWrites(blend, alpha, writes);
    for (size_t i = 0; i < count; ++i)
        device_->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(writes[i].state), writes[i].value);
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::SetRenderState(dx6::D3DRENDERSTATETYPE state, DWORD value)
{
    switch (d3d6::RouteRenderState(static_cast<uint32_t>(state))) {
    case d3d6::RenderStateRoute::TextureMapBlend: return ApplyTextureMapBlend(value);
    case d3d6::RenderStateRoute::ColorKeyEnable: colorKeyEnabled_ = value != 0; return D3D_OK;
    case d3d6::RenderStateRoute::Ignored: return D3D_OK;
    case d3d6::RenderStateRoute::PassOn:
    default: return device_ ? device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value) : kNoDevice;
    }
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::GetRenderState(dx6::D3DRENDERSTATETYPE state, LPDWORD value)
{
    if (!value)
        return E_INVALIDARG;
    *value = 0;
    switch (d3d6::RouteRenderState(static_cast<uint32_t>(state))) {
    case d3d6::RenderStateRoute::ColorKeyEnable: *value = colorKeyEnabled_ ? 1 : 0; return D3D_OK;
    case d3d6::RenderStateRoute::Ignored: return D3D_OK;
    default: return device_ ? device_->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value) : kNoDevice;
    }
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::SetLightState(dx6::D3DLIGHTSTATETYPE state, DWORD value)
{
    const d3d6::LightStateTranslation t = d3d6::TranslateLightState(static_cast<uint32_t>(state));
    if (t.route == d3d6::LightStateRoute::Unsupported)
        return E_FAIL;
    if (!device_)
        return kNoDevice;
    switch (t.route) {
    case d3d6::LightStateRoute::Material: {
        if (value == 0) {
            // Deselecting only stops lighting at the next indexed draw. A null
            // material is not passed on: some Direct3D 9 runtimes read it.
            materialSet_ = false;
            return D3D_OK;
        }
        const D3DMATERIAL9 material = m_IDirect3DMaterial3::FromHandle(value)->ToMaterial9();
        const HRESULT hr = device_->SetMaterial(&material);
        materialSet_ = true;
        return hr;
    }
    case d3d6::LightStateRoute::AmbientWhite:
        // The game's ambient colour is replaced by white.
        device_->SetRenderState(D3DRS_AMBIENT, d3d6::kAmbientWhite);
        return D3D_OK;
    case d3d6::LightStateRoute::RenderStates:
    default: {
        HRESULT hr = D3D_OK;
        for (size_t i = 0; i < t.renderStateCount; ++i)
            hr = device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(t.renderStates[i]), value);
        return hr;
    }
    }
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::SetTransform(dx6::D3DTRANSFORMSTATETYPE type, dx6::D3DMATRIX* matrix)
{
    if (!device_)
        return kNoDevice;
    return device_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(d3d6::TranslateTransformType(type)),
                                 reinterpret_cast<const D3DMATRIX*>(matrix));
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::GetTransform(dx6::D3DTRANSFORMSTATETYPE type, dx6::D3DMATRIX* matrix)
{
    if (!device_)
        return kNoDevice;
    return device_->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(d3d6::TranslateTransformType(type)),
                                 reinterpret_cast<D3DMATRIX*>(matrix));
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::MultiplyTransform(dx6::D3DTRANSFORMSTATETYPE type, dx6::D3DMATRIX* matrix)
{
    if (!device_)
        return kNoDevice;
    return device_->MultiplyTransform(static_cast<D3DTRANSFORMSTATETYPE>(d3d6::TranslateTransformType(type)),
                                      reinterpret_cast<const D3DMATRIX*>(matrix));
}

// Draws on a lost device are dropped, as Direct3D 9 drops them on a lost
// device; the game learns of the loss from its blit onto the primary.
bool m_IDirect3DDevice3::DeviceLost() const
{
    return context_ && context_->IsDeviceLost();
}

// The per-draw states are read back from Direct3D 9 (never remembered here:
// other parts draw on the same device) and set only when they differ, which
// spares the runtime a state change on every draw.
void m_IDirect3DDevice3::SetIfChanged(D3DRENDERSTATETYPE state, DWORD value)
{
    DWORD current = 0;
    if (FAILED(device_->GetRenderState(state, &current)) || current != value)
        device_->SetRenderState(state, value);
}

void m_IDirect3DDevice3::SetFvfIfChanged(DWORD fvf)
{
    DWORD current = 0;
    if (FAILED(device_->GetFVF(&current)) || current != fvf)
        device_->SetFVF(fvf);
}

// What both draws check first: a count that draws something, a device, and
// one not lost. S_FALSE: go on and draw; anything else is the draw's answer.
HRESULT m_IDirect3DDevice3::CheckDraw(uint32_t primitives) const
{
    if (!d3d6::IsDrawableCount(primitives))
        return E_FAIL;
    if (!device_)
        return kNoDevice;
    if (DeviceLost())
        return D3D_OK;
    return S_FALSE;
}

// The vertex format must match the stride: with another format left on the
// device, Direct3D 9 would read the game's vertices wrongly and past the end
// of its buffer. And whoever watches the bound target learns of the draw.
void m_IDirect3DDevice3::PrepareDraw(DWORD fvf)
{
    SetFvfIfChanged(fvf);
    NoteDrawingOnBoundTarget(device_.Get());
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::DrawPrimitive(dx6::D3DPRIMITIVETYPE type, DWORD fvf, void* vertices,
                                                            DWORD count, DWORD)
{
    const uint32_t primitives = d3d6::PrimitiveCount(type, count);
    const HRESULT checked = CheckDraw(primitives);
    if (checked != S_FALSE)
        return checked;
    PrepareDraw(fvf);
    return device_->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type), primitives, vertices,
                                    d3d6::FvfVertexSize(fvf));
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::DrawIndexedPrimitive(dx6::D3DPRIMITIVETYPE type, DWORD fvf,
                                                                   void* vertices, DWORD vertexCount, WORD* indices,
                                                                   DWORD indexCount, DWORD flags)
{
    if (vertexCount == 0 || indexCount == 0)
        return E_INVALIDARG;
    // Strips and fans of fewer than three indices, lines of fewer than two,
    // draw nothing.
    const uint32_t primitives = d3d6::PrimitiveCount(type, indexCount);
    const HRESULT checked = CheckDraw(primitives);
    if (checked != S_FALSE)
        return checked;

    SetIfChanged(D3DRS_LIGHTING, d3d6::IndexedDrawLighting(fvf, flags, materialSet_) ? TRUE : FALSE);

    // Colour keying: texels that matched the key were loaded with alpha 0,
    // so an alpha test passing only alpha above 0 drops them. The game's own
    // alpha test, when it has one on, is left as it is.
    std::optional<DeviceStateSaver> keyTest;
    if (colorKeyEnabled_) {
        DWORD gameTest = 0;
        device_->GetRenderState(D3DRS_ALPHATESTENABLE, &gameTest);
        if (!gameTest) {
            keyTest.emplace(device_.Get(),
                            std::initializer_list<DeviceState>{DeviceState::Render(D3DRS_ALPHATESTENABLE),
                                                               DeviceState::Render(D3DRS_ALPHAREF),
                                                               DeviceState::Render(D3DRS_ALPHAFUNC)});
            keyTest->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            keyTest->SetRenderState(D3DRS_ALPHAREF, 0);
            keyTest->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        }
    }

    PrepareDraw(fvf);
    return device_->DrawIndexedPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type), 0, vertexCount, primitives, indices,
                                           D3DFMT_INDEX16, vertices, d3d6::FvfVertexSize(fvf));
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::GetTexture(DWORD stage, dx6::IDirect3DTexture2** texture)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device_)
        return kNoDevice;
    ComPtr<IDirect3DBaseTexture9> bound = BoundTexture9(stage);
    if (!bound)
        return D3DERR_INVALIDCALL;

    // Only the pointer value is the key: a texture is its base texture. A
    // texture bound by someone other than an emulated surface has none.
    IDirectDrawSurface4* surface = FindTextureSurface(family_, reinterpret_cast<IDirect3DTexture9*>(bound.Get()));
    void* found = nullptr;
    if (!surface || FAILED(surface->QueryInterface(dx6::IID_IDirect3DTexture2, &found)) || !found)
        return D3DERR_INVALIDCALL;
    *texture = static_cast<dx6::IDirect3DTexture2*>(found);
    return D3D_OK;
}

ComPtr<IDirect3DBaseTexture9> m_IDirect3DDevice3::BoundTexture9(DWORD stage)
{
    IDirect3DBaseTexture9* bound = nullptr;
    if (FAILED(device_->GetTexture(stage, &bound)) || !bound)
        return ComPtr<IDirect3DBaseTexture9>();
    // A borrowed pointer gets a reference of its own, so releasing ours
    // leaves the texture's count as it was either way.
    return textureReadsCounted_ ? ComPtr<IDirect3DBaseTexture9>::Adopt(bound) : ComPtr<IDirect3DBaseTexture9>(bound);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::SetTexture(DWORD stage, dx6::IDirect3DTexture2* texture)
{
    if (!device_)
        return kNoDevice;
    if (!texture)
        return device_->SetTexture(stage, nullptr);
    ComPtr<IDirect3DTexture9> texture9 = static_cast<m_IDirect3DTexture2*>(texture)->AcquireTexture9();
    return device_->SetTexture(stage, texture9.Get());
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::SetTextureStageState(DWORD stage, dx6::D3DTEXTURESTAGESTATETYPE state,
                                                                   DWORD value)
{
    if (!device_)
        return kNoDevice;
    uint32_t samplerStates[2];
    const size_t count = d3d6::SamplerStatesFor(state, samplerStates);
    if (count == 0)
        return device_->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value);
    // Sampler states of the legacy stages all land on sampler 0.
    const DWORD samplerValue = d3d6::ToSamplerValue(state, value);
    HRESULT hr = D3D_OK;
    for (size_t i = 0; i < count; ++i)
        hr = device_->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(samplerStates[i]), samplerValue);
    return hr;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice3::GetTextureStageState(DWORD stage, dx6::D3DTEXTURESTAGESTATETYPE state,
                                                                   LPDWORD value)
{
    if (!value)
        return E_INVALIDARG;
    if (!device_)
        return kNoDevice;
    uint32_t samplerStates[2];
    const size_t count = d3d6::SamplerStatesFor(state, samplerStates);
    if (count == 0)
        return device_->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value);
    HRESULT hr = D3D_OK;
    for (size_t i = 0; i < count; ++i) {
        DWORD samplerValue = 0;
        hr = device_->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(samplerStates[i]), &samplerValue);
        *value = d3d6::FromSamplerValue(state, samplerValue);
    }
    return hr;
}
