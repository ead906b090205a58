/*
 * Lends a renderless VMR9 surfaces on the game's Direct3D 9 device and draws its frames straight
 * to the back buffer. AdviseNotify has to store the renderer's notify first, since
 * InitializeDevice allocates through it; GetSurface then hands out the results and PresentImage
 * shows them. When the device is lost, PresentImage changes parked_ and tells the renderer to take
 * the device again, which calls back into InitializeDevice to choose another memory pool. The
 * stored surfaces, the notify and parked_ are shared by these calls and guarded by one lock.
 */
#include "video/CAllocator.h"

#include "d3d9/D3D9Context.h"
#include "framework/ComPtr.h"
#include "game/VideoMode.h"
#include "video/VideoRules.h"

namespace video {

namespace {

// Scoped hold on the critical section. A critical section can be entered again by the thread that
// owns it, and PresentImage needs that: InitializeDevice is called back while PresentImage still
// holds the lock.
class LockHeld {
public:
    explicit LockHeld(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    ~LockHeld() { LeaveCriticalSection(&lock_); }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;

private:
    CRITICAL_SECTION& lock_;
};

HMONITOR MonitorOf(IDirect3D9* d3d)
{
    return d3d ? d3d->GetAdapterMonitor(0) : nullptr;
}

} // namespace

CAllocator::CAllocator(HRESULT* result, HWND window, IDirect3D9* d3d, IDirect3DDevice9* device)
    : window_(window), d3d_(d3d), device_(device)
{
    InitializeCriticalSection(&lock_);
    if (d3d_)
        d3d_->AddRef();
    if (device_)
        device_->AddRef();
    LockHeld held(lock_);
    HRESULT hr = S_OK;
    // A bad window is only reported through the result; the object still exists with its
    // references and must be released as usual. With a valid window but no context, the size stays
    // 0 x 0 and the result is still S_OK.
    if (!IsWindow(window_)) {
        hr = E_INVALIDARG;
    } else if (D3D9Context* context = D3D9Context::Find()) {
        int32_t width = 0, height = 0;
        context->GetBackBufferSize(&width, &height);
        backBufferWidth_ = static_cast<UINT>(width);
        backBufferHeight_ = static_cast<UINT>(height);
    }
    if (result)
        *result = hr;
}

CAllocator::~CAllocator()
{
    // Surfaces go before the device they were created on. No lock is taken, because the last
    // reference is already gone.
    ReleaseSurfaces();
    if (notify_)
        notify_->Release();
    if (device_)
        device_->Release();
    if (d3d_)
        d3d_->Release();
    DeleteCriticalSection(&lock_);
}

HRESULT STDMETHODCALLTYPE CAllocator::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // The class inherits IUnknown twice, so one base is chosen for it. COM compares objects by
    // their IUnknown pointer, so this answer has to stay the same for every call.
    if (IsEqualIID(iid, IID_IVMRSurfaceAllocator9) || IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<IVMRSurfaceAllocator9*>(this);
    } else if (IsEqualIID(iid, IID_IVMRImagePresenter9)) {
        *out = static_cast<IVMRImagePresenter9*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE CAllocator::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE CAllocator::Release()
{
    // The count is kept in a local because members cannot be read after the delete.
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

void CAllocator::ReleaseSurfaces()
{
    // Slots can be null when an allocation failed part way. The list ends up empty, so GetSurface
    // fails until InitializeDevice fills it again.
    for (IDirect3DSurface9*& surface : surfaces_)
        if (surface) {
            surface->Release();
            surface = nullptr;
        }
    surfaces_.clear();
}

HRESULT STDMETHODCALLTYPE CAllocator::InitializeDevice(DWORD_PTR, VMR9AllocationInfo* info, DWORD* count)
{
    if (!count || !info)
        return E_POINTER;
    LockHeld held(lock_);
    if (!notify_)
        return E_FAIL;
    // The picture height is settled first, so that the power-of-two step below works on the final
    // height.
    info->dwHeight = PictureHeight(info->dwHeight);
    D3DCAPS9 caps = {};
    if (device_ && SUCCEEDED(device_->GetDeviceCaps(&caps)) && (caps.TextureCaps & D3DPTEXTURECAPS_POW2)) {
        info->dwWidth = NextPowerOfTwo(info->dwWidth);
        info->dwHeight = NextPowerOfTwo(info->dwHeight);
    }
    if (parked_) {
        // The device is lost: surfaces in video memory would keep the game
        // from resetting it, so the renderer decodes into system memory
        // until the device is back (those frames are not shown).
        info->Pool = D3DPOOL_SYSTEMMEM;
    } else {
        info->dwFlags |= VMR9AllocFlag_TextureSurface;
    }
    ReleaseSurfaces();
    // The helper writes one pointer into each slot, so the list needs its full size beforehand.
    // The null fill lets ReleaseSurfaces skip slots that were not reached.
    surfaces_.resize(*count, nullptr);
    if (surfaces_.empty())
        return S_OK;
    // The renderer asks again with other flags when the helper refuses these.
    const HRESULT hr = notify_->AllocateSurfaceHelper(info, count, surfaces_.data());
    // A failed call may have filled some slots, and those are released. On success count holds the
    // number really made: if 5 were asked for and 4 came, the list shrinks to 4 and index 4 is
    // refused by GetSurface.
    if (FAILED(hr))
        ReleaseSurfaces();
    else
        surfaces_.resize(*count);
    return hr;
}

HRESULT STDMETHODCALLTYPE CAllocator::TerminateDevice(DWORD_PTR)
{
    LockHeld held(lock_);
    ReleaseSurfaces();
    D3D9Context* context = D3D9Context::Find();
    // PresentFrame leaves the back buffer bound as render target 0, so the context's frame buffer
    // is bound again here when it can be found as a surface.
    if (context && device_) {
        ComPtr<IUnknown> object;
        context->GetResource(context->GetFrameBufferId(), object.Receive(), nullptr, 0);
        ComPtr<IDirect3DSurface9> frameBuffer;
        if (object && SUCCEEDED(object->QueryInterface(IID_IDirect3DSurface9, frameBuffer.ReceiveVoid())))
            device_->SetRenderTarget(0, frameBuffer.Get());
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAllocator::GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** out)
{
    if (!out)
        return E_POINTER;
    LockHeld held(lock_);
    if (index >= surfaces_.size() || !surfaces_[index])
        return E_FAIL;
    *out = surfaces_[index];
    (*out)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAllocator::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify)
{
    LockHeld held(lock_);
    // A null notify does not clear the stored one; the device is just sent to it again.
    if (notify) {
        bool same = false;
        if (notify_) {
            // Two interface pointers to one object may differ, so identity is decided by comparing
            // their IUnknown pointers.
            IUnknown* current = nullptr;
            IUnknown* offered = nullptr;
            notify_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&current));
            notify->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&offered));
            same = current && current == offered;
            if (current)
                current->Release();
            if (offered)
                offered->Release();
        }
        if (!same) {
            // The new reference is taken before the old one is dropped.
            notify->AddRef();
            if (notify_)
                notify_->Release();
            notify_ = notify;
        }
    }
    if (!notify_)
        return E_POINTER;
    return notify_->SetD3DDevice(device_, MonitorOf(d3d_));
}

HRESULT STDMETHODCALLTYPE CAllocator::StartPresenting(DWORD_PTR)
{
    LockHeld held(lock_);
    return device_ ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CAllocator::StopPresenting(DWORD_PTR)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAllocator::PresentImage(DWORD_PTR, VMR9PresentationInfo* info)
{
    LockHeld held(lock_);
    if (parked_) {
        // Frames are dropped until the game has reset the device; then the
        // renderer moves back onto it, into video memory.
        if (!device_ || device_->TestCooperativeLevel() != D3D_OK)
            return S_OK;
        // This must change before the call below, because InitializeDevice reads it during that
        // call to pick the pool. The current frame is not drawn.
        parked_ = false;
        return MoveRendererToDevice();
    }
    HRESULT hr = PresentFrame(info);
    if (hr == D3DERR_DEVICELOST) {
        // The frame is dropped. Once the device can be reset the renderer is
        // moved onto it again, parked in system memory so that its surfaces
        // do not keep the reset from succeeding.
        hr = S_OK;
        // While the device is still lost but not yet ready for a reset, nothing moves, and a later
        // frame tries again. The device pointer is not null here, since the lost code can only
        // come from Present.
        if (device_->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
            parked_ = true;
            hr = MoveRendererToDevice();
        }
    }
    return hr;
}

HRESULT CAllocator::MoveRendererToDevice()
{
    // Our own references go first; otherwise they would keep the old surfaces alive after the
    // renderer lets go of its own.
    ReleaseSurfaces();
    // The renderer gives its surfaces up and asks for new ones at once
    // (InitializeDevice), on this thread.
    const HRESULT changed = notify_ ? notify_->ChangeD3DDevice(device_, MonitorOf(d3d_)) : E_FAIL;
    return FAILED(changed) ? changed : S_OK;
}

HRESULT CAllocator::PresentFrame(const VMR9PresentationInfo* info)
{
    if (!info || !info->lpSurf)
        return E_POINTER;
    if (!device_)
        return E_FAIL;
    // The depth surface is unbound while the back buffer is the target, as its size or
    // multisampling may not match. If none was bound, the pointer stays null and the restore below
    // binds none.
    IDirect3DSurface9* depthStencil = nullptr;
    device_->GetDepthStencilSurface(&depthStencil);
    device_->SetDepthStencilSurface(nullptr);

    const VideoRect place = VideoDestination(backBufferWidth_, backBufferHeight_, info->szAspectRatio.cx,
                                             info->szAspectRatio.cy, KeepsOriginalAspect(g_videoMode));
    const RECT destination = {static_cast<LONG>(place.left), static_cast<LONG>(place.top),
                              static_cast<LONG>(place.right), static_cast<LONG>(place.bottom)};
    HRESULT hr = E_FAIL;
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        device_->SetRenderTarget(0, backBuffer);
        // Clears to black, so that the area outside the destination rectangle shows no old image.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device_->StretchRect(info->lpSurf, nullptr, backBuffer, &destination, D3DTEXF_LINEAR);
        // Only the result of Present decides the return value; failures of the drawing calls above
        // are not reported.
        hr = device_->Present(nullptr, nullptr, nullptr, nullptr);
        backBuffer->Release();
    }
    device_->SetDepthStencilSurface(depthStencil);
    if (depthStencil)
        depthStencil->Release();
    return hr;
}

} // namespace video
