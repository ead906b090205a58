// Texture-map blend modes, colour keying and alpha blending on
// pre-transformed vertices: rows of quads drawn with modulate,
// modulate-alpha and add over a striped background, a colour-keyed sprite
// texture drawn with indexed draws, and translucent quads blended over
// everything. The fault variant leaves colour keying off.
#include "host/scenes/Scene3DCommon.h"

#include <cmath>

namespace host {
namespace {

using namespace scene3d;

constexpr DWORD kKey = 0x00FF00FF;

uint32_t StripeTexel(int x, int y, int)
{
    const uint32_t r = static_cast<uint32_t>((x * 4) & 0xFF);
    const uint32_t g = static_cast<uint32_t>((y * 4) & 0xFF);
    return ((x / 4 + y / 4) % 2) ? (r << 16 | g << 8 | 0x80) : 0x00303030 | (g << 8);
}

uint32_t SpriteTexel(int x, int y, int)
{
    const int dx = x - 32, dy = y - 32;
    const int d2 = dx * dx + dy * dy;
    if (d2 > 28 * 28 || (d2 < 10 * 10 && (x / 4) % 2 == 0))
        return kKey;
    return d2 < 20 * 20 ? 0x00F0D020 : 0x00C02060;
}

class Blend3D final : public Scene3DBase {
public:
    explicit Blend3D(bool fault) : fault_(fault) {}

protected:
    const char* Name() const override { return fault_ ? "3d-blend-fault-key" : "3d-blend"; }
    DWORD Background() const override { return 0xFF101820; }

    bool Build(HostEnv&) override
    {
        textures_.resize(2);
        const DDCOLORKEY key = {kKey, kKey};
        return MakeTexture(64, 64, 1, nullptr, StripeTexel, &textures_[0]) &&
            MakeTexture(64, 64, 1, &key, SpriteTexel, &textures_[1]);
    }

    bool Draw(HostEnv& env, int index) override
    {
        const float W = static_cast<float>(env.width);
        device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
        device_->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, FALSE);

        // Three rows, one blend mode each, with vertex colours that show it.
        const DWORD blends[3] = {D3DTBLEND_MODULATE, D3DTBLEND_MODULATEALPHA, D3DTBLEND_ADD};
        const DWORD colours[4] = {0xFFFF8080, 0xFF80FF80, 0x808080FF, 0xFF404040};
        // The texture is bound before the blend mode is chosen: modulate
        // looks at the bound texture's format.
        device_->SetTexture(0, textures_[0].texture);
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
        device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        for (int row = 0; row < 3; ++row) {
            device_->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, blends[row]);
            for (int col = 0; col < 4; ++col) {
                TransformedVertex q[4];
                ScreenQuad(20.0f + col * (W - 40.0f) / 4.0f, 20.0f + row * 110.0f, (W - 40.0f) / 4.0f - 10.0f, 100.0f,
                           0.5f, colours[col], q);
                // Strips through DrawPrimitive, lists through the indexed draw.
                const HRESULT hr = (col % 2 == 0)
                    ? device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTransformedFvf, q, 4, 0)
                    : device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kTransformedFvf, q, 4,
                                                    const_cast<WORD*>(kQuadIndices), 6, 0);
                if (FAILED(hr))
                    return Fail("blend row draw");
            }
        }

        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);

        // Colour-keyed sprites: the key colour must not show. Modulate-alpha
        // carries the texels' alpha, where the keyed ones are dropped.
        device_->SetTexture(0, textures_[1].texture);
        device_->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATEALPHA);
        device_->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, fault_ ? FALSE : TRUE);
        for (int i = 0; i < 8; ++i) {
            const float x = 40.0f + i * 90.0f + 10.0f * std::sin(index * 0.1f + i);
            TransformedVertex q[4];
            ScreenQuad(x, 350.0f, 80.0f, 80.0f, 0.4f, 0xFFFFFFFF, q);
            if (FAILED(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kTransformedFvf, q, 4,
                                                     const_cast<WORD*>(kQuadIndices), 6, 0)))
                return Fail("keyed draw");
        }
        device_->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, FALSE);

        // Translucent panels: vertex alpha blended over what is there.
        device_->SetTexture(0, nullptr);
        device_->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
        device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        const DWORD panels[3] = {0x80FF0000, 0x6000FF00, 0xA00000FF};
        for (int i = 0; i < 3; ++i) {
            TransformedVertex q[4];
            ScreenQuad(60.0f + i * 220.0f + (index % 40) * 2.0f, 300.0f + i * 40.0f, 200.0f, 200.0f, 0.3f, panels[i],
                       q);
            if (FAILED(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTransformedFvf, q, 4, 0)))
                return Fail("panel draw");
        }
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
        device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
        return true;
    }

private:
    bool fault_;
};

} // namespace

std::unique_ptr<Scene> MakeScene3DBlend()
{
    return std::make_unique<Blend3D>(false);
}

std::unique_ptr<Scene> MakeScene3DBlendFaultKey()
{
    return std::make_unique<Blend3D>(true);
}

} // namespace host
