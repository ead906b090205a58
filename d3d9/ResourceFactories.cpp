/*
 * Creates the Direct3D 9 and D3DX objects that the resource table can rebuild after a reset. Each
 * Create follows one path: RealDevice fetches the device, the stored parameters are replayed into
 * a creation call, and Created passes the single reference to the caller or turns a failure into
 * null. Default-pool objects are remade through Create, whereas sprites and fonts survive and are
 * only told through OnLostDevice and OnResetDevice. On a 9Ex device, textures and vertex buffers
 * change their stored pool while being created, which also changes what their IsDefaultPool
 * answers.
 */
#include "d3d9/ResourceFactories.h"

#include "framework/ComPtr.h"
#include "sdk/ID3D9Context.h"

#include <d3dx9.h>

namespace {

// The real device (never the wrapper), released when the creation is done.
ComPtr<IDirect3DDevice9> RealDevice(PluginSDK::ID3D9Context* context)
{
    // Stays null for a null context, and each Create tests for that before using the context
    // again.
    ComPtr<IDirect3DDevice9> device;
    if (context)
        context->GetDevice(device.Receive());
    return device;
}

// The creation reference of a successful call; a failed one gives null.
template <class T>
IUnknown* Created(HRESULT hr, ComPtr<T>& object)
{
    if (FAILED(hr))
        return nullptr;
    // Detach gives up the reference without releasing it; otherwise the ComPtr's destructor would
    // drop it and the caller would receive a dead object.
    return object.Detach();
}

} // namespace

IUnknown* OffscreenSurface9Factory::Create(PluginSDK::ID3D9Context* context)
{
    ComPtr<IDirect3DDevice9> device = RealDevice(context);
    if (!device)
        return nullptr;
    ComPtr<IDirect3DSurface9> surface;
    const HRESULT hr = device->CreateOffscreenPlainSurface(width_, height_, format_, pool_, surface.Receive(), nullptr);
    return Created(hr, surface);
}

IUnknown* ZBufferSurface9Factory::Create(PluginSDK::ID3D9Context* context)
{
    ComPtr<IDirect3DDevice9> device = RealDevice(context);
    if (!device)
        return nullptr;
    ComPtr<IDirect3DSurface9> surface;
    const HRESULT hr = device->CreateDepthStencilSurface(width_, height_, format_, multiSample_, quality_, discard_,
                                                         surface.Receive(), nullptr);
    return Created(hr, surface);
}

IUnknown* FrameBufferFactory::Create(PluginSDK::ID3D9Context* context)
{
    ComPtr<IDirect3DDevice9> device = RealDevice(context);
    if (!device)
        return nullptr;
    int32_t width = 0, height = 0;
    // The size is read at every creation instead of being stored, so a surface remade after a
    // reset takes the frame-buffer size of that moment.
    context->GetFrameBufferSize(&width, &height);
    ComPtr<IDirect3DTexture9> texture;
    if (FAILED(device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_RENDERTARGET,
                                     D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, texture.Receive(), nullptr)))
        return nullptr;
    // The surface keeps its texture alive once the texture's reference goes.
    ComPtr<IDirect3DSurface9> surface;
    const HRESULT hr = texture->GetSurfaceLevel(0, surface.Receive());
    return Created(hr, surface);
}

void Texture9Factory::AdjustForEx(DWORD* usage, D3DPOOL* pool)
{
    *pool = D3DPOOL_DEFAULT;
    // A default-pool texture can be locked only with dynamic usage, so plain textures get it. For
    // example, usage 0 becomes D3DUSAGE_DYNAMIC, while D3DUSAGE_RENDERTARGET stays as it is.
    if (!(*usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        *usage |= D3DUSAGE_DYNAMIC;
}

IUnknown* Texture9Factory::Create(PluginSDK::ID3D9Context* context)
{
    ComPtr<IDirect3DDevice9> device = RealDevice(context);
    if (!device)
        return nullptr;
    // Works on the members, not on copies: a managed texture reports IsDefaultPool() true from
    // here on, so the table releases it before a reset and calls Create again. Repeating the
    // adjustment changes nothing further.
    if (context->IsD3D9Ex())
        AdjustForEx(&usage_, &pool_);
    ComPtr<IDirect3DTexture9> texture;
    const HRESULT hr =
        device->CreateTexture(width_, height_, levels_, usage_, format_, pool_, texture.Receive(), nullptr);
    return Created(hr, texture);
}

IUnknown* RenderTarget9Factory::Create(PluginSDK::ID3D9Context* context)
{
    ComPtr<IDirect3DDevice9> device = RealDevice(context);
    if (!device)
        return nullptr;
    ComPtr<IDirect3DSurface9> surface;
    const HRESULT hr = device->CreateRenderTarget(width_, height_, format_, multiSample_, quality_, lockable_,
                                                  surface.Receive(), nullptr);
    return Created(hr, surface);
}

IUnknown* Sprite9Factory::Create(PluginSDK::ID3D9Context* context)
{
    ComPtr<IDirect3DDevice9> device = RealDevice(context);
    if (!device)
        return nullptr;
    ComPtr<ID3DXSprite> sprite;
    const HRESULT hr = D3DXCreateSprite(device.Get(), sprite.Receive());
    return Created(hr, sprite);
}

void Sprite9Factory::OnLostDevice(IUnknown* object)
{
    // The cast relies on the table handing back the object that this factory's Create made. The
    // sprite itself outlives the reset but must let go of its video-memory resources first.
    if (object)
        static_cast<ID3DXSprite*>(object)->OnLostDevice();
}

void Sprite9Factory::OnResetDevice(IUnknown* object)
{
    if (object)
        static_cast<ID3DXSprite*>(object)->OnResetDevice();
}

bool Utf8ToWide(const std::string& text, std::wstring* out)
{
    out->clear();
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here as
    // valid.
    if (text.empty())
        return true;
    // The explicit length leaves the terminator out of n: two Chinese characters of three UTF-8
    // bytes each give n = 2. The flag makes malformed bytes fail instead of being replaced, and
    // out then stays empty.
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return false;
    out->resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &(*out)[0], n);
    return true;
}

IUnknown* Font9Factory::Create(PluginSDK::ID3D9Context* context)
{
    // A face name that is not UTF-8 creates no font (id 0 for the caller).
    std::wstring face;
    if (!Utf8ToWide(faceName_, &face))
        return nullptr;
    // GDI face names hold at most LF_FACESIZE - 1 characters; a longer one
    // names no font, and the platform's D3DX overruns its record with it.
    if (face.size() > LF_FACESIZE - 1)
        face.resize(LF_FACESIZE - 1);
    ComPtr<IDirect3DDevice9> device = RealDevice(context);
    if (!device)
        return nullptr;
    ComPtr<ID3DXFont> font;
    const HRESULT hr = D3DXCreateFontW(device.Get(), height_, width_, weight_, mipLevels_, italic_, charSet_,
                                       outputPrecision_, quality_, pitchAndFamily_, face.c_str(), font.Receive());
    return Created(hr, font);
}

void Font9Factory::OnLostDevice(IUnknown* object)
{
    // Same contract as the sprite: the font object stays, and its device resources go before the
    // reset and come back in OnResetDevice.
    if (object)
        static_cast<ID3DXFont*>(object)->OnLostDevice();
}

void Font9Factory::OnResetDevice(IUnknown* object)
{
    if (object)
        static_cast<ID3DXFont*>(object)->OnResetDevice();
}

IUnknown* VertexBuffer9Factory::Create(PluginSDK::ID3D9Context* context)
{
    ComPtr<IDirect3DDevice9> device = RealDevice(context);
    if (!device)
        return nullptr;
    // As with textures, the changed pool is kept, so IsDefaultPool() then answers true and the
    // buffer is remade after a reset. The usage flags are not touched. A remade buffer starts
    // without its former contents.
    if (context->IsD3D9Ex())
        pool_ = D3DPOOL_DEFAULT;
    ComPtr<IDirect3DVertexBuffer9> buffer;
    const HRESULT hr = device->CreateVertexBuffer(length_, usage_, fvf_, pool_, buffer.Receive(), nullptr);
    return Created(hr, buffer);
}
