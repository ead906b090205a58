// The richest 3D scene: a textured ground and a hundred textured boxes of
// untransformed, unlit vertices, lit by a directional sun and two moving
// point lights, with several materials; one indexed draw per object.
// The fault variant gives one point light another colour.
#include "host/scenes/Scene3DCommon.h"

#include <cmath>

namespace host {
namespace {

using namespace scene3d;

constexpr int kBoxesPerSide = 10;
// The device lights vertices, not pixels, so the ground needs many of them for the point lights to
// show as pools. Scaled to 20 units, a quad is 0.625 units wide against a light range of 7.
constexpr int kGridQuads = 32;

// Shade lies between 150 and 189, and dark squares take half of it. At x = 8, y = 0 the square is
// dark and the shade is 174, so each channel becomes 87.
uint32_t CheckerTexel(int x, int y, int)
{
    const bool dark = ((x / 8) + (y / 8)) % 2 != 0;
    const uint32_t shade = static_cast<uint32_t>(150 + (x * 3 + y * 5) % 40);
    return dark ? (shade / 2) << 16 | (shade / 2) << 8 | (shade / 2) : shade << 16 | shade << 8 | shade;
}

// Draws a border four texels wide and a diagonal brace; the limit of 60 assumes a 64-texel
// texture. Elsewhere red peaks at 0xDE and green at 0xA5, so neither overflows its channel.
uint32_t CrateTexel(int x, int y, int)
{
    const bool frame = x < 4 || y < 4 || x >= 60 || y >= 60 || (x - y < 3 && y - x < 3);
    const uint32_t r = frame ? 0x60 : static_cast<uint32_t>(0xC0 + (y % 16) * 2);
    const uint32_t g = frame ? 0x40 : static_cast<uint32_t>(0x90 + (x % 8) * 3);
    return r << 16 | g << 8 | 0x40;
}

// Build creates meshes, materials and lights once; each Draw first repositions the two point
// lights, then draws the ground and the boxes with them. The variant flag changes only the name
// and the second light's colour.
class Lit3D final : public Scene3DBase {
public:
    explicit Lit3D(bool fault) : fault_(fault) {}

protected:
    const char* Name() const override { return fault_ ? "3d-lit-fault-light" : "3d-lit"; }

    bool Build(HostEnv& env) override
    {
        Box(&boxVertices_, &boxIndices_);
        Grid(kGridQuads, &gridVertices_, &gridIndices_);
        textures_.resize(2);
        if (!MakeTexture(64, 64, 1, nullptr, CheckerTexel, &textures_[0]) ||
            !MakeTexture(64, 64, 1, nullptr, CrateTexel, &textures_[1]))
            return false;
        // Four tints of one kind of material. Their order matters, because Draw picks a handle by
        // box number modulo 4 and uses the first for the ground as well.
        const float colours[4][3] = {{1.0f, 0.9f, 0.8f}, {0.6f, 0.8f, 1.0f}, {1.0f, 0.6f, 0.5f}, {0.7f, 1.0f, 0.6f}};
        for (const auto& c : colours) {
            D3DMATERIALHANDLE h = 0;
            if (!MakeMaterial(c[0], c[1], c[2], 1.0f, 0.0f, 0.15f, 0.0f, 0.0f, &h))
                return Fail("material");
            handles_.push_back(h);
        }
        // The sun never moves, so its pointer is only tested and not kept.
        if (!AddLight(D3DLIGHT_DIRECTIONAL, 0.7f, 0.7f, 0.65f, 0, 0, 0, -0.4f, -1.0f, 0.3f, 1000.0f, 1.0f, 0.0f))
            return Fail("sun");
        // Colour and position given here are only starting values: MoveLight replaces them before
        // the first draw of every frame. The pointers are kept for that purpose, and this class
        // does not release them.
        point1_ = AddLight(D3DLIGHT_POINT, 1.0f, 0.5f, 0.2f, 0, 2, 0, 0, 0, 0, 7.0f, 1.0f, 0.0f);
        point2_ = AddLight(D3DLIGHT_POINT, 0.2f, 0.5f, 1.0f, 0, 2, 0, 0, 0, 0, 7.0f, 1.0f, 0.0f);
        if (!point1_ || !point2_)
            return Fail("point lights");
        SetCamera(env, 0.0f, 9.0f, -15.0f, 0.0f, 0.0f, 0.0f);
        // Set once here, as nothing in Draw changes the blend mode.
        device_->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
        return true;
    }

    // SetLight replaces the whole description, so every property is filled in again even though
    // only position and colour vary. Height is fixed at 1.5.
    void MoveLight(IDirect3DLight* light, float r, float g, float b, float x, float z)
    {
        D3DLIGHT2 l = {};
        // The size tells Direct3D that this is the longer D3DLIGHT2 and not the D3DLIGHT the
        // parameter type suggests; the flags below are part of the longer form.
        l.dwSize = sizeof(l);
        l.dltType = D3DLIGHT_POINT;
        l.dcvColor.r = r;
        l.dcvColor.g = g;
        l.dcvColor.b = b;
        l.dcvColor.a = 1.0f;
        l.dvPosition.x = x;
        l.dvPosition.y = 1.5f;
        l.dvPosition.z = z;
        // Constant attenuation within the range: the legacy and the Direct3D 9
        // attenuation formulas agree only there.
        l.dvRange = 7.0f;
        l.dvAttenuation0 = 1.0f;
        // The active flag has to be repeated on each update, or the light would go out.
        l.dwFlags = D3DLIGHT_ACTIVE | D3DLIGHT_NO_SPECULAR;
        light->SetLight(reinterpret_cast<D3DLIGHT*>(&l));
    }

    bool Draw(HostEnv&, int index) override
    {
        const float t = static_cast<float>(index) * 0.05f;
        // A circle of radius 5 around the middle of the ground, completed in about 126 frames,
        // since t grows by 0.05 per frame.
        MoveLight(point1_, 0.8f, 0.4f, 0.15f, 5.0f * std::cos(t), 5.0f * std::sin(t));
        // Both branches follow the same path, an ellipse of 5 by 4 run at 0.7 of the first light's
        // speed from the opposite side, so the variants differ in colour alone.
        if (fault_)
            MoveLight(point2_, 0.2f, 1.0f, 0.2f, -5.0f * std::cos(t * 0.7f), 4.0f * std::sin(t * 0.7f));
        else
            MoveLight(point2_, 0.2f, 0.5f, 1.0f, -5.0f * std::cos(t * 0.7f), 4.0f * std::sin(t * 0.7f));

        // Ground.
        D3DMATRIX world = Scaling(10.0f, 1.0f, 10.0f);
        // Stretches the grid to run from -10 to 10, which leaves a margin around the outermost
        // boxes, centred at 8.1.
        device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
        device_->SetTexture(0, textures_[0].texture);
        device_->SetLightState(D3DLIGHTSTATE_MATERIAL, handles_[0]);
        if (FAILED(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kUnlitFvf, gridVertices_.data(),
                                                 static_cast<DWORD>(gridVertices_.size()), gridIndices_.data(),
                                                 static_cast<DWORD>(gridIndices_.size()), 0)))
            return Fail("ground draw");

        // Boxes, one draw each.
        device_->SetTexture(0, textures_[1].texture);
        for (int j = 0; j < kBoxesPerSide; ++j)
            for (int i = 0; i < kBoxesPerSide; ++i) {
                // The box number drives spin, height and material. Box 37 (j = 3, i = 7) stands at
                // x = 4.5, z = -2.7, turns at 1.6 times the base rate, is centred at height 0.65
                // and takes material 1.
                const int k = j * kBoxesPerSide + i;
                const float x = -8.1f + 1.8f * static_cast<float>(i);
                const float z = -8.1f + 1.8f * static_cast<float>(j);
                // Adding k gives each box its own starting angle, so even boxes with equal rates
                // are not aligned.
                const float spin = t * (1.0f + static_cast<float>(k % 5) * 0.3f) + static_cast<float>(k);
                // Rigid motion only: scaled normals would light differently
                // wherever normals are renormalised.
                D3DMATRIX m = Multiply(RotationY(spin), Translation(x, 0.5f + 0.15f * static_cast<float>(k % 4), z));
                device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
                // The material is device state, so it must be selected before each draw; otherwise
                // the box would take the previous one's colour.
                device_->SetLightState(D3DLIGHTSTATE_MATERIAL, handles_[static_cast<size_t>(k % 4)]);
                if (FAILED(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kUnlitFvf, boxVertices_.data(),
                                                         static_cast<DWORD>(boxVertices_.size()), boxIndices_.data(),
                                                         static_cast<DWORD>(boxIndices_.size()), 0)))
                    return Fail("box draw");
            }
        // Unbinds the crate texture, so the device does not keep a reference to it after the
        // frame.
        device_->SetTexture(0, nullptr);
        return true;
    }

private:
    bool fault_;
    std::vector<UnlitVertex> boxVertices_, gridVertices_;
    std::vector<WORD> boxIndices_, gridIndices_;
    // Material handles in the order of the colour table in Build, always four once Build has
    // succeeded.
    std::vector<D3DMATERIALHANDLE> handles_;
    IDirect3DLight* point1_ = nullptr;
    IDirect3DLight* point2_ = nullptr;
};

} // namespace

std::unique_ptr<Scene> MakeScene3DLit()
{
    return std::make_unique<Lit3D>(false);
}

// The same scene with the second point light green instead of blue.
std::unique_ptr<Scene> MakeScene3DLitFaultLight()
{
    return std::make_unique<Lit3D>(true);
}

} // namespace host
