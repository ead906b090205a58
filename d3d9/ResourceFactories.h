// The eight factories of the device context's resource table.
#pragma once

#include "d3d9/IResource9Factory.h"

#include <string>

// Only the parameters are kept, not pixels: a surface created again after a reset has the same
// shape but undefined contents.
class OffscreenSurface9Factory final : public IResource9Factory {
public:
    OffscreenSurface9Factory(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool)
        : width_(width), height_(height), format_(format), pool_(pool)
    {}
    IUnknown* Create(PluginSDK::ID3D9Context* context) override;
    // Decides the path through the reset: true has the table drop the object and call Create
    // again, false leaves it in place and only notifies it.
    bool IsDefaultPool() override { return pool_ == D3DPOOL_DEFAULT; }
    std::string GetTypeName() override { return "OffScreen"; }

private:
    UINT width_, height_;
    D3DFORMAT format_;
    D3DPOOL pool_;
};

// Depth-stencil surfaces live in the default pool, so there is no pool parameter and the answer to
// IsDefaultPool is fixed.
class ZBufferSurface9Factory final : public IResource9Factory {
public:
    ZBufferSurface9Factory(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                           BOOL discard)
        : width_(width), height_(height), format_(format), multiSample_(multiSample), quality_(quality),
          discard_(discard)
    {}
    IUnknown* Create(PluginSDK::ID3D9Context* context) override;
    bool IsDefaultPool() override { return true; }
    std::string GetTypeName() override { return "ZBuffer"; }

private:
    UINT width_, height_;
    D3DFORMAT format_;
    // Direct3D 9 needs the depth surface and the render target used with it to agree in
    // multisample type and quality; both are replayed unchanged.
    D3DMULTISAMPLE_TYPE multiSample_;
    DWORD quality_;
    // TRUE lets the device throw the depth contents away once another depth surface is set or the
    // frame is presented.
    BOOL discard_;
};

// Level 0 of a render-target texture at the frame-buffer size; the surface
// keeps its texture alive.
class FrameBufferFactory final : public IResource9Factory {
public:
    IUnknown* Create(PluginSDK::ID3D9Context* context) override;
    bool IsDefaultPool() override { return true; }
    std::string GetTypeName() override { return "FrameBuffer"; }
};

// usage_ and pool_ are not constant: Create rewrites them on a 9Ex device, so ask IsDefaultPool
// after Create, not before. With D3DPOOL_MANAGED passed in, it answers false at first and true
// once Create has run there.
class Texture9Factory final : public IResource9Factory {
public:
    Texture9Factory(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : width_(width), height_(height), levels_(levels), usage_(usage), format_(format), pool_(pool)
    {}
    IUnknown* Create(PluginSDK::ID3D9Context* context) override;
    bool IsDefaultPool() override { return pool_ == D3DPOOL_DEFAULT; }
    std::string GetTypeName() override { return "Texture"; }

    // A 9Ex device has no managed pool: default pool, and dynamic usage for
    // textures that are neither render targets nor depth-stencil.
    static void AdjustForEx(DWORD* usage, D3DPOOL* pool);

private:
    // A levels_ value of 0 asks Direct3D for the full mipmap chain: 256 by 256 gives 9 levels,
    // down to 1 by 1.
    UINT width_, height_, levels_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
};

// Always in the default pool, because CreateRenderTarget offers no other; the object is therefore
// replaced at each reset.
class RenderTarget9Factory final : public IResource9Factory {
public:
    RenderTarget9Factory(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                         BOOL lockable)
        : width_(width), height_(height), format_(format), multiSample_(multiSample), quality_(quality),
          lockable_(lockable)
    {}
    IUnknown* Create(PluginSDK::ID3D9Context* context) override;
    bool IsDefaultPool() override { return true; }
    std::string GetTypeName() override { return "RenderTarget"; }

private:
    UINT width_, height_;
    D3DFORMAT format_;
    D3DMULTISAMPLE_TYPE multiSample_;
    DWORD quality_;
    // Goes to CreateRenderTarget as given; a target made with FALSE cannot be locked by the CPU.
    BOOL lockable_;
};

// Holds no parameters, since D3DXCreateSprite needs only the device.
class Sprite9Factory final : public IResource9Factory {
public:
    IUnknown* Create(PluginSDK::ID3D9Context* context) override;
    // False although the sprite uses video memory: D3DX manages that itself, provided both
    // notifications below reach the object around the reset.
    bool IsDefaultPool() override { return false; }
    std::string GetTypeName() override { return "Sprite"; }
    void OnLostDevice(IUnknown* object) override;
    void OnResetDevice(IUnknown* object) override;
};

// Keeps the whole font description so that Create can be repeated. The face name is held as UTF-8
// and converted on each call; a name that fails to convert yields null.
class Font9Factory final : public IResource9Factory {
public:
    Font9Factory(INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                 DWORD quality, DWORD pitchAndFamily, std::string faceNameUtf8)
        : height_(height), width_(width), weight_(weight), mipLevels_(mipLevels), italic_(italic), charSet_(charSet),
          outputPrecision_(outputPrecision), quality_(quality), pitchAndFamily_(pitchAndFamily),
          faceName_(std::move(faceNameUtf8))
    {}
    IUnknown* Create(PluginSDK::ID3D9Context* context) override;
    // The ID3DXFont object survives the reset, so holders of its pointer can keep it, unlike with
    // default-pool objects.
    bool IsDefaultPool() override { return false; }
    std::string GetTypeName() override { return "Font"; }
    void OnLostDevice(IUnknown* object) override;
    void OnResetDevice(IUnknown* object) override;

private:
    INT height_;
    UINT width_, weight_, mipLevels_;
    BOOL italic_;
    DWORD charSet_, outputPrecision_, quality_, pitchAndFamily_;
    std::string faceName_;
};

// Create may move pool_ to the default pool on a 9Ex device, and IsDefaultPool follows that
// change.
class VertexBuffer9Factory final : public IResource9Factory {
public:
    VertexBuffer9Factory(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : length_(length), usage_(usage), fvf_(fvf), pool_(pool)
    {}
    IUnknown* Create(PluginSDK::ID3D9Context* context) override;
    bool IsDefaultPool() override { return pool_ == D3DPOOL_DEFAULT; }
    std::string GetTypeName() override { return "VertexBuffer"; }

private:
    // Size in bytes, not in vertices: 100 vertices of 32 bytes need 3200.
    UINT length_;
    DWORD usage_, fvf_;
    D3DPOOL pool_;
};

// UTF-8 -> UTF-16; false when the text is not valid UTF-8.
bool Utf8ToWide(const std::string& text, std::wstring* out);
