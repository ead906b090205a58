// Fog and mip-mapping on pre-lit vertices: a long ground and rows of
// pillars with vertex colours, a mip-mapped ground texture whose levels
// differ in colour (so the mip filter shows), linear fog set through the
// light states. The fault variant ends the fog nearer.
#include "host/scenes/Scene3DCommon.h"

#include <cmath>
#include <cstring>

namespace host {
namespace {

using namespace scene3d;

// Serves as both the fog colour and the clear colour, so geometry that is fully fogged merges with
// the background. If the two differed, distant pillars would stand out as flat silhouettes.
constexpr DWORD kFogColour = 0x00A0B0C0;

// Each level has its own tint, and the check size shrinks with the level: 8 texels at level 0, 4
// at level 1, 1 at level 3. With each level half the size of the one before, the checks keep their
// place on the ground and only the tint tells which level is being sampled.
uint32_t MipTexel(int x, int y, int level)
{
    static const uint32_t tints[4] = {0x00E0E0E0, 0x00E0A060, 0x0060C060, 0x006080E0};
    const bool dark = ((x >> (3 - (level < 3 ? level : 3))) + (y >> (3 - (level < 3 ? level : 3)))) % 2 != 0;
    const uint32_t t = tints[level & 3];
    // Halves all three channels in one shift; the mask drops any low bit that would spill into the
    // channel below. 0x00E0A060 becomes 0x00705030.
    return dark ? (t >> 1) & 0x007F7F7F : t;
}

uint32_t StoneTexel(int x, int y, int)
{
    // The remainder keeps v between 120 and 179, so it fits a byte and the shifts below cannot
    // overlap. At x = 1, y = 1, 7 ^ 13 is 10, so v is 130 and blue is 97.
    const uint32_t v = static_cast<uint32_t>(120 + ((x * 7) ^ (y * 13)) % 60);
    return v << 16 | v << 8 | (v * 3 / 4);
}

// Light states take a DWORD, but the fog distances are floats, so the bits are passed unchanged:
// 4.0f goes in as 0x40800000. A plain cast would hand over the integer 4 instead.
DWORD Float(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Build bakes the geometry and its shading once; Draw changes only states and world matrices. The
// variant flag alters the name and the fog end distance, nothing else.
class Fog3D final : public Scene3DBase {
public:
    explicit Fog3D(bool fault) : fault_(fault) {}

protected:
    const char* Name() const override { return fault_ ? "3d-fog-fault-fog" : "3d-fog"; }
    DWORD Background() const override { return 0xFF000000 | kFogColour; }

    bool Build(HostEnv& env) override
    {
        // Sized before the calls below take element addresses, since growing the vector later
        // would move the elements.
        textures_.resize(2);
        if (!MakeTexture(64, 64, 4, nullptr, MipTexel, &textures_[0]) ||
            !MakeTexture(32, 32, 1, nullptr, StoneTexel, &textures_[1]))
            return false;
        // The ground: a 24 x 24 grid, 4 by 40 units, coloured by position.
        std::vector<UnlitVertex> grid;
        // The indices are used as Grid made them, so the loop must add exactly one vertex per grid
        // vertex, in the same order. The same holds for Box and the pillar.
        Grid(24, &grid, &groundIndices_);
        for (const UnlitVertex& g : grid) {
            LitVertex v;
            // Moves the -1 to 1 grid to x from -4 to 4 and z from 0 to 40, so the ground starts at
            // the origin and runs away from the camera.
            v.x = g.x * 4.0f;
            v.y = 0.0f;
            v.z = (g.z + 1.0f) * 20.0f;
            // Falls from 200 at the left edge to 120 at the right, so the cast never sees a
            // negative value. Blue stays at full strength.
            const uint32_t shade = static_cast<uint32_t>(200 - (g.x + 1.0f) * 40.0f);
            v.diffuse = 0xFF000000 | shade << 16 | shade << 8 | 0xFF;
            v.specular = 0;
            v.u = g.u * 2.0f;
            v.v = g.v * 10.0f;
            ground_.push_back(v);
        }
        // A pillar: a box stretched upwards, pre-lit per face.
        std::vector<UnlitVertex> box;
        Box(&box, &pillarIndices_);
        for (const UnlitVertex& b : box) {
            LitVertex v;
            v.x = b.x * 0.6f;
            // The offset comes before the stretch, so a box centred on the origin stands on y = 0
            // and reaches y = 3.
            v.y = (b.y + 0.5f) * 3.0f;
            v.z = b.z * 0.6f;
            // LitVertex has no normal, so the shading is worked out here from the box normal. The
            // top face gives 0.55 + 0.45 * 0.8 = 0.91, or 232 of 255; the bottom gives 0.19 and is
            // raised to the floor of 0.2, or 51.
            const float light = 0.55f + 0.45f * (b.nx * -0.5f + b.ny * 0.8f + b.nz * -0.3f);
            const uint32_t c = static_cast<uint32_t>(255.0f * (light < 0.2f ? 0.2f : (light > 1.0f ? 1.0f : light)));
            v.diffuse = 0xFF000000 | c << 16 | c << 8 | c;
            v.specular = 0;
            v.u = b.u;
            v.v = b.v * 3.0f;
            pillar_.push_back(v);
        }
        SetCamera(env, 0.0f, 2.0f, -2.0f, 0.0f, 1.2f, 10.0f);
        return true;
    }

    bool Draw(HostEnv&, int index) override
    {
        // Fog is switched on again for each frame because the end of this method switches it off.
        device_->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE);
        device_->SetRenderState(D3DRENDERSTATE_FOGCOLOR, kFogColour);
        device_->SetLightState(D3DLIGHTSTATE_FOGMODE, D3DFOG_LINEAR);
        device_->SetLightState(D3DLIGHTSTATE_FOGSTART, Float(4.0f));
        // Linear fog leaves (end - distance) / (end - start) of the object's own colour. At
        // distance 17 that is 13 / 26, or half, with the end at 30, but only 1 / 14 with the end
        // at 18.
        device_->SetLightState(D3DLIGHTSTATE_FOGEND, Float(fault_ ? 18.0f : 30.0f));
        device_->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);

        // Ground, mip-mapped and wrapped.
        device_->SetTexture(0, textures_[0].texture);
        // Blends neighbouring mip levels, so the level tints fade into one another with distance
        // instead of changing at a hard line.
        device_->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_LINEAR);
        device_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
        // Runs from 0 to 4.9 units and starts again, so frame 50 is drawn exactly like frame 0.
        // Ground and pillars subtract the same scroll and therefore move together.
        const float scroll = static_cast<float>(index % 50) * 0.1f;
        D3DMATRIX world = Translation(0.0f, 0.0f, -scroll);
        device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
        if (FAILED(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kLitFvf, ground_.data(),
                                                 static_cast<DWORD>(ground_.size()), groundIndices_.data(),
                                                 static_cast<DWORD>(groundIndices_.size()), 0)))
            return Fail("ground draw");

        // Two rows of pillars into the fog.
        device_->SetTexture(0, textures_[1].texture);
        // The stone texture has a single level, so the mip filter left on by the ground is turned
        // off.
        device_->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_NONE);
        device_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        for (int i = 0; i < 12; ++i)
            for (int side = -1; side <= 1; side += 2) {
                // The rows stand at x = -2.6 and 2.6, inside the ground's edges, with z from 1 to
                // 34 before scrolling. The farthest pillars lie beyond both fog ends and take on
                // the fog colour completely.
                D3DMATRIX m =
                    Translation(2.6f * static_cast<float>(side), 0.0f, 3.0f * static_cast<float>(i) + 1.0f - scroll);
                device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
                if (FAILED(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kLitFvf, pillar_.data(),
                                                         static_cast<DWORD>(pillar_.size()), pillarIndices_.data(),
                                                         static_cast<DWORD>(pillarIndices_.size()), 0)))
                    return Fail("pillar draw");
            }
        // Puts back wrapping, fog and the empty texture stage so that later drawing does not
        // inherit them. An early return on a failed draw skips these resets.
        device_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
        device_->SetRenderState(D3DRENDERSTATE_FOGENABLE, FALSE);
        device_->SetTexture(0, nullptr);
        return true;
    }

private:
    bool fault_;
    // Vertices already moved and coloured by Build, one shared pillar mesh serving all 24 draws.
    std::vector<LitVertex> ground_, pillar_;
    std::vector<WORD> groundIndices_, pillarIndices_;
};

} // namespace

std::unique_ptr<Scene> MakeScene3DFog()
{
    return std::make_unique<Fog3D>(false);
}

std::unique_ptr<Scene> MakeScene3DFogFaultFog()
{
    return std::make_unique<Fog3D>(true);
}

} // namespace host
