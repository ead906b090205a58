/*
 * Collects sprite blits and draws them through a D3DX sprite. Queue reduces each pair of
 * rectangles to a matrix. Draw then redirects the device to the target and sends the queue out
 * either as one scene or, when a destination key can be honoured, as one scene per sprite, each
 * after a fresh copy of the pixels beneath it. The matrix is shared knowledge: DrawScene reads the
 * scale from it to choose a filter, and PrepareDestination uses it to locate the copy's pixels.
 * Every way out of Draw leaves the queue empty.
 */
#include "ddraw/SpriteBatch.h"

#include "d3d9/DeviceStateSaver.h"

namespace {

const DeviceState kSamplerFilters[] = {DeviceState::Sampler(0, D3DSAMP_MINFILTER),
                                       DeviceState::Sampler(0, D3DSAMP_MAGFILTER),
                                       DeviceState::Sampler(0, D3DSAMP_MIPFILTER)};
// Every pixel the colour-key shader writes is opaque, so blending and the
// alpha test the sprite turns on change nothing but cost a read of the target
// and a test per pixel: they are turned off again.
const DeviceState kAlphaStates[] = {DeviceState::Render(D3DRS_ALPHABLENDENABLE),
                                    DeviceState::Render(D3DRS_ALPHATESTENABLE)};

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
    // The source rectangle must not be empty, as its sides are the divisors. A 32 pixel wide
    // source on a 64 pixel wide destination gives a scale of 2.
    const float sx = static_cast<float>(Width(destinationRect)) / static_cast<float>(Width(sourceRect));
    const float sy = static_cast<float>(Height(destinationRect)) / static_cast<float>(Height(sourceRect));
    QueuedSprite q;
    q.texture = ComPtr<IDirect3DTexture9>(texture);
    q.sourceRect = sourceRect;
    q.destinationRect = destinationRect;
    const D3DXVECTOR2 scaling(sx, sy);
    const D3DXVECTOR2 translation(static_cast<float>(destinationRect.left), static_cast<float>(destinationRect.top));
    // With no rotation, x becomes x * sx + left. The scale ends up in _11 and _22 and the offset
    // in _41 and _42, which the drawing code reads back.
    D3DXMatrixTransformation2D(&q.transform, nullptr, 0.0f, &scaling, nullptr, 0.0f, &translation);
    sprites_.push_back(std::move(q));
}

void SpriteBatch::Draw(IDirect3DDevice9* device, ID3DXSprite* sprite, IDirect3DSurface9* target, const Shader& shader)
{
    // A batch that cannot be drawn is dropped, not kept for a later call, which also releases its
    // textures.
    if (!device || !sprite || !target || sprites_.empty()) {
        sprites_.clear();
        return;
    }
    DeviceStateSaver saved(device,
                           {DeviceState::DepthStencilBinding(), DeviceState::PixelShaderBinding(),
                            DeviceState::RenderTargetOf(0), DeviceState::Render(D3DRS_ZENABLE), kSamplerFilters[0],
                            kSamplerFilters[1], kSamplerFilters[2], kAlphaStates[0], kAlphaStates[1]});
    // Unbound before the target changes, so the old depth buffer's size need not suit the new
    // target.
    saved.SetDepthStencilSurface(nullptr);
    saved.SetRenderTarget(0, target);
    saved.SetRenderState(D3DRS_ZENABLE, FALSE);

    ComPtr<IDirect3DSurface9> copy;
    D3DSURFACE_DESC targetDesc = {};
    // The destination-key path needs all of these. If one is missing, the whole queue is drawn in
    // a single scene without copies.
    if (!state_.hasDestinationKey || !shader.destinationCopy || !shader.pixelShader || !shader.constants ||
        FAILED(shader.destinationCopy->GetSurfaceLevel(0, copy.Receive())) || FAILED(target->GetDesc(&targetDesc))) {
        DrawScene(device, sprite, shader, &saved, 0, sprites_.size());
        sprites_.clear();
        return;
    }
    DeviceStateSaver copyStates(device,
                                {DeviceState::TextureOf(1), DeviceState::Sampler(1, D3DSAMP_MINFILTER),
                                 DeviceState::Sampler(1, D3DSAMP_MAGFILTER),
                                 DeviceState::Sampler(1, D3DSAMP_MIPFILTER)});
    copyStates.SetTexture(1, shader.destinationCopy);
    // The key is compared with exact colours, so the copy must not be filtered.
    copyStates.SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    copyStates.SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    copyStates.SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // One scene per sprite, its copy made outside the scene: the next
    // sprite's copy sees this one.
    for (size_t i = 0; i < sprites_.size(); ++i)
        if (PrepareDestination(device, target, targetDesc, copy.Get(), shader.constants, sprites_[i]))
            DrawScene(device, sprite, shader, &saved, i, i + 1);
    sprites_.clear();
}

void SpriteBatch::DrawScene(IDirect3DDevice9* device, ID3DXSprite* sprite, const Shader& shader,
                            DeviceStateSaver* saved, size_t first, size_t last) const
{
    device->BeginScene();
    sprite->Begin(D3DXSPRITE_ALPHABLEND);
    // The sprite sets its own shader and filters when it begins.
    saved->Overwritten({DeviceState::PixelShaderBinding(), kSamplerFilters[0], kSamplerFilters[1], kSamplerFilters[2],
                        kAlphaStates[0], kAlphaStates[1]});
    saved->SetPixelShader(shader.pixelShader);
    // Without a pixel shader, the sprite's own blending and alpha test stay on.
    if (shader.pixelShader) {
        saved->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        saved->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    if (shader.constants) {
        SetKeyConstants(device, shader.constants);
        shader.constants->SetBool(device, "checkAlpha", shader.checkAlpha);
    }
    // Keys need exact texels. So does nothing else, but a batch drawn at its
    // own size samples texel centres, where both filters give the same
    // colour, and point sampling is the cheaper one.
    bool unscaled = true;
    // Equal sizes divide to exactly 1.0f, so comparing floats directly works here. One sprite
    // going from 64 to 65 pixels makes the whole range linear, unless a key is set.
    for (size_t i = first; i < last; ++i)
        unscaled = unscaled && sprites_[i].transform._11 == 1.0f && sprites_[i].transform._22 == 1.0f;
    const D3DTEXTUREFILTERTYPE filter =
        (state_.hasSourceKey || state_.hasDestinationKey || unscaled) ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    saved->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    saved->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    saved->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    for (size_t i = first; i < last; ++i) {
        // The matrix alone places the sprite, since centre and position are null; the white colour
        // leaves the texels unchanged.
        sprite->SetTransform(&sprites_[i].transform);
        sprite->Draw(sprites_[i].texture.Get(), &sprites_[i].sourceRect, nullptr, nullptr, 0xFFFFFFFF);
    }
    // D3DX holds the quads back until the flush, so they are drawn with the shader, constants and
    // filters set after Begin. Changing those earlier in the loop would affect sprites already
    // passed to it.
    sprite->Flush();
    sprite->End();
    device->EndScene();
}

namespace {

// Reorders a key from 0xAARRGGBB to red, green, blue, alpha in the range 0 to 1: 0x00FF00FF
// becomes (1, 0, 1, 0).
D3DXVECTOR4 KeyColour(DWORD key)
{
    const float k = 1.0f / 255.0f;
    return D3DXVECTOR4(static_cast<float>((key >> 16) & 0xFF) * k, static_cast<float>((key >> 8) & 0xFF) * k,
                       static_cast<float>(key & 0xFF) * k, static_cast<float>((key >> 24) & 0xFF) * k);
}

} // namespace

void SpriteBatch::SetKeyConstants(IDirect3DDevice9* device, ID3DXConstantTable* constants) const
{
    const D3DXVECTOR4 sourceColour = KeyColour(state_.hasSourceKey ? state_.sourceKey : 0);
    constants->SetVector(device, "srcColorKey", &sourceColour);
    const D3DXVECTOR4 destinationColour = KeyColour(state_.hasDestinationKey ? state_.destinationKey : 0);
    constants->SetVector(device, "dstColorKey", &destinationColour);
    // Index 0 is the source key and index 1 the destination key. These flags tell an absent key
    // from a black one, as both send the colour 0.
    const BOOL have[2] = {state_.hasSourceKey, state_.hasDestinationKey};
    constants->SetBoolArray(device, "haveColorKey", have, 2);
}

bool SpriteBatch::PrepareDestination(IDirect3DDevice9* device, IDirect3DSurface9* target,
                                     const D3DSURFACE_DESC& targetDesc, IDirect3DSurface9* copy,
                                     ID3DXConstantTable* constants, const QueuedSprite& q) const
{
    // Clipped to the target, because StretchRect does not accept rectangles outside a surface. A
    // sprite from -10 to 54 copies columns 0 to 54.
    RECT area = q.destinationRect;
    area.left = area.left < 0 ? 0 : area.left;
    area.top = area.top < 0 ? 0 : area.top;
    area.right = area.right > static_cast<LONG>(targetDesc.Width) ? static_cast<LONG>(targetDesc.Width) : area.right;
    area.bottom =
        area.bottom > static_cast<LONG>(targetDesc.Height) ? static_cast<LONG>(targetDesc.Height) : area.bottom;
    if (area.right <= area.left || area.bottom <= area.top)
        return false;
    // The same rectangle on both sides keeps each pixel at its target coordinates, so the mapping
    // below can divide by the target's size.
    device->StretchRect(target, &area, copy, &area, D3DTEXF_POINT);

    // The sprite's texture coordinate u lands on destination column
    // left + (u * texture width - source left) * scale; the copy is read a
    // quarter pixel past that, inside the pixel whichever corner of it the
    // coordinate names.
    D3DSURFACE_DESC texture = {};
    q.texture->GetLevelDesc(0, &texture);
    const float sx = q.transform._11, sy = q.transform._22;
    const float width = static_cast<float>(targetDesc.Width), height = static_cast<float>(targetDesc.Height);
    // Scale in x and y, offset in z and w. Take a 256 wide texture, source left 64, scale 2,
    // destination left 100 and a 640 wide target: x is 0.8 and z is (100 - 128 + 0.25) / 640. The
    // source's left edge, u = 0.25, then lands on column 100.25. The offset comes from the
    // unclipped position, so clipping the copied area does not shift it.
    const D3DXVECTOR4 map(static_cast<float>(texture.Width) * sx / width,
                          static_cast<float>(texture.Height) * sy / height,
                          (q.transform._41 - static_cast<float>(q.sourceRect.left) * sx + 0.25f) / width,
                          (q.transform._42 - static_cast<float>(q.sourceRect.top) * sy + 0.25f) / height);
    constants->SetVector(device, "dstFromSource", &map);
    return true;
}
