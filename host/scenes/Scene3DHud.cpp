// 2D over 3D as the game draws its interface over a scene: a few lit,
// textured boxes under a directional light, then, after EndScene, a panel
// filled, a picture blitted and colour-keyed icons drawn with BltFast onto
// the same back buffer before it goes to the primary. The fault variant
// draws the icons without their key.
#include "host/scenes/Scene3DCommon.h"

#include <cmath>
#include <cstring>

namespace host {
namespace {

using namespace scene3d;

// Marks the transparent icon pixels. It must differ from both icon colours, or parts of the icons
// would vanish in the keyed blit.
constexpr DWORD kKey = 0x00FF00FF;
constexpr int kIcon = 32;

// Red wraps past 255 from x = 52 on (260 becomes 4), which gives a visible edge; green reaches
// only 189 on a 64-texel texture. The masks keep each value inside its own channel.
uint32_t PanelTexel(int x, int y, int)
{
    return static_cast<uint32_t>((x * 5) & 0xFF) << 16 | static_cast<uint32_t>((y * 3) & 0xFF) << 8 | 0x90;
}

// Both icons lie side by side in one 64 x 32 picture: a disc of radius 13 on the left, a diamond
// on the right. At x = 40, y = 16, kind is 1 and dx is -8, so 8 < 14 and the pixel belongs to the
// diamond. Pixels outside either shape get the key.
uint32_t IconPixel(int x, int y)
{
    const int dx = x % kIcon - kIcon / 2, dy = y - kIcon / 2;
    const int kind = x / kIcon;
    const bool inside = kind == 0 ? dx * dx + dy * dy < 13 * 13 : (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) < 14;
    return inside ? (kind == 0 ? 0x0030E0F0 : 0x00F0E030) : kKey;
}

// Draw renders the boxes through the device, while Overlay works on the back buffer with
// DirectDraw blits, which have to stay outside BeginScene and EndScene. The icon surface is this
// class's own and goes in Destroy.
class Hud3D final : public Scene3DBase {
public:
    explicit Hud3D(bool fault) : fault_(fault) {}

protected:
    const char* Name() const override { return fault_ ? "3d-hud-fault-key" : "3d-hud"; }

    bool Build(HostEnv& env) override
    {
        Box(&box_, &boxIndices_);
        textures_.resize(1);
        if (!MakeTexture(64, 64, 1, nullptr, PanelTexel, &textures_[0]))
            return false;
        D3DMATERIALHANDLE h = 0;
        // With no ambient reflection, the emissive 0.2 is what keeps faces turned away from the
        // light from going black.
        if (!MakeMaterial(0.9f, 0.9f, 0.9f, 1.0f, 0.0f, 0.2f, 0.0f, 0.0f, &h))
            return Fail("material");
        material_ = h;
        if (!AddLight(D3DLIGHT_DIRECTIONAL, 0.9f, 0.85f, 0.8f, 0, 0, 0, 0.5f, -0.7f, 0.6f, 1000.0f, 1.0f, 0.0f))
            return Fail("light");
        SetCamera(env, 0.0f, 2.5f, -6.0f, 0.0f, 0.0f, 0.0f);

        DDSURFACEDESC2 d = PlainSurfaceDescription(2 * kIcon, kIcon, DDSCAPS_SYSTEMMEMORY);
        if (FAILED(dd_->CreateSurface(&d, &icons_, nullptr)))
            return Fail("icon surface");
        // Low and high value are equal, so exactly one colour is keyed. The key is set in both
        // variants; whether it takes effect is decided by the flag passed to BltFast.
        DDCOLORKEY key = {kKey, kKey};
        if (FAILED(icons_->SetColorKey(DDCKEY_SRCBLT, &key)))
            return Fail("icon key");
        DDSURFACEDESC2 l;
        std::memset(&l, 0, sizeof(l));
        // DirectDraw checks the structure size and rejects the call if it is not filled in.
        l.dwSize = sizeof(l);
        if (FAILED(icons_->Lock(nullptr, &l, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
            return Fail("icon lock");
        for (int y = 0; y < kIcon; ++y) {
            // The pitch is in bytes and may be larger than the 256 bytes of pixels in a row, so
            // the row address is computed on a byte pointer before the cast.
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.lpSurface) + l.lPitch * y);
            for (int x = 0; x < 2 * kIcon; ++x)
                row[x] = IconPixel(x, y);
        }
        // A surface that is still locked cannot be blitted from, so this has to come before the
        // first Overlay.
        icons_->Unlock(nullptr);
        return true;
    }

    bool Draw(HostEnv&, int index) override
    {
        device_->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
        device_->SetTexture(0, textures_[0].texture);
        device_->SetLightState(D3DLIGHTSTATE_MATERIAL, material_);
        for (int i = 0; i < 3; ++i) {
            // The 2.1 radian step gives the boxes different phases: in frame 10 the middle one
            // stands at 0.4 + 2.1 = 2.5 radians.
            const float a = static_cast<float>(index) * 0.04f + static_cast<float>(i) * 2.1f;
            // The leftmost matrix applies first, so each box turns about its own centre and is
            // then moved to x = -2.2, 0 or 2.2. Translating first would swing it around the
            // origin.
            D3DMATRIX m = Multiply(Multiply(RotationY(a), RotationX(0.4f + 0.2f * i)),
                                   Translation(-2.2f + 2.2f * static_cast<float>(i), 0.0f, 0.0f));
            device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
            if (FAILED(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kUnlitFvf, box_.data(),
                                                     static_cast<DWORD>(box_.size()), boxIndices_.data(),
                                                     static_cast<DWORD>(boxIndices_.size()), 0)))
                return Fail("box draw");
        }
        device_->SetTexture(0, nullptr);
        return true;
    }

    bool Overlay(HostEnv& env, int index) override
    {
        // The interface bar along the bottom.
        DDBLTFX fx;
        // One structure serves both fills; only the colour changes between them.
        std::memset(&fx, 0, sizeof(fx));
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = 0x00283848;
        RECT bar = {0, env.height - 80, env.width, env.height};
        if (FAILED(back_->Blt(&bar, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
            return Fail("bar fill");
        fx.dwFillColor = 0x00C0A040;
        RECT gauge = {20, env.height - 60, 20 + (index * 7) % 300, env.height - 40};
        // The width is (index * 7) % 300, so frame 42 gives 294 and frame 43 gives 1. In frame 0
        // it is zero, and the first test skips the blit because an empty rectangle would make it
        // fail.
        if (gauge.right > gauge.left && FAILED(back_->Blt(&gauge, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
            return Fail("gauge fill");
        // Without the flag BltFast copies every pixel, so the key colour shows as a square around
        // each icon.
        const DWORD keyFlag = fault_ ? 0 : DDBLTFAST_SRCCOLORKEY;
        for (int i = 0; i < 12; ++i) {
            RECT r = {(i % 2) * kIcon, 0, (i % 2 + 1) * kIcon, kIcon};
            // Icons alternate between the two kinds, 36 pixels apart. BltFast does not clip: the
            // last icon covers x from 756 to 788, so a narrower back buffer makes the call fail
            // and with it the frame.
            const DWORD x = static_cast<DWORD>(360 + i * 36), y = static_cast<DWORD>(env.height - 64);
            if (FAILED(back_->BltFast(x, y, icons_, &r, keyFlag | DDBLTFAST_WAIT)))
                return Fail("icon BltFast");
        }
        return true;
    }

    // Does nothing when Build stopped before the icon surface was made, because the pointer is
    // then still null.
    void Destroy() override { ReleaseAndClear(icons_); }

private:
    bool fault_;
    std::vector<UnlitVertex> box_;
    std::vector<WORD> boxIndices_;
    D3DMATERIALHANDLE material_ = 0;
    IDirectDrawSurface4* icons_ = nullptr;
};

} // namespace

std::unique_ptr<Scene> MakeScene3DHud()
{
    return std::make_unique<Hud3D>(false);
}

std::unique_ptr<Scene> MakeScene3DHudFaultKey()
{
    return std::make_unique<Hud3D>(true);
}

} // namespace host
