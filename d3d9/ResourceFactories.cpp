#include "d3d9/ResourceFactories.h"

#include "sdk/ID3D9Context.h"

#include <d3dx9.h>

namespace {

// The real device (never the wrapper), released when the creation is done.
class RealDevice {
public:
    explicit RealDevice(PluginSDK::ID3D9Context* context)
    {
        if (context)
            context->GetDevice(&device_);
    }
    ~RealDevice()
    {
        if (device_)
            device_->Release();
    }
    IDirect3DDevice9* operator->() const { return device_; }
    explicit operator bool() const { return device_ != nullptr; }
    IDirect3DDevice9* get() const { return device_; }

private:
    IDirect3DDevice9* device_ = nullptr;
};

template <class T> IUnknown* Created(HRESULT hr, T* object)
{
    if (FAILED(hr)) {
        if (object)
            object->Release();
        return nullptr;
    }
    return object;
}

} // namespace

IUnknown* OffscreenSurface9Factory::Create(PluginSDK::ID3D9Context* context)
{
    RealDevice device(context);
    if (!device)
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr = device->CreateOffscreenPlainSurface(width_, height_, format_, pool_, &surface, nullptr);
    return Created(hr, surface);
}

IUnknown* ZBufferSurface9Factory::Create(PluginSDK::ID3D9Context* context)
{
    RealDevice device(context);
    if (!device)
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr =
        device->CreateDepthStencilSurface(width_, height_, format_, multiSample_, quality_, discard_, &surface, nullptr);
    return Created(hr, surface);
}

IUnknown* FrameBufferFactory::Create(PluginSDK::ID3D9Context* context)
{
    RealDevice device(context);
    if (!device)
        return nullptr;
    int32_t width = 0, height = 0;
    context->GetFrameBufferSize(&width, &height);
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_RENDERTARGET,
                                     D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr)))
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr = texture->GetSurfaceLevel(0, &surface);
    texture->Release(); // the surface keeps its texture alive
    return Created(hr, surface);
}

void Texture9Factory::AdjustForEx(DWORD* usage, D3DPOOL* pool)
{
    *pool = D3DPOOL_DEFAULT;
    if (!(*usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        *usage |= D3DUSAGE_DYNAMIC;
}

IUnknown* Texture9Factory::Create(PluginSDK::ID3D9Context* context)
{
    RealDevice device(context);
    if (!device)
        return nullptr;
    if (context->IsD3D9Ex())
        AdjustForEx(&usage_, &pool_);
    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = device->CreateTexture(width_, height_, levels_, usage_, format_, pool_, &texture, nullptr);
    return Created(hr, texture);
}

IUnknown* RenderTarget9Factory::Create(PluginSDK::ID3D9Context* context)
{
    RealDevice device(context);
    if (!device)
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr =
        device->CreateRenderTarget(width_, height_, format_, multiSample_, quality_, lockable_, &surface, nullptr);
    return Created(hr, surface);
}

IUnknown* Sprite9Factory::Create(PluginSDK::ID3D9Context* context)
{
    RealDevice device(context);
    if (!device)
        return nullptr;
    ID3DXSprite* sprite = nullptr;
    const HRESULT hr = D3DXCreateSprite(device.get(), &sprite);
    return Created(hr, sprite);
}

void Sprite9Factory::OnLostDevice(IUnknown* object)
{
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
    if (text.empty())
        return true;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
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
    RealDevice device(context);
    if (!device)
        return nullptr;
    ID3DXFont* font = nullptr;
    const HRESULT hr = D3DXCreateFontW(device.get(), height_, width_, weight_, mipLevels_, italic_, charSet_,
                                       outputPrecision_, quality_, pitchAndFamily_, face.c_str(), &font);
    return Created(hr, font);
}

void Font9Factory::OnLostDevice(IUnknown* object)
{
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
    RealDevice device(context);
    if (!device)
        return nullptr;
    if (context->IsD3D9Ex())
        pool_ = D3DPOOL_DEFAULT;
    IDirect3DVertexBuffer9* buffer = nullptr;
    const HRESULT hr = device->CreateVertexBuffer(length_, usage_, fvf_, pool_, &buffer, nullptr);
    return Created(hr, buffer);
}
