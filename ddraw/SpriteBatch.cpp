#include "ddraw/SpriteBatch.h"

#include "d3d9/DeviceStateSaver.h"

namespace {

LONG Width(const RECT& r)
{
    return r.right - r.left;
}

LONG Height(const RECT& r)
{
    return r.bottom - r.top;
}

} // namespace

void SpriteBatch::Queue(IDirect3DTexture9* texture, const RECT& sourceRect, const RECT& destinationRect)
{
    const float sx = static_cast<float>(Width(destinationRect)) / static_cast<float>(Width(sourceRect));
    const float sy = static_cast<float>(Height(destinationRect)) / static_cast<float>(Height(sourceRect));
    QueuedSprite q;
    q.texture = ComPtr<IDirect3DTexture9>(texture);
    q.sourceRect = sourceRect;
    const D3DXVECTOR2 scaling(sx, sy);
    const D3DXVECTOR2 translation(static_cast<float>(destinationRect.left), static_cast<float>(destinationRect.top));
    D3DXMatrixTransformation2D(&q.transform, nullptr, 0.0f, &scaling, nullptr, 0.0f, &translation);
    sprites_.push_back(std::move(q));
}

void SpriteBatch::Draw(IDirect3DDevice9* device, ID3DXSprite* sprite, IDirect3DSurface9* target, const Shader& shader)
{
    if (!device || !sprite || !target || sprites_.empty()) {
        sprites_.clear();
        return;
    }
    const DeviceState kSamplerFilters[] = {DeviceState::Sampler(0, D3DSAMP_MINFILTER),
                                           DeviceState::Sampler(0, D3DSAMP_MAGFILTER),
                                           DeviceState::Sampler(0, D3DSAMP_MIPFILTER)};
    // Every pixel the colour-key shader writes is opaque, so blending and
    // the alpha test the sprite turns on change nothing but cost a read of
    // the target and a test per pixel: they are turned off again.
    const DeviceState kAlphaStates[] = {DeviceState::Render(D3DRS_ALPHABLENDENABLE),
                                        DeviceState::Render(D3DRS_ALPHATESTENABLE)};
    DeviceStateSaver saved(device,
                           {DeviceState::DepthStencilBinding(), DeviceState::PixelShaderBinding(),
                            DeviceState::RenderTargetOf(0), DeviceState::Render(D3DRS_ZENABLE), kSamplerFilters[0],
                            kSamplerFilters[1], kSamplerFilters[2], kAlphaStates[0], kAlphaStates[1]});
    saved.SetDepthStencilSurface(nullptr);
    saved.SetRenderTarget(0, target);
    saved.SetRenderState(D3DRS_ZENABLE, FALSE);

    device->BeginScene();
    sprite->Begin(D3DXSPRITE_ALPHABLEND);
    // The sprite sets its own shader and filters when it begins.
    saved.Overwritten({DeviceState::PixelShaderBinding(), kSamplerFilters[0], kSamplerFilters[1], kSamplerFilters[2],
                       kAlphaStates[0], kAlphaStates[1]});
    saved.SetPixelShader(shader.pixelShader);
    if (shader.pixelShader) {
        saved.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        saved.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    if (shader.constants) {
        const float k = 1.0f / 255.0f;
        const DWORD key = state_.hasSourceKey ? state_.sourceKey : 0;
        const D3DXVECTOR4 keyColour(static_cast<float>((key >> 16) & 0xFF) * k,
                                    static_cast<float>((key >> 8) & 0xFF) * k, static_cast<float>(key & 0xFF) * k,
                                    static_cast<float>((key >> 24) & 0xFF) * k);
        shader.constants->SetVector(device, "srcColorKey", &keyColour);
        const BOOL have[2] = {state_.hasSourceKey, state_.hasDestinationKey};
        shader.constants->SetBoolArray(device, "haveColorKey", have, 2);
        shader.constants->SetBool(device, "checkAlpha", shader.checkAlpha);
    }
    // Keys need exact texels. So does nothing else, but a batch drawn at its
    // own size samples texel centres, where both filters give the same
    // colour, and point sampling is the cheaper one.
    bool unscaled = true;
    for (const QueuedSprite& q : sprites_)
        unscaled = unscaled && q.transform._11 == 1.0f && q.transform._22 == 1.0f;
    const D3DTEXTUREFILTERTYPE filter =
        (state_.hasSourceKey || state_.hasDestinationKey || unscaled) ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    saved.SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    saved.SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    saved.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    for (const QueuedSprite& q : sprites_) {
        sprite->SetTransform(&q.transform);
        sprite->Draw(q.texture.Get(), &q.sourceRect, nullptr, nullptr, 0xFFFFFFFF);
    }
    sprite->Flush();
    sprite->End();
    device->EndScene();
    sprites_.clear();
}
