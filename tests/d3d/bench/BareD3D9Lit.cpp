// The floor the emulation is measured against: the draws of the stand-in
// host's "3d-lit" scene (a 32 x 32 textured ground and a hundred textured
// boxes under a sun and two point lights, one indexed user-pointer draw per
// object) made directly on a Direct3D 9 device in an 800x600 window, with a
// clear and a present per frame. Prints "bare: N frames in X ms (Y fps)".
//
//   d3d6_bare_d3d9_lit.exe [FRAMES [STEADY_AFTER [anisotropic]]]
//
// With "anisotropic" the ground and the boxes are filtered as the module's
// device wrapper filters them (a linear minification on stage 0 becomes 16x
// anisotropic): the same picture the module draws, at the same cost.
#include "tests/support/BareDevice.h"

#include <windows.h>
#include <d3d9.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The fields must stay in the order that kFvf declares: position, normal, one pair of texture
// coordinates. Its size, 32 bytes, is the stride given to each draw.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

D3DMATRIX Identity()
{
    D3DMATRIX m;
    std::memset(&m, 0, sizeof(m));
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Left-handed view matrix for an eye looking at the origin with +Y up. The z axis is the
// normalised direction to the origin, x is up cross z, and y is z cross x. The eye must not lie on
// the Y axis, where the length of x is zero and the division fails.
D3DMATRIX LookAt(float ex, float ey, float ez)
{
    float zx = -ex, zy = -ey, zz = -ez;
    const float zl = std::sqrt(zx * zx + zy * zy + zz * zz);
    zx /= zl;
    zy /= zl;
    zz /= zl;
    float xx = zz, xz = -zx;
    const float xl = std::sqrt(xx * xx + xz * xz);
    xx /= xl;
    xz /= xl;
    const float yx = zy * xz, yy = zz * xx - zx * xz, yz = -zy * xx;
    D3DMATRIX m = Identity();
    m._11 = xx;
    m._12 = yx;
    m._13 = zx;
    m._21 = 0;
    m._22 = yy;
    m._23 = zy;
    m._31 = xz;
    m._32 = yz;
    m._33 = zz;
    // The last row is minus the eye's dot product with each axis, which moves the eye to the
    // origin. For the eye (0, 9, -15) the world's origin ends up about 17.5 in front.
    m._41 = -(xx * ex + xz * ez);
    m._42 = -(yx * ex + yy * ey + yz * ez);
    m._43 = -(zx * ex + zy * ey + zz * ez);
    return m;
}

// Appends a cube of side 1 around the origin: 24 vertices and 36 indices. Corners aren't shared
// between faces, because each face needs its own normal and texture coordinates.
void Box(std::vector<Vertex>* v, std::vector<WORD>* idx)
{
    // Each row is one face: its normal, then its right direction, then its up direction.
    const float f[6][9] = {{0, 0, -1, 1, 0, 0, 0, 1, 0}, {0, 0, 1, -1, 0, 0, 0, 1, 0}, {-1, 0, 0, 0, 0, -1, 0, 1, 0},
                           {1, 0, 0, 0, 0, 1, 0, 1, 0},  {0, 1, 0, 1, 0, 0, 0, 0, 1},  {0, -1, 0, 1, 0, 0, 0, 0, -1}};
    for (const auto& a : f) {
        const WORD base = static_cast<WORD>(v->size());
        const float c[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        // A corner is half the sum of normal, right and up, with the last two signed by `k`. The
        // first face's corner (-1, 1) gives (-0.5, 0.5, -0.5) with texture coordinates (0, 0).
        for (const auto& k : c)
            v->push_back({0.5f * (a[0] + k[0] * a[3] + k[1] * a[6]), 0.5f * (a[1] + k[0] * a[4] + k[1] * a[7]),
                          0.5f * (a[2] + k[0] * a[5] + k[1] * a[8]), a[0], a[1], a[2], (k[0] + 1) / 2, (1 - k[1]) / 2});
        for (WORD i : {0, 1, 2, 2, 1, 3})
            idx->push_back(static_cast<WORD>(base + i));
    }
}

// Appends a flat square of 20 x 20 units at height 0, made of n x n cells. For n = 32 that is 1089
// vertices and 6144 indices. The indices are 16 bits wide and count from zero, so `v` must start
// empty and n can't exceed 255. The texture repeats every two cells.
void Grid(int n, std::vector<Vertex>* v, std::vector<WORD>* idx)
{
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            v->push_back({-10.0f + 20.0f * i / n, 0, -10.0f + 20.0f * j / n, 0, 1, 0, i * 0.5f, j * 0.5f});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The cell's corners: `b` is next to `a` in x, and `c` and `d` are one row further.
            // With n = 32, cell (1, 1) gives 34, 35, 67 and 68.
            const WORD a = static_cast<WORD>(j * (n + 1) + i), b = static_cast<WORD>(a + 1),
                       c = static_cast<WORD>(a + n + 1), d = static_cast<WORD>(c + 1);
            for (WORD k : {a, c, b, b, c, d})
                idx->push_back(k);
        }
}

// A 64 x 64 texture with one level: a checkerboard of 8-texel squares for variant 0, a single
// colour otherwise. Returns null on failure, and the caller releases the texture.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, int variant)
{
    IDirect3DTexture9* t = nullptr;
    if (FAILED(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr)))
        return nullptr;
    D3DLOCKED_RECT r;
    t->LockRect(0, &r, nullptr, 0);
    // The pitch is in bytes, so it is divided by 4 to step in texels. Texel (9, 3) lies in square
    // (1, 0), an odd sum, and gets the darker grey.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            static_cast<uint32_t*>(r.pBits)[y * r.Pitch / 4 + x] =
                0xFF000000 | (variant ? 0xC09040u : (((x / 8 + y / 8) % 2) ? 0x505050u : 0xA0A0A0u));
    t->UnlockRect(0);
    return t;
}

// Only the constant attenuation term is set, so the light doesn't weaken with distance and simply
// stops at its range of 7.
D3DLIGHT9 PointLight(float r, float g, float b, float x, float z)
{
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {r, g, b, 1};
    l.Ambient = l.Diffuse;
    l.Position = {x, 1.5f, z};
    l.Range = 7.0f;
    l.Attenuation0 = 1.0f;
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that isn't a number counts as 0, which draws no frames. A steadyAfter of 0 leaves the
    // second timing unstarted.
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const int steadyAfter = argc > 2 ? std::atoi(argv[2]) : 0;
    const bool anisotropic = argc > 3 && std::strcmp(argv[3], "anisotropic") == 0;
    testsupport::BareDeviceOptions options;
    options.width = 800;
    options.height = 600;
    options.depthBuffer = true;
    testsupport::BareDevice bed;
    if (!bed.Create(options)) {
        std::printf("bare: no device: %s\n", bed.Reason().c_str());
        return 1;
    }
    IDirect3DDevice9* device = bed.Device();
    std::vector<Vertex> box, grid;
    std::vector<WORD> boxIdx, gridIdx;
    Box(&box, &boxIdx);
    Grid(32, &grid, &gridIdx);
    IDirect3DTexture9* ground = MakeTexture(device, 0);
    IDirect3DTexture9* crate = MakeTexture(device, 1);

    D3DMATRIX view = LookAt(0.0f, 9.0f, -15.0f);
    D3DMATRIX proj;
    std::memset(&proj, 0, sizeof(proj));
    // Half the vertical field of view is 0.45 radians, so h is about 2.07. The horizontal scale is
    // h * 0.75 for the 800 x 600 window.
    const float h = 1.0f / std::tan(0.45f);
    proj._11 = h * 600.0f / 800.0f;
    proj._22 = h;
    // Near plane 0.5 and far plane 60: a depth of 0.5 maps to 0 and a depth of 60 to 1.
    proj._33 = 60.0f / 59.5f;
    proj._34 = 1.0f;
    proj._43 = -0.5f * 60.0f / 59.5f;
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    // With culling off, the winding of the triangles from Box and Grid doesn't matter.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    if (anisotropic) {
        device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 16);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    }
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // On stage 0 the current colour is the lit vertex colour, so the texture is multiplied by the
    // lighting.
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetFVF(kFvf);
    D3DLIGHT9 sun = {};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {0.7f, 0.7f, 0.65f, 1};
    sun.Direction = {-0.4f, -1.0f, 0.3f};
    device->SetLight(0, &sun);
    // Lights 1 and 2 are switched on before they are described. Each frame sets them before its
    // first draw.
    for (DWORD i = 0; i < 3; ++i)
        device->LightEnable(i, TRUE);
    D3DMATERIAL9 materials[4] = {};
    const float colours[4][3] = {{1.0f, 0.9f, 0.8f}, {0.6f, 0.8f, 1.0f}, {1.0f, 0.6f, 0.5f}, {0.7f, 1.0f, 0.6f}};
    for (int i = 0; i < 4; ++i) {
        materials[i].Diffuse = {colours[i][0], colours[i][1], colours[i][2], 1};
        // A glow of 15 percent of the diffuse colour keeps faces that no light reaches from
        // turning black.
        materials[i].Emissive = {colours[i][0] * 0.15f, colours[i][1] * 0.15f, colours[i][2] * 0.15f, 0};
    }

    // Taken after all the setup, so making the device, geometry and textures isn't counted.
    const double start = testsupport::NowMs();
    double steadyStart = 0;
    for (int f = 0; f < frames; ++f) {
        if (steadyAfter > 0 && f == steadyAfter)
            steadyStart = testsupport::NowMs();
        testsupport::PumpMessages();
        // Time comes from the frame number and not from a clock, so every run draws the same
        // frames however fast it goes.
        const float t = f * 0.05f;
        D3DLIGHT9 p1 = PointLight(0.8f, 0.4f, 0.15f, 5.0f * std::cos(t), 5.0f * std::sin(t));
        D3DLIGHT9 p2 = PointLight(0.2f, 0.5f, 1.0f, -5.0f * std::cos(t * 0.7f), 4.0f * std::sin(t * 0.7f));
        device->SetLight(1, &p1);
        device->SetLight(2, &p2);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        device->BeginScene();
        // The last box of the previous frame left its matrix on the device, so the ground needs
        // the identity set again.
        D3DMATRIX world = Identity();
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTexture(0, ground);
        device->SetMaterial(&materials[0]);
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(grid.size()),
                                       static_cast<UINT>(gridIdx.size() / 3), gridIdx.data(), D3DFMT_INDEX16,
                                       grid.data(), sizeof(Vertex));
        device->SetTexture(0, crate);
        for (int k = 0; k < 100; ++k) {
            // Five speeds, from 1.0 to 2.2 times `t`, and a starting angle of k radians keep the
            // boxes from turning in step.
            const float spin = t * (1.0f + (k % 5) * 0.3f) + k;
            D3DMATRIX m = Identity();
            m._11 = std::cos(spin);
            m._13 = -std::sin(spin);
            m._31 = std::sin(spin);
            m._33 = std::cos(spin);
            // Ten by ten boxes, 1.8 apart, from -8.1 to 8.1. Box 37 stands at x = 4.5, y = 0.65, z
            // = -2.7. The lowest centre is 0.5, half a box, so those boxes rest on the ground.
            m._41 = -8.1f + 1.8f * (k % 10);
            m._42 = 0.5f + 0.15f * (k % 4);
            m._43 = -8.1f + 1.8f * (k / 10);
            device->SetTransform(D3DTS_WORLD, &m);
            device->SetMaterial(&materials[k % 4]);
            device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(box.size()),
                                           static_cast<UINT>(boxIdx.size() / 3), boxIdx.data(), D3DFMT_INDEX16,
                                           box.data(), sizeof(Vertex));
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    testsupport::PrintFrames(frames, testsupport::NowMs() - start);
    testsupport::PrintSteadyFrames(frames, steadyAfter, steadyStart);
    // The textures are released while `bed`, which supplied the device, is still in scope.
    crate->Release();
    ground->Release();
    std::printf("verdict: pass\n");
    return 0;
}
