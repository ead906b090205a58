// What the other 3D scenes leave out: a material that reflects ambient light,
// point lights that fade with distance, and a small texture magnified with
// bilinear filtering. Three panels side by side, each showing one of them:
//
// - "ambient": a flat panel whose material has an ambient colour, lit by the
//   white ambient light state and by a sun at 60 degrees. The module gives
//   each light an ambient part equal to its colour, the platform's own
//   Direct3D 6 lights have none: on the module the panel is brighter by the
//   material's ambient colour times the sun's colour, the extra printed
//   after the run for the comparison to add to the platform's picture.
// - "point-lights": a finely divided panel without ambient reflection, lit
//   by two point lights with constant, linear and quadratic attenuation
//   whose range ends before the ambient panel.
// - "magnified": an 8 x 4 texture stretched over a 512 x 192 pixel quad of
//   pre-transformed vertices with the linear magnification filter.
//
// Fault variants change one panel slightly: the ambient reflection, one
// light's linear attenuation, the magnification filter (point instead of
// linear).
#include "host/scenes/Scene3DCommon.h"

#include <cmath>
#include <cstdio>

namespace host {
namespace {

using namespace scene3d;

enum class Fault { None, Ambient, Attenuation, Filter };

// The panels face the camera at (0, 0, -10); the ambient panel stands
// further back, out of the point lights' range.
struct Panel {
    float left, bottom, right, top, z;
};
constexpr Panel kAmbientPanel = {-9.6f, -0.8f, -3.2f, 5.6f, 6.0f};
constexpr Panel kLightPanel = {0.5f, -0.5f, 6.0f, 3.5f, 0.0f};
constexpr float kEyeZ = -10.0f;

// The ambient panel's material and the sun; the module's extra on that panel
// is ambient * sun per channel (no channel reaches 1, so nothing clips).
constexpr float kAmbientColour[3] = {0.25f, 0.20f, 0.15f};
constexpr float kAmbientDiffuse[3] = {0.5f, 0.4f, 0.3f};
constexpr float kFaultyAmbientScale = 0.85f;
constexpr float kSunColour[3] = {0.6f, 0.5f, 0.4f};
// Towards the sun: (0.5, 0.7071, -0.5), 60 degrees off the panels' normal.
constexpr float kSunDirection[3] = {-0.5f, -0.70710678f, 0.5f};

// The point lights' range covers their panel and ends more than two units
// before the ambient panel.
constexpr float kPointRange = 6.0f;
constexpr float kAttenuation[3] = {1.0f, 0.3f, 0.15f};
constexpr float kFaultyLinearAttenuation = 0.45f;
constexpr float kLightDiffuse = 0.55f;

struct PointLight {
    float colour[3];
    float position[3];
};

// Where the two point lights are in frame `index`: they circle slowly in
// front of their panel.
void PlacePointLights(int index, PointLight* warm, PointLight* cold)
{
    const float t = static_cast<float>(index) * 0.04f;
    *warm = {{0.8f, 0.55f, 0.3f}, {2.2f + 0.6f * std::cos(t), 1.0f + 0.5f * std::sin(t), -1.2f}};
    *cold = {{0.3f, 0.55f, 0.8f}, {4.6f - 0.5f * std::sin(t), 2.3f, -1.0f}};
}

// The magnified quad, in screen pixels.
constexpr int kMagX = 144, kMagY = 392, kMagW = 512, kMagH = 192;
constexpr int kMagTexW = 8, kMagTexH = 4;

uint32_t PaletteTexel(int x, int y, int)
{
    static const uint32_t colours[kMagTexH][kMagTexW] = {
        {0x00E02020, 0x00F0F0F0, 0x0020A0E0, 0x00101010, 0x00E0C020, 0x0040E040, 0x00802080, 0x00C0C0C0},
        {0x00202020, 0x00E08020, 0x00F0F0F0, 0x002040C0, 0x00C02060, 0x00101010, 0x0080E0E0, 0x00E04040},
        {0x0020C080, 0x00101010, 0x00E0E040, 0x00F0F0F0, 0x00404040, 0x002080F0, 0x00F0A0A0, 0x00206020},
        {0x00F0F0F0, 0x006040E0, 0x00202020, 0x00E06060, 0x0040A040, 0x00F0F0F0, 0x00101010, 0x00A0A020},
    };
    return colours[y % kMagTexH][x % kMagTexW];
}

class Ambient3D final : public Scene3DBase {
public:
    explicit Ambient3D(Fault fault) : fault_(fault) {}

protected:
    const char* Name() const override
    {
        switch (fault_) {
        case Fault::Ambient: return "3d-ambient-fault-ambient";
        case Fault::Attenuation: return "3d-ambient-fault-atten";
        case Fault::Filter: return "3d-ambient-fault-filter";
        default: return "3d-ambient";
        }
    }
    DWORD Background() const override { return 0xFF182028; }

    bool Build(HostEnv& env) override
    {
        Grid(4, &ambientGrid_, &ambientIndices_);
        Grid(40, &lightGrid_, &lightIndices_);
        textures_.resize(1);
        if (!MakeTexture(kMagTexW, kMagTexH, 1, nullptr, PaletteTexel, &textures_[0]))
            return false;

        // MakeMaterial's ambient is a factor of the colour: diffuse and
        // ambient of the ambient panel keep the ratio 2 : 1.
        const float scale = fault_ == Fault::Ambient ? kFaultyAmbientScale : 1.0f;
        if (!MakeMaterial(kAmbientDiffuse[0], kAmbientDiffuse[1], kAmbientDiffuse[2], 1.0f,
                          scale * kAmbientColour[0] / kAmbientDiffuse[0], 0.0f, 0.0f, 0.0f, &ambientMaterial_) ||
            !MakeMaterial(kLightDiffuse, kLightDiffuse, kLightDiffuse, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &lightMaterial_))
            return Fail("material");
        if (!AddLight(D3DLIGHT_DIRECTIONAL, kSunColour[0], kSunColour[1], kSunColour[2], 0, 0, 0, kSunDirection[0],
                      kSunDirection[1], kSunDirection[2], 1000.0f, 1.0f, 0.0f))
            return Fail("sun");
        // Placed at every frame.
        warm_ = AddLight(D3DLIGHT_POINT, 0, 0, 0, 0, 0, 0, 0, 0, 0, kPointRange, 1.0f, 0.0f);
        cold_ = AddLight(D3DLIGHT_POINT, 0, 0, 0, 0, 0, 0, 0, 0, 0, kPointRange, 1.0f, 0.0f);
        if (!warm_ || !cold_)
            return Fail("point lights");
        SetCamera(env, 0.0f, 0.0f, kEyeZ, 0.0f, 0.0f, 0.0f);
        device_->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
        return true;
    }

    static void SetPointLight(IDirect3DLight* light, const PointLight& p, float linear)
    {
        D3DLIGHT2 l = {};
        l.dwSize = sizeof(l);
        l.dltType = D3DLIGHT_POINT;
        l.dcvColor.r = p.colour[0];
        l.dcvColor.g = p.colour[1];
        l.dcvColor.b = p.colour[2];
        l.dcvColor.a = 1.0f;
        l.dvPosition.x = p.position[0];
        l.dvPosition.y = p.position[1];
        l.dvPosition.z = p.position[2];
        l.dvRange = kPointRange;
        l.dvAttenuation0 = kAttenuation[0];
        l.dvAttenuation1 = linear;
        l.dvAttenuation2 = kAttenuation[2];
        l.dwFlags = D3DLIGHT_ACTIVE | D3DLIGHT_NO_SPECULAR;
        light->SetLight(reinterpret_cast<D3DLIGHT*>(&l));
    }

    // The grid of the XZ plane turned to face the camera and laid over the panel.
    bool DrawPanel(const Panel& p, const std::vector<UnlitVertex>& vertices, const std::vector<WORD>& indices,
                   D3DMATERIALHANDLE material)
    {
        const D3DMATRIX world =
            Multiply(Multiply(RotationX(-1.5707963f), Scaling(0.5f * (p.right - p.left), 0.5f * (p.top - p.bottom), 1)),
                     Translation(0.5f * (p.left + p.right), 0.5f * (p.bottom + p.top), p.z));
        device_->SetTransform(D3DTRANSFORMSTATE_WORLD, const_cast<D3DMATRIX*>(&world));
        device_->SetLightState(D3DLIGHTSTATE_MATERIAL, material);
        return SUCCEEDED(
            device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kUnlitFvf, const_cast<UnlitVertex*>(vertices.data()),
                                          static_cast<DWORD>(vertices.size()), const_cast<WORD*>(indices.data()),
                                          static_cast<DWORD>(indices.size()), 0));
    }

    bool Draw(HostEnv&, int index) override
    {
        PointLight warm, cold;
        PlacePointLights(index, &warm, &cold);
        SetPointLight(warm_, warm, fault_ == Fault::Attenuation ? kFaultyLinearAttenuation : kAttenuation[1]);
        SetPointLight(cold_, cold, kAttenuation[1]);

        device_->SetTexture(0, nullptr);
        if (!DrawPanel(kAmbientPanel, ambientGrid_, ambientIndices_, ambientMaterial_) ||
            !DrawPanel(kLightPanel, lightGrid_, lightIndices_, lightMaterial_))
            return Fail("panel draw");

        device_->SetTexture(0, textures_[0].texture);
        const DWORD filter = fault_ == Fault::Filter ? D3DTFG_POINT : D3DTFG_LINEAR;
        device_->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        TransformedVertex q[4];
        ScreenQuad(kMagX, kMagY, kMagW, kMagH, 0.5f, 0xFFFFFFFF, q);
        const bool drawn = SUCCEEDED(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kTransformedFvf, q, 4,
                                                                   const_cast<WORD*>(kQuadIndices), 6, 0));
        device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
        device_->SetTexture(0, nullptr);
        return drawn || Fail("magnified draw");
    }

    // Screen rectangle of a panel, a few pixels inside its edges. The camera
    // looks along +z from z = kEyeZ with SetCamera's projection (vertical
    // field 0.9): a point (x, y, z) lands at x * f / aspect / distance,
    // y * f / distance in clip space, f = 1 / tan(0.45), distance = z - kEyeZ.
    // With `plane`, also the point of the panel seen at the centre of the
    // rectangle's first pixel and the steps of one pixel right and down.
    void PrintPanel(const HostEnv& env, const char* name, const Panel& p, bool plane) const
    {
        const float f = 1.0f / std::tan(0.45f), distance = p.z - kEyeZ;
        const float w = static_cast<float>(env.width), h = static_cast<float>(env.height), aspect = w / h;
        auto sx = [&](float x) { return (1.0f + x * f / aspect / distance) * 0.5f * w; };
        auto sy = [&](float y) { return (1.0f - y * f / distance) * 0.5f * h; };
        const int inset = 3;
        const int left = static_cast<int>(std::ceil(sx(p.left))) + inset;
        const int right = static_cast<int>(std::floor(sx(p.right))) - inset;
        const int top = static_cast<int>(std::ceil(sy(p.top))) + inset;
        const int bottom = static_cast<int>(std::floor(sy(p.bottom))) - inset;
        PrintRegion(name, left, top, right - left, bottom - top);
        if (!plane)
            return;
        const float stepX = 2.0f * aspect * distance / f / w, stepY = -2.0f * distance / f / h;
        const float x0 = (2.0f * (static_cast<float>(left) + 0.5f) / w - 1.0f) * aspect * distance / f;
        const float y0 = (1.0f - 2.0f * (static_cast<float>(top) + 0.5f) / h) * distance / f;
        std::printf("host: plane %s %.6f %.6f %.6f %.6f %.6f\n", name, x0, y0, p.z, stepX, stepY);
    }

    void PrintRegions(const HostEnv& env) const override
    {
        PrintPanel(env, "ambient", kAmbientPanel, false);
        PrintPanel(env, "point-lights", kLightPanel, true);
        PrintRegion("magnified", kMagX + 2, kMagY + 2, kMagW - 4, kMagH - 4);
        // Levels of 255 the module adds on the ambient panel: the sun's
        // ambient part (its colour) reflected by the material's ambient.
        std::printf("host: ambient-extra %.2f %.2f %.2f\n", 255.0f * kAmbientColour[0] * kSunColour[0],
                    255.0f * kAmbientColour[1] * kSunColour[1], 255.0f * kAmbientColour[2] * kSunColour[2]);
        // What lights the point-light panel (normal (0, 0, -1)) in the last
        // frame, for a model of its picture.
        std::printf("host: diffuse point-lights %.3f %.3f %.3f\n", kLightDiffuse, kLightDiffuse, kLightDiffuse);
        std::printf("host: light directional %.4f %.4f %.4f %.6f %.6f %.6f\n", kSunColour[0], kSunColour[1],
                    kSunColour[2], kSunDirection[0], kSunDirection[1], kSunDirection[2]);
        PointLight lights[2];
        PlacePointLights(env.frames - 1, &lights[0], &lights[1]);
        for (const PointLight& l : lights)
            std::printf("host: light point %.4f %.4f %.4f %.6f %.6f %.6f %.3f %.3f %.3f %.3f\n", l.colour[0],
                        l.colour[1], l.colour[2], l.position[0], l.position[1], l.position[2], kPointRange,
                        kAttenuation[0], kAttenuation[1], kAttenuation[2]);
    }

private:
    Fault fault_;
    std::vector<UnlitVertex> ambientGrid_, lightGrid_;
    std::vector<WORD> ambientIndices_, lightIndices_;
    D3DMATERIALHANDLE ambientMaterial_ = 0, lightMaterial_ = 0;
    IDirect3DLight* warm_ = nullptr;
    IDirect3DLight* cold_ = nullptr;
};

} // namespace

std::unique_ptr<Scene> MakeScene3DAmbient()
{
    return std::make_unique<Ambient3D>(Fault::None);
}

std::unique_ptr<Scene> MakeScene3DAmbientFaultAmbient()
{
    return std::make_unique<Ambient3D>(Fault::Ambient);
}

std::unique_ptr<Scene> MakeScene3DAmbientFaultAttenuation()
{
    return std::make_unique<Ambient3D>(Fault::Attenuation);
}

std::unique_ptr<Scene> MakeScene3DAmbientFaultFilter()
{
    return std::make_unique<Ambient3D>(Fault::Filter);
}

} // namespace host
