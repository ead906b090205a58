/*
 * Stands between the game and the real Direct3D 9 device, changing a few calls and handing the
 * others on. Present passes the frame to the device context, which shows it through a presenter;
 * SetTransform applies the widescreen correction; SetTexture keeps a record that GetTexture
 * answers from; SetSamplerState raises a filter; DrawIndexedPrimitiveUP adjusts two interface
 * meshes on the way. Resources are not wrapped, so their pointers go in both directions unchanged.
 * References are counted by the real device, not by the wrapper, and real_ has to be valid for as
 * long as calls arrive.
 */
#include "renderer/m_IDirect3DDevice9.h"

#include <cstring>
#include <new>

#include "d3d9/D3D9Context.h"
#include "game/CWidescreen.h"
#include "game/GameLoop.h"
#include "overlay/NexilConfig.h"

namespace {

// The game's interface meshes that the widescreen layout moves, known by the
// x of their first vertex.
constexpr float kWideBarMeshX = -223.42703f; // drawn 1.3 times wider
constexpr float kPanelMeshX = -199.99f;      // its four corners pulled 100 apart
constexpr float kWideBarStretch = 1.3f;
constexpr float kPanelShift = 100.0f;
// In bytes. x is the first float of a vertex, so the four lie at 0, 32, 64 and 96.
constexpr UINT kPanelVertexStride = 32;
constexpr UINT kPanelVertices = 4;

// In the game's update (its menus, no 3D scene) the frame buffer is
// stretched, by its centred 4:3 part unless the menus may fill the window;
// otherwise it goes through the anti-aliasing pass.
FrameCopy FrameCopyFor(bool inGameUpdate, bool stretchMainMenu)
{
    // The setting counts during the game's update alone: outside it the answer is Resolve either
    // way.
    if (!inGameUpdate)
        return FrameCopy::Resolve;
    return stretchMainMenu ? FrameCopy::Stretch : FrameCopy::StretchCentred;
}

float FloatAt(const void* data, size_t offset)
{
    // Copied bytewise because the data is untyped and need not be aligned for a float. The caller
    // vouches for four readable bytes at the offset.
    float value;
    std::memcpy(&value, static_cast<const unsigned char*>(data) + offset, sizeof(value));
    return value;
}

void AddToFloatAt(void* data, size_t offset, float delta)
{
    // Changes the memory in place, so `data` has to be writable.
    unsigned char* at = static_cast<unsigned char*>(data) + offset;
    float value;
    std::memcpy(&value, at, sizeof(value));
    value += delta;
    std::memcpy(at, &value, sizeof(value));
}

// The back buffer presented whole, through PresentEx on the 9Ex path.
class WrapperPresenter final : public IFramePresenter {
public:
    // The pointers are borrowed for the length of one Present call. A null `extended` selects the
    // plain path.
    WrapperPresenter(IDirect3DDevice9* real, IDirect3DDevice9Ex* extended, HWND window, const RGNDATA* dirty)
        : real_(real), extended_(extended), window_(window), dirty_(dirty)
    {}
    HRESULT PresentBackBuffer() override
    {
        // Null rectangles show the whole back buffer; the caller's window and dirty region still
        // apply.
        if (extended_)
            return extended_->PresentEx(nullptr, nullptr, window_, dirty_, 0);
        return real_->Present(nullptr, nullptr, window_, dirty_);
    }

private:
    IDirect3DDevice9* real_;
    IDirect3DDevice9Ex* extended_;
    HWND window_;
    const RGNDATA* dirty_;
};

} // namespace

m_IDirect3DDevice9::m_IDirect3DDevice9(IDirect3DDevice9* real, PluginSDK::IContext* context, CWidescreen* widescreen)
    : real_(real), context_(context), widescreen_(widescreen)
{
    // Make refuses a null device beforehand, which the methods below count on: they call real_
    // without testing it.
    if (real_) {
        // Kept without the reference the query adds: the real device is
        // counted once, by the device context.
        IDirect3DDevice9Ex* extended = nullptr;
        // Success means the 9Ex path, and presenting then goes through PresentEx.
        if (SUCCEEDED(real_->QueryInterface(IID_IDirect3DDevice9Ex, reinterpret_cast<void**>(&extended))) && extended) {
            extended_ = extended;
            extended->Release();
        }
    }
    // An empty result is allowed for: Present then shows the back buffer itself.
    deviceContext_ = PluginSDK::GetServiceAs<PluginSDK::ID3D9Context>(context_, "ID3D9Context", "ID3D9Context");
    scratch_.clear();
}

m_IDirect3DDevice9::~m_IDirect3DDevice9()
{
    scratch_.clear();
    handlers_.clear();
}

IDirect3DDevice9* PLUGINSDK_CALL m_IDirect3DDevice9::Make(IDirect3DDevice9* real, void* widescreen)
{
    // The cast from void* is unchecked, so the argument has to be a CWidescreen*. It is also where
    // the framework context comes from.
    CWidescreen* owner = static_cast<CWidescreen*>(widescreen);
    // Null comes back for a missing argument as well as for a failed allocation. No reference is
    // added to `real` in any case.
    if (!real || !owner)
        return nullptr;
    return new (std::nothrow) m_IDirect3DDevice9(real, owner->FrameworkContext(), owner);
}

IDirect3DDevice9* STDMETHODCALLTYPE m_IDirect3DDevice9::GetRealDevice()
{
    // Borrowed: no reference is added, so the caller must not release it.
    return real_;
}

// --- the wrapper's own behaviour ----------------------------------------------

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::QueryInterface(REFIID riid, void** object)
{
    // The interface handed out is the real device's own, so calls made on it do not come through
    // this class.
    return real_->QueryInterface(riid, object);
}

ULONG STDMETHODCALLTYPE m_IDirect3DDevice9::AddRef()
{
    // Returns the real device's count; the wrapper has none of its own.
    return real_->AddRef();
}

ULONG STDMETHODCALLTYPE m_IDirect3DDevice9::Release()
{
    // Reaching zero does not delete the wrapper, so its owner has to destroy it separately.
    return real_->Release();
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::Present(const RECT*, const RECT*, HWND dstWindowOverride,
                                                      const RGNDATA* dirtyRegion)
{
    // The caller's rectangles are not used: the whole back buffer is the frame.
    D3D9Context* deviceContext = static_cast<D3D9Context*>(deviceContext_.Get());
    // Lives on the stack, so EndFrame has to be done with it when it returns.
    WrapperPresenter presenter(real_, extended_, dstWindowOverride, dirtyRegion);
    // Without a device context nothing can copy the frame, and the back buffer is shown as it is.
    if (!deviceContext)
        return presenter.PresentBackBuffer();
    // Update state and setting are asked for at each Present, so a changed setting acts on the
    // next frame. The result goes back to the game, which learns of a lost device from it.
    return deviceContext->EndFrame(FrameCopyFor(IsInGameUpdate(), NexilConfig::GetConfig().main.stretchMainMenu),
                                   presenter);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::EndScene()
{
    // No frame work hangs on the end of a scene; it is done in Present.
    return real_->EndScene();
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    // A null matrix is left for the device to judge, since FixTransform takes a reference and has
    // nothing to work on.
    if (!matrix || !widescreen_)
        return real_->SetTransform(state, matrix);
    // Corrected in a copy: the caller's matrix stays as it was, while GetTransform later returns
    // the corrected one.
    const D3DMATRIX fixed = widescreen_->FixTransform(state, *matrix);
    return real_->SetTransform(state, &fixed);
}

// Answers from the record of SetTexture and, unlike Direct3D itself, adds no reference. Callers
// must not release the texture they get.
HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    // An unbound stage answers with the recorded null and D3D_OK.
    if (stage < kStages) {
        *texture = stageTextures_[stage];
        return D3D_OK;
    }
    // Stages past the recorded ones (displacement and vertex samplers) are
    // read from the device and handed out uncounted like the others.
    const HRESULT hr = real_->GetTexture(stage, texture);
    // Gives back the reference the real call added. The texture then lives on its binding, so the
    // pointer is good while it stays bound.
    if (SUCCEEDED(hr) && *texture)
        (*texture)->Release();
    return hr;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    // Recorded whatever the real call answers. Stages past the array are left to the device, the
    // same split as in GetTexture.
    if (stage < kStages)
        stageTextures_[stage] = texture;
    return real_->SetTexture(stage, texture);
}

// Turns linear minification on sampler 0 into 16-fold anisotropic filtering. Point filtering, the
// other samplers and the magnifying and mip filters pass as they came.
HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler == 0 && type == D3DSAMP_MINFILTER && value == D3DTEXF_LINEAR) {
        // The limit has to be raised as well: it starts at 1, where anisotropic filtering has no
        // effect. Its result is dropped; the caller gets that of the filter.
        real_->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 16);
        return real_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    }
    return real_->SetSamplerState(sampler, type, value);
}

// Interface meshes are adjusted in DrawIndexedPrimitiveUP; here vertices and projection are left
// alone.
HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount,
                                                              const void* vertexStreamZeroData,
                                                              UINT vertexStreamZeroStride)
{
    // Without a renderer the draw is not captured: drawn as it came.
    return real_->DrawPrimitiveUP(primitiveType, primitiveCount, vertexStreamZeroData, vertexStreamZeroStride);
}

// Knows a mesh by its first x and either replaces the projection or moves the vertices. True means
// the projection was replaced and the caller has to put the old one back after drawing.
bool m_IDirect3DDevice9::FixInterfaceMesh(const void* vertices, UINT vertexCount, const D3DMATRIX& projection)
{
    if (!vertices || vertexCount == 0)
        return false;
    // Compared for exact equality below, so the constants must round to the very float stored in
    // the mesh.
    const float x = FloatAt(vertices, 0);
    if (x == kWideBarMeshX) {
        D3DMATRIX wider = projection;
        // _11 scales x alone: 2.0 becomes 2.6, and the bar grows sideways while its height stays.
        wider._11 *= kWideBarStretch;
        SetTransform(D3DTS_PROJECTION, &wider);
        return true;
    }
    // The fourth x lies at byte 96, so with fewer vertices the writes below would run past the
    // data.
    if (x == kPanelMeshX && vertexCount >= kPanelVertices) {
        // Moved in the caller's own vertex data.
        void* data = const_cast<void*>(vertices);
        // Two vertices go left and two go right. The first x changes from -199.99 to about -299.99
        // and no longer equals kPanelMeshX, so the same data drawn again is not moved twice.
        AddToFloatAt(data, 0 * kPanelVertexStride, -kPanelShift);
        AddToFloatAt(data, 1 * kPanelVertexStride, -kPanelShift);
        AddToFloatAt(data, 2 * kPanelVertexStride, kPanelShift);
        AddToFloatAt(data, 3 * kPanelVertexStride, kPanelShift);
    }
    // False for the moved panel too: its projection is untouched and there is nothing to put back.
    return false;
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType,
                                                                     UINT minVertexIndex, UINT vertexCount,
                                                                     UINT primitiveCount, const void* indexData,
                                                                     D3DFORMAT indexFormat, const void* data,
                                                                     UINT stride)
{
    // The projection is read and put back only around a draw whose mesh
    // needed another one: put back after every draw, it would make the
    // runtime take up the transforms anew for each (the widescreen fix of a
    // projection it already fixed leaves it as it is).
    D3DMATRIX saved;
    bool changed = false;
    // GetTransform comes last, so the device is asked just when a mesh might need it. `saved` is
    // filled on success alone; if the call fails, `changed` stays false and the matrix is not
    // read.
    if (IsInGameUpdate() && !NexilConfig::GetConfig().main.stretchMainMenu &&
        SUCCEEDED(GetTransform(D3DTS_PROJECTION, &saved)))
        changed = FixInterfaceMesh(data, vertexCount, saved);
    // Without a renderer the draw is not captured: drawn as it came.
    const HRESULT hr = real_->DrawIndexedPrimitiveUP(primitiveType, minVertexIndex, vertexCount, primitiveCount,
                                                     indexData, indexFormat, data, stride);
    // The draw call has taken its vertices and matrices by the time it returns, so the old
    // projection can go back at once.
    if (changed)
        SetTransform(D3DTS_PROJECTION, &saved);
    // The result of the draw; that of restoring the projection is not reported.
    return hr;
}

// --- passed through -------------------------------------------------------------

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::TestCooperativeLevel()
{
    // D3DERR_DEVICELOST and D3DERR_DEVICENOTRESET reach the game as they are; recovering from them
    // starts on its side.
    return real_->TestCooperativeLevel();
}

UINT STDMETHODCALLTYPE m_IDirect3DDevice9::GetAvailableTextureMem()
{
    return real_->GetAvailableTextureMem();
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::EvictManagedResources()
{
    // Concerns the managed pool. Default-pool resources stay and still have to be released by
    // their owners before a reset.
    return real_->EvictManagedResources();
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetDirect3D(IDirect3D9** d3D9)
{
    // The object is the real one with a reference the caller has to release. A device created from
    // it does not pass through Make.
    return real_->GetDirect3D(d3D9);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps)
{
    return real_->GetDeviceCaps(caps);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    // Reports the true mode: this class corrects transforms, not sizes.
    return real_->GetDisplayMode(swapChain, mode);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters)
{
    return real_->GetCreationParameters(parameters);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetCursorProperties(UINT xHotSpot, UINT yHotSpot,
                                                                  IDirect3DSurface9* cursorBitmap)
{
    return real_->SetCursorProperties(xHotSpot, yHotSpot, cursorBitmap);
}

void STDMETHODCALLTYPE m_IDirect3DDevice9::SetCursorPosition(int x, int y, DWORD flags)
{
    real_->SetCursorPosition(x, y, flags);
}

BOOL STDMETHODCALLTYPE m_IDirect3DDevice9::ShowCursor(BOOL show)
{
    // The result is the previous visibility, not a success code.
    return real_->ShowCursor(show);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* presentationParameters,
                                                                        IDirect3DSwapChain9** swapChain)
{
    // The chain is the real device's own. Presenting through it does not run the Present of this
    // class, so EndFrame takes no part.
    return real_->CreateAdditionalSwapChain(presentationParameters, swapChain);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain)
{
    // Presenting through the returned chain goes past EndFrame as well. The reference belongs to
    // the caller.
    return real_->GetSwapChain(index, swapChain);
}

UINT STDMETHODCALLTYPE m_IDirect3DDevice9::GetNumberOfSwapChains()
{
    return real_->GetNumberOfSwapChains();
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* presentationParameters)
{
    // Fails while default-pool resources still exist, so their owners must have let go of them
    // before this call. The runtime may also write back into the caller's parameters, for which
    // the pointer is passed on uncopied.
    return real_->Reset(presentationParameters);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                                            IDirect3DSurface9** backBuffer)
{
    // The real back buffer, counted for the caller. A reference kept too long makes the next Reset
    // fail.
    return real_->GetBackBuffer(swapChain, index, type, backBuffer);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus)
{
    return real_->GetRasterStatus(swapChain, rasterStatus);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetDialogBoxMode(BOOL enableDialogs)
{
    return real_->SetDialogBoxMode(enableDialogs);
}

void STDMETHODCALLTYPE m_IDirect3DDevice9::SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp)
{
    // There is no result to hand back, so a failure goes unnoticed by the caller.
    real_->SetGammaRamp(swapChain, flags, ramp);
}

void STDMETHODCALLTYPE m_IDirect3DDevice9::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp)
{
    real_->GetGammaRamp(swapChain, ramp);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                                            D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                                            HANDLE* sharedHandle)
{
    // Returns the real texture, which is why SetTexture can pass it on without translating it.
    return real_->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels,
                                                                  DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                                  IDirect3DVolumeTexture9** volumeTexture,
                                                                  HANDLE* sharedHandle)
{
    // Volume textures are also unwrapped, and SetTexture records them through their common base
    // type.
    return real_->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, volumeTexture, sharedHandle);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage,
                                                                D3DFORMAT format, D3DPOOL pool,
                                                                IDirect3DCubeTexture9** cubeTexture,
                                                                HANDLE* sharedHandle)
{
    return real_->CreateCubeTexture(edgeLength, levels, usage, format, pool, cubeTexture, sharedHandle);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                                 IDirect3DVertexBuffer9** vertexBuffer,
                                                                 HANDLE* sharedHandle)
{
    // Real buffers again, so SetStreamSource and ProcessVertices can hand them straight to the
    // device.
    return real_->CreateVertexBuffer(length, usage, fvf, pool, vertexBuffer, sharedHandle);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format,
                                                                D3DPOOL pool, IDirect3DIndexBuffer9** indexBuffer,
                                                                HANDLE* sharedHandle)
{
    // The format fixes the index width, D3DFMT_INDEX16 or D3DFMT_INDEX32, and has to suit the
    // indices written later.
    return real_->CreateIndexBuffer(length, usage, format, pool, indexBuffer, sharedHandle);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                                 D3DMULTISAMPLE_TYPE multiSample,
                                                                 DWORD multisampleQuality, BOOL lockable,
                                                                 IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    // Lives in the default pool without a parameter saying so, and therefore has to be released
    // before a reset.
    return real_->CreateRenderTarget(width, height, format, multiSample, multisampleQuality, lockable, surface,
                                     sharedHandle);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                                        D3DMULTISAMPLE_TYPE multiSample,
                                                                        DWORD multisampleQuality, BOOL discard,
                                                                        IDirect3DSurface9** surface,
                                                                        HANDLE* sharedHandle)
{
    // Default pool as well. With `discard` set, the contents are undefined once another depth
    // surface has been bound.
    return real_->CreateDepthStencilSurface(width, height, format, multiSample, multisampleQuality, discard, surface,
                                            sharedHandle);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::UpdateSurface(IDirect3DSurface9* srcSurface, const RECT* srcRect,
                                                            IDirect3DSurface9* dstSurface, const POINT* dstPoint)
{
    // The runtime insists on a system-memory source and a default-pool destination; the check is
    // left to it.
    return real_->UpdateSurface(srcSurface, srcRect, dstSurface, dstPoint);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* sourceTexture,
                                                            IDirect3DBaseTexture9* destinationTexture)
{
    // Under the same pool rule as UpdateSurface, this copies the parts of the source marked as
    // changed.
    return real_->UpdateTexture(sourceTexture, destinationTexture);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                                                  IDirect3DSurface9* destSurface)
{
    // Copies back to system memory and so has to wait for the graphics card to finish; costly in
    // the middle of a frame.
    return real_->GetRenderTargetData(renderTarget, destSurface);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface)
{
    // Reads what is on the screen, a frame that has already been presented, not the one being
    // drawn.
    return real_->GetFrontBufferData(swapChain, destSurface);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::StretchRect(IDirect3DSurface9* srcSurface, const RECT* srcRect,
                                                          IDirect3DSurface9* dstSurface, const RECT* dstRect,
                                                          D3DTEXTUREFILTERTYPE filter)
{
    // Both rectangles are honoured here, unlike those given to Present.
    return real_->StretchRect(srcSurface, srcRect, dstSurface, dstRect, filter);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    return real_->ColorFill(surface, rect, color);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                                          D3DPOOL pool, IDirect3DSurface9** surface,
                                                                          HANDLE* sharedHandle)
{
    return real_->CreateOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget)
{
    // Setting target 0 resets the viewport to the full surface, so a viewport of the caller's own
    // has to be set after this. Target 0 cannot be null.
    return real_->SetRenderTarget(renderTargetIndex, renderTarget);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget)
{
    // Adds a reference for the caller to release, in contrast to GetTexture. An index with nothing
    // bound answers D3DERR_NOTFOUND.
    return real_->GetRenderTarget(renderTargetIndex, renderTarget);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* newZStencil)
{
    // Null is a valid argument and unbinds the depth surface.
    return real_->SetDepthStencilSurface(newZStencil);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface)
{
    // Counted for the caller; D3DERR_NOTFOUND when none is bound.
    return real_->GetDepthStencilSurface(zStencilSurface);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::BeginScene()
{
    // Scenes do not nest: a second call before EndScene fails. Smaa::Run uses that result to tell
    // whether a scene is its own to close.
    return real_->BeginScene();
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                                                    float z, DWORD stencil)
{
    // Bounded by the current viewport even when no rectangles are given.
    return real_->Clear(rectCount, rects, flags, color, z, stencil);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    // Returns what the device holds, the matrix as FixTransform left it. DrawIndexedPrimitiveUP
    // saves the projection through this and puts it back through SetTransform.
    return real_->GetTransform(state, matrix);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    // The product is formed inside the device from the matrix it already holds, so FixTransform
    // does not see the result.
    return real_->MultiplyTransform(state, matrix);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
    // Taken over as given; the widescreen correction works on the matrices.
    return real_->SetViewport(viewport);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport)
{
    return real_->GetViewport(viewport);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material)
{
    return real_->SetMaterial(material);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material)
{
    return real_->GetMaterial(material);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light)
{
    return real_->SetLight(index, light);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light)
{
    return real_->GetLight(index, light);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::LightEnable(DWORD index, BOOL enable)
{
    // Enabling an index that SetLight has not filled makes the runtime put a default light there.
    return real_->LightEnable(index, enable);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetLightEnable(DWORD index, BOOL* enable)
{
    return real_->GetLightEnable(index, enable);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetClipPlane(DWORD index, const float* plane)
{
    // Four floats are read. They are taken in world space under fixed-function processing and in
    // clip space under a vertex shader.
    return real_->SetClipPlane(index, plane);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetClipPlane(DWORD index, float* plane)
{
    return real_->GetClipPlane(index, plane);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // No state is replaced here; the substitutions are made in SetTransform and SetSamplerState.
    return real_->SetRenderState(state, value);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    // On a device created with D3DCREATE_PUREDEVICE the state getters fail, and the caller
    // receives that failure.
    return real_->GetRenderState(state, value);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** sb)
{
    // The block belongs to the real device, and its Apply acts there without calling the setters
    // of this class.
    return real_->CreateStateBlock(type, sb);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::BeginStateBlock()
{
    // Until EndStateBlock the setters record instead of taking effect. Matrices and the sampler 0
    // filter are replaced before that, so the block stores the replaced values.
    return real_->BeginStateBlock();
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::EndStateBlock(IDirect3DStateBlock9** sb)
{
    // Ends the recording and gives the caller a counted block to release.
    return real_->EndStateBlock(sb);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetClipStatus(const D3DCLIPSTATUS9* clipStatus)
{
    return real_->SetClipStatus(clipStatus);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetClipStatus(D3DCLIPSTATUS9* clipStatus)
{
    return real_->GetClipStatus(clipStatus);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                                   DWORD* value)
{
    return real_->GetTextureStageState(stage, type, value);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                                   DWORD value)
{
    return real_->SetTextureStageState(stage, type, value);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    // Shows the substitution made in SetSamplerState: a caller that set D3DTEXF_LINEAR on sampler
    // 0 reads back D3DTEXF_ANISOTROPIC.
    return real_->GetSamplerState(sampler, type, value);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::ValidateDevice(DWORD* numPasses)
{
    // Judges the states the device holds, the replaced filter included.
    return real_->ValidateDevice(numPasses);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries)
{
    return real_->SetPaletteEntries(paletteNumber, entries);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries)
{
    return real_->GetPaletteEntries(paletteNumber, entries);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetCurrentTexturePalette(UINT paletteNumber)
{
    return real_->SetCurrentTexturePalette(paletteNumber);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetCurrentTexturePalette(UINT* paletteNumber)
{
    return real_->GetCurrentTexturePalette(paletteNumber);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetScissorRect(const RECT* rect)
{
    // Has an effect just while D3DRS_SCISSORTESTENABLE is on.
    return real_->SetScissorRect(rect);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetScissorRect(RECT* rect)
{
    return real_->GetScissorRect(rect);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetSoftwareVertexProcessing(BOOL software)
{
    // Meant for devices created with mixed vertex processing, where the mode can be switched.
    return real_->SetSoftwareVertexProcessing(software);
}

BOOL STDMETHODCALLTYPE m_IDirect3DDevice9::GetSoftwareVertexProcessing()
{
    return real_->GetSoftwareVertexProcessing();
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetNPatchMode(float segments)
{
    return real_->SetNPatchMode(segments);
}

float STDMETHODCALLTYPE m_IDirect3DDevice9::GetNPatchMode()
{
    // Returns the segment count itself, so an error cannot be told apart here.
    return real_->GetNPatchMode();
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex,
                                                            UINT primitiveCount)
{
    // The vertices come from bound buffers, so their first x is not at hand and no interface mesh
    // is looked for.
    return real_->DrawPrimitive(primitiveType, startVertex, primitiveCount);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex,
                                                                   UINT minVertexIndex, UINT numVertices,
                                                                   UINT startIndex, UINT primCount)
{
    // No mesh is looked for here either. `baseVertexIndex` is added to each index before the
    // fetch, and `minVertexIndex` is counted from it.
    return real_->DrawIndexedPrimitive(primitiveType, baseVertexIndex, minVertexIndex, numVertices, startIndex,
                                       primCount);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::ProcessVertices(UINT srcStartIndex, UINT destIndex, UINT vertexCount,
                                                              IDirect3DVertexBuffer9* destBuffer,
                                                              IDirect3DVertexDeclaration9* vertexDecl, DWORD flags)
{
    return real_->ProcessVertices(srcStartIndex, destIndex, vertexCount, destBuffer, vertexDecl, flags);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                                      IDirect3DVertexDeclaration9** declaration)
{
    // The list has to end with D3DDECL_END(), as no length is passed.
    return real_->CreateVertexDeclaration(elements, declaration);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    // Declaration and vertex format replace each other: the later of this call and SetFVF counts.
    return real_->SetVertexDeclaration(decl);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl)
{
    return real_->GetVertexDeclaration(decl);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetFVF(DWORD fvf)
{
    // Takes the place of a declaration set before.
    return real_->SetFVF(fvf);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetFVF(DWORD* fvf)
{
    return real_->GetFVF(fvf);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateVertexShader(const DWORD* byteCode, IDirect3DVertexShader9** shader)
{
    // The runtime finds the end of the code by its end token, so the data must be complete.
    return real_->CreateVertexShader(byteCode, shader);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader)
{
    // Null goes back to fixed-function processing, which is where the matrices given to
    // SetTransform are applied.
    return real_->SetVertexShader(shader);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9** shader)
{
    return real_->GetVertexShader(shader);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetVertexShaderConstantF(UINT startRegister, const float* data,
                                                                       UINT count)
{
    // `count` is in registers of four floats: 2 makes the device read 8 floats from `data`.
    return real_->SetVertexShaderConstantF(startRegister, data, count);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetVertexShaderConstantF(UINT startRegister, float* constantData,
                                                                       UINT vector4fCount)
{
    // The buffer needs room for four floats per register.
    return real_->GetVertexShaderConstantF(startRegister, constantData, vector4fCount);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetVertexShaderConstantI(UINT startRegister, const int* data, UINT count)
{
    // Registers of four as well: a count of 2 reads 8 integers.
    return real_->SetVertexShaderConstantI(startRegister, data, count);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetVertexShaderConstantI(UINT startRegister, int* constantData,
                                                                       UINT vector4iCount)
{
    return real_->GetVertexShaderConstantI(startRegister, constantData, vector4iCount);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT count)
{
    // Boolean registers hold one value each, so a count of 2 reads two.
    return real_->SetVertexShaderConstantB(startRegister, data, count);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetVertexShaderConstantB(UINT startRegister, BOOL* constantData,
                                                                       UINT boolCount)
{
    return real_->GetVertexShaderConstantB(startRegister, constantData, boolCount);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData,
                                                              UINT offsetInBytes, UINT stride)
{
    // The UP draws leave stream 0 unset, so a buffer used before one has to be bound again after
    // it.
    return real_->SetStreamSource(streamNumber, streamData, offsetInBytes, stride);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData,
                                                              UINT* offsetInBytes, UINT* stride)
{
    // The buffer comes with a reference the caller has to release.
    return real_->GetStreamSource(streamNumber, streamData, offsetInBytes, stride);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetStreamSourceFreq(UINT streamNumber, UINT divider)
{
    // For instancing, the divider also carries D3DSTREAMSOURCE_INDEXEDDATA or
    // D3DSTREAMSOURCE_INSTANCEDATA, so it is not a plain number and must not be altered.
    return real_->SetStreamSourceFreq(streamNumber, divider);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetStreamSourceFreq(UINT streamNumber, UINT* divider)
{
    return real_->GetStreamSourceFreq(streamNumber, divider);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* indexData)
{
    // DrawIndexedPrimitiveUP leaves the index buffer unset, so it has to be bound again after such
    // a draw.
    return real_->SetIndices(indexData);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** indexData)
{
    return real_->GetIndices(indexData);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreatePixelShader(const DWORD* byteCode, IDirect3DPixelShader9** shader)
{
    return real_->CreatePixelShader(byteCode, shader);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    // Null returns to the texture stages, as set up through SetTextureStageState.
    return real_->SetPixelShader(shader);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9** shader)
{
    // Counted for the caller; null when no shader is set.
    return real_->GetPixelShader(shader);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetPixelShaderConstantF(UINT startRegister, const float* data, UINT count)
{
    // A separate bank from the vertex shader's, so equal register numbers do not collide. `count`
    // is again in groups of four floats.
    return real_->SetPixelShaderConstantF(startRegister, data, count);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetPixelShaderConstantF(UINT startRegister, float* constantData,
                                                                      UINT vector4fCount)
{
    return real_->GetPixelShaderConstantF(startRegister, constantData, vector4fCount);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetPixelShaderConstantI(UINT startRegister, const int* data, UINT count)
{
    // Four integers are read per register.
    return real_->SetPixelShaderConstantI(startRegister, data, count);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetPixelShaderConstantI(UINT startRegister, int* constantData,
                                                                      UINT vector4iCount)
{
    return real_->GetPixelShaderConstantI(startRegister, constantData, vector4iCount);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::SetPixelShaderConstantB(UINT startRegister, const BOOL* data, UINT count)
{
    // One BOOL is read per register, not four.
    return real_->SetPixelShaderConstantB(startRegister, data, count);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::GetPixelShaderConstantB(UINT startRegister, BOOL* constantData,
                                                                      UINT boolCount)
{
    return real_->GetPixelShaderConstantB(startRegister, constantData, boolCount);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::DrawRectPatch(UINT handle, const float* segmentCount,
                                                            const D3DRECTPATCH_INFO* patchInfo)
{
    // With a handle other than 0 the runtime keeps the patch, and later draws may pass a null
    // `patchInfo`. That null has to reach the device as it is.
    return real_->DrawRectPatch(handle, segmentCount, patchInfo);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::DrawTriPatch(UINT handle, const float* segmentCount,
                                                           const D3DTRIPATCH_INFO* patchInfo)
{
    return real_->DrawTriPatch(handle, segmentCount, patchInfo);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::DeletePatch(UINT handle)
{
    // Frees what a draw with this handle made the runtime keep.
    return real_->DeletePatch(handle);
}

HRESULT STDMETHODCALLTYPE m_IDirect3DDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    // `query` may be null, which merely asks whether the type is supported, so a null pointer is
    // not refused here.
    return real_->CreateQuery(type, query);
}
