// What every 3D scene of the stand-in host sets up as the game does: the
// display mode, a primary flip chain whose back buffer carries an attached
// z-buffer, the Direct3D object and device on that back buffer, one
// viewport cleared each frame, and textures made from surfaces. A frame is
// cleared, drawn between BeginScene and EndScene, optionally overdrawn in
// 2D, and blitted onto the primary.
#pragma once

#include "host/GameScreen.h"
#include "host/Scene.h"

#include <d3d.h>

#include <cstdint>
#include <vector>

namespace host {
namespace scene3d {

template <class T>
void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Column-vector-free row-major matrices, as Direct3D takes them.
D3DMATRIX Identity();
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);
D3DMATRIX Translation(float x, float y, float z);
D3DMATRIX Scaling(float x, float y, float z);
D3DMATRIX RotationX(float radians);
D3DMATRIX RotationY(float radians);
D3DMATRIX LookAt(float ex, float ey, float ez, float ax, float ay, float az);
D3DMATRIX Perspective(float fovY, float aspect, float zNear, float zFar);

// A texture as the game makes one: a system-memory surface filled through
// Lock, loaded into a video-memory texture surface. `pixel(x, y)` gives
// 0x00RRGGBB. With mip levels, every level is filled through Lock directly.
struct Texture {
    IDirectDrawSurface4* surface = nullptr;
    IDirect3DTexture2* texture = nullptr;
    void Release();
};

typedef uint32_t (*TexelFunction)(int x, int y, int level);

// The vertex layouts the game draws with.
struct UnlitVertex { // D3DFVF_VERTEX: position, normal, one texture coordinate set
    float x, y, z, nx, ny, nz, u, v;
};
struct LitVertex { // position, diffuse, specular, one set
    float x, y, z;
    DWORD diffuse, specular;
    float u, v;
};
struct TransformedVertex { // D3DFVF_TLVERTEX
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};
constexpr DWORD kUnlitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
constexpr DWORD kTransformedFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// A pre-transformed vertex at screen position (x, y) and depth z, without
// specular colour.
TransformedVertex ScreenVertex(float x, float y, float z, DWORD diffuse, float u, float v);
// The four corners of a screen rectangle, top left first, each texture
// corner on its own corner: a strip as they stand, a list with kQuadIndices.
void ScreenQuad(float x, float y, float w, float h, float z, DWORD diffuse, TransformedVertex* out);
extern const WORD kQuadIndices[6];

// A unit box, 24 vertices with normals, 36 indices.
void Box(std::vector<UnlitVertex>* vertices, std::vector<WORD>* indices);
// A grid of `n` x `n` quads in the XZ plane, from -1 to 1, with normals up.
void Grid(int n, std::vector<UnlitVertex>* vertices, std::vector<WORD>* indices);

class Scene3DBase : public Scene {
public:
    bool Start(HostEnv& env) override;
    bool Frame(HostEnv& env, int index) override;
    void Stop(HostEnv& env) override;

protected:
    // The scene's own objects; false fails the start.
    virtual bool Build(HostEnv& env) = 0;
    // Draws frame `index` between BeginScene and EndScene.
    virtual bool Draw(HostEnv& env, int index) = 0;
    // 2D drawn onto the back buffer after the 3D; nothing by default.
    virtual bool Overlay(HostEnv&, int) { return true; }
    virtual void Destroy() {}
    virtual DWORD Background() const { return 0xFF203040; }
    virtual const char* Name() const = 0;

    bool Fail(const char* what) const;
    bool MakeTexture(int width, int height, int mipLevels, const DDCOLORKEY* key, TexelFunction pixel, Texture* out);
    // Materials of the scenes reflect no ambient light: each light also
    // lends the device its colour as ambient, which the legacy lights do not.
    IDirect3DMaterial3* MakeMaterial(float r, float g, float b, float a, float ambient, float emissive, float specular,
                                     float power, D3DMATERIALHANDLE* handle);
    IDirect3DLight* AddLight(D3DLIGHTTYPE type, float r, float g, float b, float px, float py, float pz, float dx,
                             float dy, float dz, float range, float attenuation0, float attenuation1);
    void SetCamera(const HostEnv& env, float ex, float ey, float ez, float ax, float ay, float az);

    IDirectDraw4* dd_ = nullptr;
    IDirectDrawSurface4* primary_ = nullptr;
    IDirectDrawSurface4* back_ = nullptr;
    IDirectDrawSurface4* zbuffer_ = nullptr;
    IDirectDrawClipper* clipper_ = nullptr;
    IDirect3D3* d3d_ = nullptr;
    IDirect3DDevice3* device_ = nullptr;
    IDirect3DViewport3* viewport_ = nullptr;
    std::vector<IDirect3DMaterial3*> materials_;
    std::vector<IDirect3DLight*> lights_;
    std::vector<Texture> textures_;
};

} // namespace scene3d
} // namespace host
