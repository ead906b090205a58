/*
 * Builds and runs the Direct3D 6 side of a scene and supplies the matrices, meshes and screen
 * quads that scenes draw with. Start opens the screen, attaches a depth buffer, creates the device
 * and viewport, sets the default states and then calls the scene's Build; each Frame clears, draws
 * between BeginScene and EndScene, and blits the back buffer to the primary. Textures are filled
 * from a function of the texel's position. Materials and lights are kept in lists on the base
 * class, and Stop releases them before the device. The matrices are for row vectors, so the
 * transform applied first is the left factor.
 */
#include "host/scenes/Scene3DCommon.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace host {
namespace scene3d {
namespace {

// Identifiers written here so the host needs no GUID library.
const GUID kIidDirect3D3 = {0xBB223240, 0xE72B, 0x11D0, {0xA9, 0xB4, 0x00, 0xAA, 0x00, 0xC0, 0x99, 0x3E}};
// Used both to enumerate depth formats and to create the device; the two must agree, or the chosen
// depth format may not suit the device.
const GUID kIidHalDevice = {0x84E63DE0, 0x46AA, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
const GUID kIidDirect3DTexture2 = {0x93281502, 0x8CF8, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};

// Called once for each depth format. The context starts zeroed, so the first acceptable format is
// taken and later ones replace it only when strictly deeper. Offered 16, 24 and 32 bits without
// stencil, it ends with 24; if every format is refused the depth stays 0, which Start treats as
// failure.
HRESULT CALLBACK PickDepth(DDPIXELFORMAT* format, void* context)
{
    DDPIXELFORMAT* chosen = static_cast<DDPIXELFORMAT*>(context);
    // The deepest plain depth format up to 24 bits.
    if (format->dwStencilBitDepth == 0 && format->dwZBufferBitDepth <= 24 &&
        format->dwZBufferBitDepth > chosen->dwZBufferBitDepth)
        *chosen = *format;
    // Going on with the enumeration is what lets a deeper format later in the list win.
    return D3DENUMRET_OK;
}

HRESULT CALLBACK CountDevices(GUID*, char*, char*, D3DDEVICEDESC* hardware, D3DDEVICEDESC*, void* context)
{
    // Only devices whose hardware description has a colour model are hardware.
    if (hardware->dcmColorModel)
        ++*static_cast<int*>(context);
    return D3DENUMRET_OK;
}

// 32-bit textures without an alpha channel.
DDSURFACEDESC2 TextureDescription(int width, int height, DWORD caps, int mipLevels)
{
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = static_cast<DWORD>(width);
    d.dwHeight = static_cast<DWORD>(height);
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | caps;
    // The complex flag makes one CreateSurface call build the whole chain, with the smaller levels
    // attached to the top one. A single level must not carry these flags.
    if (mipLevels > 1) {
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = static_cast<DWORD>(mipLevels);
        d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    }
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    // No alpha flag is set, so the top byte of a texel has no meaning in this format; FillLevel
    // writes it as 0.
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = 32;
    d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
    d.ddpfPixelFormat.dwGBitMask = 0x00FF00;
    d.ddpfPixelFormat.dwBBitMask = 0x0000FF;
    return d;
}

// Fills one level completely, as the write-only lock requires, since the old contents can't be
// relied on. The level number is passed on to the function, so each mip level can have a picture
// of its own.
bool FillLevel(IDirectDrawSurface4* surface, int width, int height, int level, TexelFunction pixel)
{
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    if (FAILED(surface->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
        return false;
    for (int y = 0; y < height; ++y) {
        // The pitch is in bytes and can be larger than width * 4, so the row is found through a
        // byte pointer before it is treated as 32-bit texels.
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) + d.lPitch * y);
        for (int x = 0; x < width; ++x)
            row[x] = pixel(x, y, level) & 0x00FFFFFF;
    }
    return SUCCEEDED(surface->Unlock(nullptr));
}

} // namespace

D3DMATRIX Identity()
{
    D3DMATRIX m;
    std::memset(&m, 0, sizeof(m));
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// The result applies a first and b second: Multiply(Scaling(2, 1, 1), Translation(3, 0, 0)) takes
// x = 1 to 2 and then to 5, while the other order would give 8. It walks the matrices as 16
// consecutive floats, row by row.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r;
    const float* pa = &a._11;
    const float* pb = &b._11;
    float* pr = &r._11;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += pa[i * 4 + k] * pb[k * 4 + j];
            pr[i * 4 + j] = s;
        }
    return r;
}

D3DMATRIX Translation(float x, float y, float z)
{
    D3DMATRIX m = Identity();
    // With row vectors the offset belongs in the fourth row, where a point's w of 1 picks it up.
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

D3DMATRIX Scaling(float x, float y, float z)
{
    D3DMATRIX m = Identity();
    m._11 = x;
    m._22 = y;
    m._33 = z;
    return m;
}

// A positive angle turns +y towards +z. At minus a quarter turn +y goes to -z and +z to +y, which
// stands a Grid up to face a camera on the -z side.
D3DMATRIX RotationX(float a)
{
    D3DMATRIX m = Identity();
    m._22 = std::cos(a);
    m._23 = std::sin(a);
    m._32 = -std::sin(a);
    m._33 = std::cos(a);
    return m;
}

// A positive angle turns +z towards +x.
D3DMATRIX RotationY(float a)
{
    D3DMATRIX m = Identity();
    m._11 = std::cos(a);
    m._13 = -std::sin(a);
    m._31 = std::sin(a);
    m._33 = std::cos(a);
    return m;
}

// Left-handed view matrix from the eye (ex, ey, ez) and the point looked at. The two must differ
// and must not lie straight above each other, or a length below is zero and the divisions fail to
// give numbers. From (0, 0, -10) towards the origin the axes are unchanged and _43 is 10, so the
// origin lies 10 units ahead.
D3DMATRIX LookAt(float ex, float ey, float ez, float ax, float ay, float az)
{
    float zx = ax - ex, zy = ay - ey, zz = az - ez;
    const float zl = std::sqrt(zx * zx + zy * zy + zz * zz);
    zx /= zl;
    zy /= zl;
    zz /= zl;
    // x = up(0,1,0) cross z, y = z cross x
    float xx = zz, xy = 0.0f, xz = -zx;
    const float xl = std::sqrt(xx * xx + xz * xz);
    xx /= xl;
    xz /= xl;
    // Both factors are unit length and at right angles, so this axis needs no normalising.
    const float yx = zy * xz - zz * xy, yy = zz * xx - zx * xz, yz = zx * xy - zy * xx;
    D3DMATRIX m = Identity();
    // The camera's axes fill the columns, so multiplying a row vector takes its dot product with
    // each axis.
    m._11 = xx;
    m._12 = yx;
    m._13 = zx;
    m._21 = xy;
    m._22 = yy;
    m._23 = zy;
    m._31 = xz;
    m._32 = yz;
    m._33 = zz;
    // Minus the eye's position along each axis, so that the eye itself lands at the origin.
    m._41 = -(xx * ex + xy * ey + xz * ez);
    m._42 = -(yx * ex + yy * ey + yz * ez);
    m._43 = -(zx * ex + zy * ey + zz * ez);
    return m;
}

D3DMATRIX Perspective(float fovY, float aspect, float zNear, float zFar)
{
    const float h = 1.0f / std::tan(fovY / 2.0f);
    D3DMATRIX m;
    std::memset(&m, 0, sizeof(m));
    m._11 = h / aspect;
    m._22 = h;
    m._33 = zFar / (zFar - zNear);
    // Copies the view depth into w, which produces the perspective divide.
    m._34 = 1.0f;
    m._43 = -zNear * zFar / (zFar - zNear);
    return m;
}

// Two triangles over corners ordered top left, top right, bottom left, bottom right. Both wind the
// same way, and the same four vertices also work unindexed as a triangle strip.
const WORD kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

TransformedVertex ScreenVertex(float x, float y, float z, DWORD diffuse, float u, float v)
{
    TransformedVertex t;
    t.x = x;
    t.y = y;
    t.z = z;
    // The position is already in pixels; a reciprocal w of 1 everywhere means textures are
    // interpolated without perspective.
    t.rhw = 1.0f;
    t.diffuse = diffuse;
    t.specular = 0;
    t.u = u;
    t.v = v;
    return t;
}

// Writes four vertices to out in the order kQuadIndices expects, with the whole texture stretched
// once over the rectangle.
void ScreenQuad(float x, float y, float w, float h, float z, DWORD diffuse, TransformedVertex* out)
{
    out[0] = ScreenVertex(x, y, z, diffuse, 0, 0);
    out[1] = ScreenVertex(x + w, y, z, diffuse, 1, 0);
    out[2] = ScreenVertex(x, y + h, z, diffuse, 0, 1);
    out[3] = ScreenVertex(x + w, y + h, z, diffuse, 1, 1);
}

void Texture::Release()
{
    ReleaseAndClear(texture);
    ReleaseAndClear(surface);
}

// A cube of side 1 around the origin, with 24 vertices and 36 indices. Corners are not shared
// between faces, because each face needs its own normal and texture coordinates.
void Box(std::vector<UnlitVertex>* vertices, std::vector<WORD>* indices)
{
    // The face's outward normal, then its rightward and upward directions as seen from outside.
    // Keeping that relation in a new row keeps the winding equal on all faces.
    struct Face {
        float nx, ny, nz, ux, uy, uz, vx, vy, vz;
    };
    const Face faces[6] = {
        {0, 0, -1, 1, 0, 0, 0, 1, 0}, {0, 0, 1, -1, 0, 0, 0, 1, 0}, {-1, 0, 0, 0, 0, -1, 0, 1, 0},
        {1, 0, 0, 0, 0, 1, 0, 1, 0},  {0, 1, 0, 1, 0, 0, 0, 0, 1},  {0, -1, 0, 1, 0, 0, 0, 0, -1},
    };
    vertices->clear();
    indices->clear();
    for (const Face& f : faces) {
        const WORD base = static_cast<WORD>(vertices->size());
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (const auto& c : corners) {
            UnlitVertex v;
            // Half the normal reaches the face's centre, and half of each direction reaches the
            // corner. The first face's corner (-1, 1) becomes (-0.5, 0.5, -0.5) with texture
            // coordinates (0, 0).
            v.x = 0.5f * (f.nx + c[0] * f.ux + c[1] * f.vx);
            v.y = 0.5f * (f.ny + c[0] * f.uy + c[1] * f.vy);
            v.z = 0.5f * (f.nz + c[0] * f.uz + c[1] * f.vz);
            v.nx = f.nx;
            v.ny = f.ny;
            v.nz = f.nz;
            v.u = (c[0] + 1.0f) * 0.5f;
            v.v = (1.0f - c[1]) * 0.5f;
            vertices->push_back(v);
        }
        for (WORD i : kQuadIndices)
            indices->push_back(static_cast<WORD>(base + i));
    }
}

// A flat square from -1 to 1 in x and z, facing +y, with (n + 1) squared vertices. n must be at
// least 1, as 0 divides by zero, and at most 255: there the last index is 65535, and beyond it the
// 16-bit indices wrap.
void Grid(int n, std::vector<UnlitVertex>* vertices, std::vector<WORD>* indices)
{
    vertices->clear();
    indices->clear();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            UnlitVertex v;
            v.x = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(n);
            v.y = 0.0f;
            v.z = -1.0f + 2.0f * static_cast<float>(j) / static_cast<float>(n);
            v.nx = 0.0f;
            v.ny = 1.0f;
            v.nz = 0.0f;
            // Half a texture per cell, so coordinates run past 1 and the picture repeats every two
            // cells when the texture wraps.
            v.u = static_cast<float>(i) * 0.5f;
            v.v = static_cast<float>(j) * 0.5f;
            vertices->push_back(v);
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Each row holds n + 1 vertices, so c lies directly beyond a in z. For n = 4, cell i =
            // 1, j = 2 has a = 11, b = 12, c = 16 and d = 17.
            const WORD a = static_cast<WORD>(j * (n + 1) + i), b = static_cast<WORD>(a + 1),
                       c = static_cast<WORD>(a + n + 1), d = static_cast<WORD>(c + 1);
            const WORD q[6] = {a, c, b, b, c, d};
            for (WORD k : q)
                indices->push_back(k);
        }
}

// Returns false in every case, so callers can report and leave in one expression.
bool Scene3DBase::Fail(const char* what) const
{
    std::printf("scene %s: %s failed\n", Name(), what);
    return false;
}

// The order matters: each step uses the objects of the one before. After a failure the members
// created so far stay set, for Stop to release.
bool Scene3DBase::Start(HostEnv& env)
{
    if (const char* failed = OpenGameScreen(env, &dd_, &primary_, &back_, &clipper_))
        return Fail(failed);

    if (FAILED(dd_->QueryInterface(kIidDirect3D3, reinterpret_cast<void**>(&d3d_))))
        return Fail("QueryInterface(IDirect3D3)");
    int hardwareDevices = 0;
    if (FAILED(d3d_->EnumDevices(CountDevices, &hardwareDevices)) || hardwareDevices == 0)
        return Fail("EnumDevices");

    DDPIXELFORMAT depth;
    std::memset(&depth, 0, sizeof(depth));
    if (FAILED(d3d_->EnumZBufferFormats(kIidHalDevice, PickDepth, &depth)) || depth.dwZBufferBitDepth == 0)
        return Fail("EnumZBufferFormats");
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = static_cast<DWORD>(env.width);
    d.dwHeight = static_cast<DWORD>(env.height);
    d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    d.ddpfPixelFormat = depth;
    if (FAILED(dd_->CreateSurface(&d, &zbuffer_, nullptr)))
        return Fail("CreateSurface(z-buffer)");
    // Attached before the device is created on the back buffer, so that the device finds its depth
    // buffer there.
    if (FAILED(back_->AddAttachedSurface(zbuffer_)))
        return Fail("AddAttachedSurface(z-buffer)");

    if (FAILED(d3d_->CreateDevice(kIidHalDevice, back_, &device_, nullptr)))
        return Fail("CreateDevice");
    if (FAILED(device_->SetRenderTarget(back_, 0)))
        return Fail("SetRenderTarget");
    // The viewport must belong to the device before its values are set and it is made current.
    if (FAILED(d3d_->CreateViewport(&viewport_, nullptr)) || FAILED(device_->AddViewport(viewport_)))
        return Fail("viewport");
    D3DVIEWPORT2 vp;
    std::memset(&vp, 0, sizeof(vp));
    vp.dwSize = sizeof(vp);
    vp.dwWidth = static_cast<DWORD>(env.width);
    vp.dwHeight = static_cast<DWORD>(env.height);
    // Clip space from -1 to 1 across and from 1 down to -1, the range Perspective produces, with
    // depth from 0 to 1.
    vp.dvClipX = -1.0f;
    vp.dvClipY = 1.0f;
    vp.dvClipWidth = 2.0f;
    vp.dvClipHeight = 2.0f;
    vp.dvMinZ = 0.0f;
    vp.dvMaxZ = 1.0f;
    if (FAILED(viewport_->SetViewport2(&vp)) || FAILED(device_->SetCurrentViewport(viewport_)))
        return Fail("SetViewport2");

    // What the game sets once: white ambient, z test, no culling surprises.
    device_->SetLightState(D3DLIGHTSTATE_AMBIENT, 0xFFFFFFFF);
    device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
    device_->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    // With less-or-equal, a later draw at the same depth still shows.
    device_->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRENDERSTATE_DITHERENABLE, FALSE);
    device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, FALSE);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    if (env.anisotropic) {
        device_->SetTextureStageState(0, D3DTSS_MAXANISOTROPY, 16);
        device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_ANISOTROPIC);
    } else {
        device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    }
    // Only the top level is sampled until a scene selects a mip filter, even for a texture with a
    // full chain.
    device_->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_NONE);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Last, so that a scene can create materials and lights on the finished device and viewport,
    // and replace the defaults above.
    return Build(env);
}

bool Scene3DBase::Frame(HostEnv& env, int index)
{
    D3DRECT all = {0, 0, env.width, env.height};
    if (FAILED(viewport_->Clear2(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Background(), 1.0f, 0)))
        return Fail("Clear2");
    if (FAILED(device_->BeginScene()))
        return Fail("BeginScene");
    // The result is kept rather than returned at once, so that EndScene closes the scene even when
    // drawing failed.
    const bool drawn = Draw(env, index);
    if (FAILED(device_->EndScene()))
        return Fail("EndScene");
    // The overlay comes after EndScene but before the copy to the primary, so it is outside the 3D
    // scene yet part of the shown picture.
    if (!drawn || !Overlay(env, index))
        return false;
    const HRESULT hr = primary_->Blt(nullptr, back_, nullptr, DDBLT_WAIT, nullptr);
    // A lost surface does not end the run: the memory is restored, this frame goes unshown and
    // still counts as done.
    if (hr == DDERR_SURFACELOST) {
        primary_->Restore();
        zbuffer_->Restore();
        return true;
    }
    return SUCCEEDED(hr) || Fail("primary Blt");
}

// Takes things down in the reverse of their dependence: the scene's own objects first, then what
// lives on the device, then the device, the surfaces and DirectDraw. Null checks let it run after
// a Start that stopped halfway.
void Scene3DBase::Stop(HostEnv&)
{
    Destroy();
    for (Texture& t : textures_)
        t.Release();
    textures_.clear();
    if (viewport_) {
        // Lights are detached from the viewport while both still exist, before their own
        // references are dropped.
        for (IDirect3DLight* light : lights_)
            viewport_->DeleteLight(light);
    }
    for (IDirect3DLight* light : lights_)
        light->Release();
    lights_.clear();
    for (IDirect3DMaterial3* m : materials_)
        m->Release();
    materials_.clear();
    if (device_ && viewport_)
        device_->DeleteViewport(viewport_);
    ReleaseAndClear(viewport_);
    ReleaseAndClear(device_);
    ReleaseAndClear(d3d_);
    if (primary_)
        primary_->SetClipper(nullptr);
    ReleaseAndClear(clipper_);
    ReleaseAndClear(zbuffer_);
    ReleaseAndClear(back_);
    ReleaseAndClear(primary_);
    if (dd_)
        dd_->RestoreDisplayMode();
    ReleaseAndClear(dd_);
}

// Creates a texture in video memory and fills it in one of two ways: several levels are locked and
// written directly, a single level is loaded from a system-memory copy. On failure out may hold a
// surface or texture already, which its owner must still release.
bool Scene3DBase::MakeTexture(int width, int height, int mipLevels, const DDCOLORKEY* key, TexelFunction pixel,
                              Texture* out)
{
    DDSURFACEDESC2 d = TextureDescription(width, height, DDSCAPS_VIDEOMEMORY, mipLevels);
    if (FAILED(dd_->CreateSurface(&d, &out->surface, nullptr)))
        return Fail("CreateSurface(texture)");
    if (key && FAILED(out->surface->SetColorKey(DDCKEY_SRCBLT, const_cast<DDCOLORKEY*>(key))))
        return Fail("SetColorKey(texture)");
    if (FAILED(out->surface->QueryInterface(kIidDirect3DTexture2, reinterpret_cast<void**>(&out->texture))))
        return Fail("QueryInterface(IDirect3DTexture2)");

    if (mipLevels > 1) {
        // Mip levels are filled in place, level by level.
        IDirectDrawSurface4* level = out->surface;
        // An extra reference lets the loop release every level alike, while out keeps its own on
        // the top level.
        level->AddRef();
        for (int i = 0; i < mipLevels; ++i) {
            // Halved per level and held at 1 or more: a 64 x 16 texture has level 5 at 2 x 1,
            // since 16 >> 5 is 0.
            const int w = width >> i, h = height >> i;
            const bool ok = FillLevel(level, w > 0 ? w : 1, h > 0 ? h : 1, i, pixel);
            IDirectDrawSurface4* next = nullptr;
            if (ok && i + 1 < mipLevels) {
                DDSCAPS2 caps = {};
                caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
                level->GetAttachedSurface(&caps, &next);
            }
            // Released before the checks below, so leaving early leaks no level. The next one
            // arrives with its own reference, released on the following round.
            level->Release();
            if (!ok)
                return Fail("mip level fill");
            if (i + 1 < mipLevels && !next)
                return Fail("GetAttachedSurface(mip level)");
            level = next;
        }
        return true;
    }

    // The usual way: a system-memory copy filled, then loaded.
    DDSURFACEDESC2 sd = TextureDescription(width, height, DDSCAPS_SYSTEMMEMORY, 1);
    IDirectDrawSurface4* source = nullptr;
    IDirect3DTexture2* sourceTexture = nullptr;
    // Stops at the first step that fails; whatever was created by then is released below, and the
    // loaded texture no longer needs the copy.
    bool ok = SUCCEEDED(dd_->CreateSurface(&sd, &source, nullptr)) &&
        (!key || SUCCEEDED(source->SetColorKey(DDCKEY_SRCBLT, const_cast<DDCOLORKEY*>(key)))) &&
        FillLevel(source, width, height, 0, pixel) &&
        SUCCEEDED(source->QueryInterface(kIidDirect3DTexture2, reinterpret_cast<void**>(&sourceTexture))) &&
        SUCCEEDED(out->texture->Load(sourceTexture));
    ReleaseAndClear(sourceTexture);
    ReleaseAndClear(source);
    return ok || Fail("texture load");
}

// Ambient and emissive are factors of the diffuse colour, while specular is a grey level of its
// own: red 0.5 with ambient 0.5 reflects 0.25 of the ambient red. The material stays owned by the
// base class, so callers must not release the pointer; null means creation failed.
IDirect3DMaterial3* Scene3DBase::MakeMaterial(float r, float g, float b, float a, float ambient, float emissive,
                                              float specular, float power, D3DMATERIALHANDLE* handle)
{
    IDirect3DMaterial3* material = nullptr;
    if (FAILED(d3d_->CreateMaterial(&material, nullptr)))
        return nullptr;
    D3DMATERIAL m;
    std::memset(&m, 0, sizeof(m));
    m.dwSize = sizeof(m);
    m.diffuse.r = r;
    m.diffuse.g = g;
    m.diffuse.b = b;
    m.diffuse.a = a;
    m.ambient.r = r * ambient;
    m.ambient.g = g * ambient;
    m.ambient.b = b * ambient;
    m.ambient.a = a;
    m.emissive.r = r * emissive;
    m.emissive.g = g * emissive;
    m.emissive.b = b * emissive;
    m.specular.r = m.specular.g = m.specular.b = specular;
    m.specular.a = 1.0f;
    m.power = power;
    material->SetMaterial(&m);
    // The handle is tied to this device and is what a scene passes as the material light state.
    material->GetHandle(device_, handle);
    materials_.push_back(material);
    return material;
}

// The viewport must exist already. The returned light may be changed later through SetLight, but
// its reference belongs to the list that Stop empties. Quadratic attenuation has no parameter and
// stays 0 from the clearing.
IDirect3DLight* Scene3DBase::AddLight(D3DLIGHTTYPE type, float r, float g, float b, float px, float py, float pz,
                                      float dx, float dy, float dz, float range, float attenuation0, float attenuation1)
{
    IDirect3DLight* light = nullptr;
    if (FAILED(d3d_->CreateLight(&light, nullptr)))
        return nullptr;
    D3DLIGHT2 l;
    std::memset(&l, 0, sizeof(l));
    l.dwSize = sizeof(l);
    l.dltType = type;
    l.dcvColor.r = r;
    l.dcvColor.g = g;
    l.dcvColor.b = b;
    l.dcvColor.a = 1.0f;
    l.dvPosition.x = px;
    l.dvPosition.y = py;
    l.dvPosition.z = pz;
    l.dvDirection.x = dx;
    l.dvDirection.y = dy;
    l.dvDirection.z = dz;
    l.dvRange = range;
    l.dvAttenuation0 = attenuation0;
    l.dvAttenuation1 = attenuation1;
    l.dwFlags = D3DLIGHT_ACTIVE | D3DLIGHT_NO_SPECULAR;
    // The size field set above tells Direct3D that this is the longer structure, which is why the
    // cast works.
    light->SetLight(reinterpret_cast<D3DLIGHT*>(&l));
    viewport_->AddLight(light);
    lights_.push_back(light);
    return light;
}

// Sets view and projection only; the world transform is left to each draw. The vertical field is
// 0.9 radians, and anything nearer than 0.5 or farther than 60 units is clipped. At 800 x 600 the
// scales are about 1.55 across and 2.07 up.
void Scene3DBase::SetCamera(const HostEnv& env, float ex, float ey, float ez, float ax, float ay, float az)
{
    D3DMATRIX view = LookAt(ex, ey, ez, ax, ay, az);
    D3DMATRIX projection =
        Perspective(0.9f, static_cast<float>(env.width) / static_cast<float>(env.height), 0.5f, 60.0f);
    device_->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    device_->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
}

} // namespace scene3d
} // namespace host
