#include "ddraw/Surface9Backings.h"

#include "d3d9/D3D9Context.h"
#include "ddraw/KeyedCopy.h"

#include <cstring>
#include <string>

namespace {

template <class T> void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

LONG Width(const RECT& r)
{
    return r.right - r.left;
}

LONG Height(const RECT& r)
{
    return r.bottom - r.top;
}

keyed_copy::Keys KeysOf(const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey)
{
    keyed_copy::Keys keys;
    if (sourceKey) {
        keys.hasSource = true;
        keys.source = sourceKey->dwColorSpaceLowValue;
    }
    if (destinationKey) {
        keys.hasDestination = true;
        keys.destination = destinationKey->dwColorSpaceLowValue;
    }
    return keys;
}

IUnknown* Resource(D3D9Context* context, int32_t id)
{
    IUnknown* object = nullptr;
    context->GetResource(id, &object, nullptr, 0);
    return object;
}

// Surface level 0 of a texture resource, or the resource itself when it is a
// surface; reference added.
IDirect3DSurface9* SurfaceOf(D3D9Context* context, int32_t id, bool isTexture)
{
    IUnknown* object = Resource(context, id);
    if (!object)
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (isTexture) {
        static_cast<IDirect3DTexture9*>(object)->GetSurfaceLevel(0, &surface);
    } else {
        surface = static_cast<IDirect3DSurface9*>(object);
        surface->AddRef();
    }
    object->Release();
    return surface;
}

std::wstring AssetDirectory(D3D9Context* context)
{
    PluginSDK::IContext* framework = context ? context->FrameworkContext() : nullptr;
    PluginSDK::IString* text = nullptr;
    if (!framework || !framework->GetAssetDirectory(&text) || !text)
        return std::wstring();
    wchar_t buffer[260] = {};
    text->GetWide(reinterpret_cast<PluginSDK::WideChar*>(buffer), 260);
    text->Release();
    return buffer;
}

} // namespace

// --- CPU rules ---------------------------------------------------------------

HRESULT CpuKeyedBlit(IDirect3DSurface9* source, const RECT& sourceRect, IDirect3DSurface9* destination,
                     const RECT& destinationRect, const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey,
                     bool primaryDestination, std::vector<uint32_t>* staging, std::vector<int>* columnMap,
                     std::vector<int>* rowMap)
{
    const int dw = Width(destinationRect), dh = Height(destinationRect);
    const int sw = Width(sourceRect), sh = Height(sourceRect);
    if (!source || !destination || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return DD_OK;
    columnMap->resize(static_cast<size_t>(dw));
    rowMap->resize(static_cast<size_t>(dh));
    for (int i = 0; i < dw; ++i)
        (*columnMap)[static_cast<size_t>(i)] = keyed_copy::SourceIndex(i, dw, sw);
    for (int j = 0; j < dh; ++j)
        (*rowMap)[static_cast<size_t>(j)] = keyed_copy::SourceIndex(j, dh, sh);
    staging->resize(static_cast<size_t>(dw) * static_cast<size_t>(dh));

    D3DLOCKED_RECT locked;
    if (FAILED(source->LockRect(&locked, &sourceRect, D3DLOCK_READONLY)))
        return DD_OK;
    const uint8_t* base = static_cast<const uint8_t*>(locked.pBits);
    for (int j = 0; j < dh; ++j) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(base + locked.Pitch * (*rowMap)[static_cast<size_t>(j)]);
        uint32_t* out = staging->data() + static_cast<size_t>(j) * static_cast<size_t>(dw);
        for (int i = 0; i < dw; ++i)
            out[i] = row[(*columnMap)[static_cast<size_t>(i)]];
    }
    source->UnlockRect();

    if (FAILED(destination->LockRect(&locked, &destinationRect, 0)))
        return DD_OK;
    const keyed_copy::Keys keys = KeysOf(sourceKey, destinationKey);
    uint8_t* target = static_cast<uint8_t*>(locked.pBits);
    for (int j = 0; j < dh; ++j)
        keyed_copy::CombineRow(staging->data() + static_cast<size_t>(j) * static_cast<size_t>(dw),
                               reinterpret_cast<uint32_t*>(target + locked.Pitch * j), dw, keys, primaryDestination);
    destination->UnlockRect();
    return DD_OK;
}

static HRESULT CpuFill(IDirect3DSurface9* surface, const RECT* rect, DWORD colour)
{
    if (!surface)
        return DD_OK;
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, &r, 0)))
        return DD_OK;
    uint8_t* base = static_cast<uint8_t*>(locked.pBits);
    for (LONG j = 0; j < Height(r); ++j) {
        uint32_t* row = reinterpret_cast<uint32_t*>(base + locked.Pitch * j);
        for (LONG i = 0; i < Width(r); ++i)
            row[i] = colour;
    }
    surface->UnlockRect();
    return DD_OK;
}

// --- hardware backing ----------------------------------------------------------

HardwareSurface9Wrapper::HardwareSurface9Wrapper(D3D9Context* context, UINT width, UINT height, D3DFORMAT format,
                                                 int kind, const DDSURFACEDESC2& description)
    : context_(context), kind_(kind), description_(description)
{
    const bool threeD = (description.ddsCaps.dwCaps & DDSCAPS_3DDEVICE) != 0;
    if (kind == kSurfaceBackBuffer || (kind == kSurfaceOffscreenPlain && threeD)) {
        resourceId_ = context->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT);
        renderTarget_ = texture_ = true;
    } else if (kind == kSurfaceOffscreenPlain) {
        resourceId_ = context->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED);
        texture_ = true;
    } else if (kind == kSurfacePrimary) {
        resourceId_ = context->GetFrameBufferId();
        renderTarget_ = frameBuffer_ = true;
    }
    if (renderTarget_) {
        spriteId_ = context->CreateSprite();
        CompileColourKeyShader();
    }
}

void HardwareSurface9Wrapper::CompileColourKeyShader()
{
    std::wstring path = AssetDirectory(context_);
    if (path.size() > 259)
        path.resize(259);
    path += L"\\shaders\\ColorKey.hlsl";
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCompileShaderFromFileW(path.c_str(), nullptr, nullptr, "ps_main", "ps_2_a", 0, &code,
                                                  &errors, &constantTable_);
    if (FAILED(hr)) {
        const char* text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "ColorKey.hlsl";
        MessageBoxA(nullptr, text, nullptr, MB_OK);
    } else {
        IDirect3DDevice9* device = nullptr;
        context_->GetDevice(&device);
        if (device) {
            device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &pixelShader_);
            device->Release();
        }
    }
    ReleaseAndClear(code);
    ReleaseAndClear(errors);
}

HardwareSurface9Wrapper::~HardwareSurface9Wrapper()
{
    if (context_->PendingDrawing() == this)
        context_->FinishPendingDrawing();
    ReleaseAndClear(dcSurface_);
    if (spriteId_)
        context_->ReleaseResource(spriteId_);
    if (resourceId_ && !frameBuffer_)
        context_->ReleaseResource(resourceId_);
    ReleaseAndClear(constantTable_);
    ReleaseAndClear(pixelShader_);
}

void HardwareSurface9Wrapper::GetSurface(IDirect3DSurface9** out)
{
    *out = SurfaceOf(context_, resourceId_, texture_);
}

HRESULT HardwareSurface9Wrapper::BltFast(ISurface9Wrapper* source, const RECT* sourceRect, LONG x, LONG y,
                                         const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey)
{
    const RECT destination = {x, y, x + Width(*sourceRect), y + Height(*sourceRect)};
    return Blt(source, sourceRect, &destination, sourceKey, destinationKey);
}

IDirect3DTexture9* HardwareSurface9Wrapper::PeekTexture() const
{
    // The texture behind this backing without finishing pending drawing;
    // null for the frame buffer (a surface) and for failed resources.
    return texture_ ? static_cast<IDirect3DTexture9*>(context_->PeekResource(resourceId_)) : nullptr;
}

HRESULT HardwareSurface9Wrapper::Blt(ISurface9Wrapper* source, const RECT* sourceRect, const RECT* destinationRect,
                                     const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey)
{
    if (!source || !sourceRect || !destinationRect)
        return E_INVALIDARG;
    const SpriteState state = {sourceKey != nullptr, sourceKey ? sourceKey->dwColorSpaceLowValue : 0,
                               destinationKey != nullptr};
    // The common case of a 2D screen: one more sprite onto the surface whose
    // batch is waiting, with the same key. It joins the batch.
    HardwareSurface9Wrapper* hardwareSource = dynamic_cast<HardwareSurface9Wrapper*>(source);
    IDirect3DTexture9* sourceTexture = hardwareSource ? hardwareSource->PeekTexture() : nullptr;
    if (sourceTexture && hardwareSource != this && context_->PendingDrawing() == this && batch_.state == state) {
        QueueSprite(sourceTexture, *sourceRect, *destinationRect);
        if (!deferDrawing_)
            context_->FinishPendingDrawing();
        return DD_OK;
    }

    IDirect3DSurface9* sourceSurface = nullptr;
    source->GetSurface(&sourceSurface); // finishes whatever drawing is pending
    if (!sourceSurface)
        return DDERR_SURFACELOST;
    IDirect3DTexture9* containerTexture = nullptr;
    sourceSurface->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&containerTexture));
    HRESULT result = DD_OK;
    if (!renderTarget_ || !containerTexture) {
        // Not something the GPU can draw into or from (a managed texture as
        // destination, a system-memory source): the CPU rules do it.
        IDirect3DSurface9* own = nullptr;
        GetSurface(&own);
        result = CpuKeyedBlit(sourceSurface, *sourceRect, own, *destinationRect, sourceKey, destinationKey,
                              kind_ == kSurfacePrimary, &scratch_, &scratchColumns_, &scratchRows_);
        ReleaseAndClear(own);
    } else {
        batch_.state = state;
        QueueSprite(containerTexture, *sourceRect, *destinationRect);
        context_->SetPendingDrawing(this);
        if (!deferDrawing_)
            context_->FinishPendingDrawing();
    }
    ReleaseAndClear(containerTexture);
    ReleaseAndClear(sourceSurface);
    return result;
}

void HardwareSurface9Wrapper::QueueSprite(IDirect3DTexture9* texture, const RECT& sourceRect,
                                          const RECT& destinationRect)
{
    const float sx = static_cast<float>(Width(destinationRect)) / static_cast<float>(Width(sourceRect));
    const float sy = static_cast<float>(Height(destinationRect)) / static_cast<float>(Height(sourceRect));
    lastScale_ = D3DXVECTOR2(sx, sy);
    QueuedSprite q;
    q.texture = texture;
    texture->AddRef(); // until drawn
    q.sourceRect = sourceRect;
    const D3DXVECTOR2 scaling(sx, sy);
    const D3DXVECTOR2 translation(static_cast<float>(destinationRect.left), static_cast<float>(destinationRect.top));
    D3DXMatrixTransformation2D(&q.transform, nullptr, 0.0f, &scaling, nullptr, 0.0f, &translation);
    batch_.sprites.push_back(q);
}

// Draws the queued sprites with the colour-key shader, saving and restoring
// the device state the drawing changes. Until now the device was untouched.
void HardwareSurface9Wrapper::Finish()
{
    Batch& b = batch_;
    IDirect3DDevice9* device = context_->PeekDevice();
    ID3DXSprite* sprite = static_cast<ID3DXSprite*>(context_->PeekResource(spriteId_));
    IDirect3DSurface9* target = nullptr;
    if (texture_) {
        if (IDirect3DTexture9* t = PeekTexture())
            t->GetSurfaceLevel(0, &target);
    } else if (IUnknown* own = context_->PeekResource(resourceId_)) {
        target = static_cast<IDirect3DSurface9*>(own);
        target->AddRef();
    }
    if (device && sprite && target && !b.sprites.empty()) {
        IDirect3DSurface9* savedDepth = nullptr;
        IDirect3DPixelShader9* savedShader = nullptr;
        IDirect3DSurface9* savedTarget = nullptr;
        DWORD savedZ = 0;
        device->GetDepthStencilSurface(&savedDepth);
        device->GetPixelShader(&savedShader);
        device->GetRenderTarget(0, &savedTarget);
        device->GetRenderState(D3DRS_ZENABLE, &savedZ);
        // Changes that would set what is set already are left out: each
        // change of the attachments costs the platform a framebuffer rebuild.
        if (savedDepth)
            device->SetDepthStencilSurface(nullptr);
        if (savedTarget != target)
            device->SetRenderTarget(0, target);
        if (savedZ != FALSE)
            device->SetRenderState(D3DRS_ZENABLE, FALSE);

        device->BeginScene();
        sprite->Begin(D3DXSPRITE_ALPHABLEND);
        device->SetPixelShader(pixelShader_);
        if (constantTable_) {
            const float k = 1.0f / 255.0f;
            const DWORD key = b.state.hasSourceKey ? b.state.sourceKey : 0;
            const D3DXVECTOR4 keyColour(static_cast<float>((key >> 16) & 0xFF) * k,
                                        static_cast<float>((key >> 8) & 0xFF) * k, static_cast<float>(key & 0xFF) * k,
                                        static_cast<float>((key >> 24) & 0xFF) * k);
            constantTable_->SetVector(device, "srcColorKey", &keyColour);
            const BOOL have[2] = {b.state.hasSourceKey, b.state.hasDestinationKey};
            constantTable_->SetBoolArray(device, "haveColorKey", have, 2);
            constantTable_->SetBool(device, "checkAlpha", kind_ == kSurfacePrimary);
        }
        // Keys need exact texels. So does nothing else, but a batch drawn at
        // its own size samples texel centres, where both filters give the
        // same colour, and point sampling is the cheaper one.
        bool unscaled = true;
        for (const QueuedSprite& q : b.sprites)
            unscaled = unscaled && q.transform._11 == 1.0f && q.transform._22 == 1.0f;
        const D3DTEXTUREFILTERTYPE filter =
            (b.state.hasSourceKey || b.state.hasDestinationKey || unscaled) ? D3DTEXF_POINT : D3DTEXF_LINEAR;
        lastFilter_ = filter;
        device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        for (const QueuedSprite& q : b.sprites) {
            sprite->SetTransform(&q.transform);
            sprite->Draw(q.texture, &q.sourceRect, nullptr, nullptr, 0xFFFFFFFF);
        }
        sprite->Flush();
        sprite->End();
        device->EndScene();

        device->SetPixelShader(savedShader);
        if (savedTarget != target)
            device->SetRenderTarget(0, savedTarget);
        if (savedZ != FALSE)
            device->SetRenderState(D3DRS_ZENABLE, savedZ);
        if (savedDepth)
            device->SetDepthStencilSurface(savedDepth);
        ReleaseAndClear(savedDepth);
        ReleaseAndClear(savedShader);
        ReleaseAndClear(savedTarget);
    }
    ReleaseAndClear(target);
    for (QueuedSprite& q : b.sprites)
        ReleaseAndClear(q.texture);
    b.sprites.clear();
}

HRESULT HardwareSurface9Wrapper::ColorFill(const RECT* rect, DWORD colour)
{
    IDirect3DSurface9* own = nullptr;
    GetSurface(&own);
    if (!own)
        return DD_OK;
    if (renderTarget_) {
        IDirect3DDevice9* device = nullptr;
        context_->GetDevice(&device);
        if (device) {
            IDirect3DSurface9* saved = nullptr;
            device->GetRenderTarget(0, &saved);
            device->SetRenderTarget(0, own);
            if (rect) {
                const D3DRECT r = {rect->left, rect->top, rect->right, rect->bottom};
                device->Clear(1, &r, D3DCLEAR_TARGET, colour, 0.0f, 0);
            } else {
                device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 0.0f, 0);
            }
            device->SetRenderTarget(0, saved);
            ReleaseAndClear(saved);
            device->Release();
        }
    } else {
        CpuFill(own, rect, colour);
    }
    own->Release();
    return DD_OK;
}

IDirect3DSurface9* HardwareSurface9Wrapper::DcSurface()
{
    const bool threeD = (description_.ddsCaps.dwCaps & DDSCAPS_3DDEVICE) != 0;
    if (kind_ == kSurfaceBackBuffer || (kind_ == kSurfaceOffscreenPlain && threeD))
        return SurfaceOf(context_, context_->GetFrameBufferId(), false);
    IDirect3DSurface9* own = nullptr;
    GetSurface(&own);
    return own;
}

HRESULT HardwareSurface9Wrapper::GetDC(HDC* dc)
{
    if (!dc)
        return DDERR_INVALIDPARAMS;
    ReleaseAndClear(dcSurface_);
    dcSurface_ = DcSurface();
    if (!dcSurface_)
        return DDERR_SURFACELOST;
    const HRESULT hr = dcSurface_->GetDC(dc);
    if (FAILED(hr))
        ReleaseAndClear(dcSurface_);
    return hr;
}

HRESULT HardwareSurface9Wrapper::ReleaseDC(HDC dc)
{
    if (!dcSurface_)
        return DDERR_NODC;
    const HRESULT hr = dcSurface_->ReleaseDC(dc);
    ReleaseAndClear(dcSurface_);
    return hr;
}

// --- software backing ----------------------------------------------------------

SoftwareSurface9Wrapper::SoftwareSurface9Wrapper(D3D9Context* context, UINT width, UINT height, D3DFORMAT format,
                                                 int kind)
    : context_(context), kind_(kind)
{
    if (kind == kSurfacePrimary)
        resourceId_ = context->GetFrameBufferId();
    else
        resourceId_ = context->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM);
}

SoftwareSurface9Wrapper::~SoftwareSurface9Wrapper()
{
    ReleaseAndClear(dcSurface_);
    if (resourceId_ && kind_ != kSurfacePrimary)
        context_->ReleaseResource(resourceId_);
}

void SoftwareSurface9Wrapper::GetSurface(IDirect3DSurface9** out)
{
    *out = SurfaceOf(context_, resourceId_, false);
}

HRESULT SoftwareSurface9Wrapper::Blt(ISurface9Wrapper* source, const RECT* sourceRect, const RECT* destinationRect,
                                     const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey)
{
    if (!source || !sourceRect || !destinationRect)
        return E_INVALIDARG;
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    source->GetSurface(&from);
    GetSurface(&to);
    const HRESULT hr = CpuKeyedBlit(from, *sourceRect, to, *destinationRect, sourceKey, destinationKey,
                                    kind_ == kSurfacePrimary, &staging_, &columnMap_, &rowMap_);
    ReleaseAndClear(from);
    ReleaseAndClear(to);
    return hr;
}

HRESULT SoftwareSurface9Wrapper::BltFast(ISurface9Wrapper* source, const RECT* sourceRect, LONG x, LONG y,
                                         const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey)
{
    if (!sourceRect)
        return E_INVALIDARG;
    const RECT destination = {x, y, x + Width(*sourceRect), y + Height(*sourceRect)};
    return Blt(source, sourceRect, &destination, sourceKey, destinationKey);
}

HRESULT SoftwareSurface9Wrapper::ColorFill(const RECT* rect, DWORD colour)
{
    IDirect3DSurface9* own = nullptr;
    GetSurface(&own);
    const HRESULT hr = CpuFill(own, rect, colour);
    ReleaseAndClear(own);
    return hr;
}

HRESULT SoftwareSurface9Wrapper::GetDC(HDC* dc)
{
    if (!dc)
        return DDERR_INVALIDPARAMS;
    ReleaseAndClear(dcSurface_);
    GetSurface(&dcSurface_);
    if (!dcSurface_)
        return DDERR_SURFACELOST;
    const HRESULT hr = dcSurface_->GetDC(dc);
    if (FAILED(hr))
        ReleaseAndClear(dcSurface_);
    return hr;
}

HRESULT SoftwareSurface9Wrapper::ReleaseDC(HDC dc)
{
    if (!dcSurface_)
        return DDERR_NODC;
    const HRESULT hr = dcSurface_->ReleaseDC(dc);
    ReleaseAndClear(dcSurface_);
    return hr;
}

// --- z-buffer --------------------------------------------------------------------

ZBuffer9Wrapper::~ZBuffer9Wrapper()
{
    if (resourceId_)
        context_->ReleaseResource(resourceId_);
}

void ZBuffer9Wrapper::GetSurface(IDirect3DSurface9** out)
{
    *out = SurfaceOf(context_, resourceId_, false);
}
