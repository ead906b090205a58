/*
 * Puts wrappers in front of DirectShow interfaces so that the game's video calls can be adjusted
 * on their way to the real graph. WrapFilterGraphInterface swaps the graph pointer itself, and the
 * builder's QueryInterface swaps the media control and video window obtained from it. RenderFile
 * adds its own filters before the real graph builds the connections.
 */
#include "video/DirectShowWrappers.h"

#include <new>

#include "d3d9/D3D9Context.h"
#include "framework/ComPtr.h"
#include "video/CAllocator.h"
#include "video/SplitterFilter.h"
#include "video/VideoRules.h"

#include <vmr9.h>

namespace video {

namespace {

// The void pointer must hold exactly an Interface pointer, hence the casts through that type on
// the way in and out. If no wrapper is returned, the real pointer stays in place.
template <class W, class Interface>
void ReplaceWithWrapper(void** inOut)
{
    if (W* wrapper = WrapperFor<W>(static_cast<Interface*>(*inOut)))
        *inOut = static_cast<Interface*>(wrapper);
}

} // namespace

void WrapFilterGraphInterface(REFIID iid, void** inOut)
{
    if (!inOut || !*inOut)
        return;
    if (IsEqualIID(iid, IID_IFilterGraph))
        ReplaceWithWrapper<m_IFilterGraph, IFilterGraph>(inOut);
    else if (IsEqualIID(iid, IID_IGraphBuilder))
        ReplaceWithWrapper<m_IGraphBuilder, IGraphBuilder>(inOut);
}

HRESULT STDMETHODCALLTYPE m_IGraphBuilder::QueryInterface(REFIID iid, void** out)
{
    const HRESULT hr = real_->QueryInterface(iid, out);
    if (FAILED(hr) || !out || !*out)
        return hr;
    if (IsEqualIID(iid, IID_IMediaControl)) {
        // The fake releases the real interface once, when its own count reaches zero, so nothing
        // is released here. If memory runs out, the caller gets the real interface.
        if (FakeIMediaControl* fake = new (std::nothrow) FakeIMediaControl(static_cast<IMediaControl*>(*out)))
            *out = static_cast<IMediaControl*>(fake);
    } else if (IsEqualIID(iid, IID_IVideoWindow)) {
        ReplaceWithWrapper<m_IVideoWindow, IVideoWindow>(out);
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE m_IGraphBuilder::RenderFile(LPCWSTR file, LPCWSTR playList)
{
    if (IsMvVideoName(file)) {
        const HRESULT hr = AddRenderlessRenderer();
        if (FAILED(hr))
            return hr;
    }
    // Filters must be in the graph before RenderFile, which tries those already present when it
    // connects pins. A missing splitter does not stop playback from being attempted.
    AddSplitter();
    return real_->RenderFile(file, playList);
}

void m_IGraphBuilder::AddSplitter()
{
    if (IBaseFilter* splitter = CreateSplitterFilter()) {
        real_->AddFilter(splitter, L"AV Splitter");
        // The graph holds its own reference once the filter is added, so the creator's is dropped.
        splitter->Release();
    }
}

HRESULT m_IGraphBuilder::AddRenderlessRenderer()
{
    ComPtr<IBaseFilter> renderer;
    if (FAILED(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                renderer.ReceiveVoid())))
        return S_OK; // the graph renders with the platform's own renderer

    ComPtr<IVMRFilterConfig9> config;
    if (SUCCEEDED(renderer->QueryInterface(IID_IVMRFilterConfig9, config.ReceiveVoid()))) {
        // Both settings have to be made before the renderer's pins are connected, so they come
        // long before AddFilter.
        config->SetNumberOfStreams(1);
        config->SetRenderingMode(VMR9Mode_Renderless);
    }
    D3D9Context* context = D3D9Context::Find();
    HWND window = context ? context->GetWindow() : nullptr;
    ComPtr<IVMRWindowlessControl9> windowless;
    if (SUCCEEDED(renderer->QueryInterface(IID_IVMRWindowlessControl9, windowless.ReceiveVoid()))) {
        windowless->SetVideoClippingWindow(window);
        // The renderer must not fit the picture itself, since PresentFrame computes the
        // destination rectangle.
        windowless->SetAspectRatioMode(VMR9ARMode_None);
    }
    ComPtr<IVMRSurfaceAllocatorNotify9> notify;
    HRESULT hr = renderer->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, notify.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
    // Without a context the window is null too, so the CAllocator constructor reports E_INVALIDARG
    // and this method fails before the graph is touched.
    if (context) {
        context->GetDirect3D(d3d.Receive());
        context->GetDevice(device.Receive());
    }
    hr = S_OK;
    ComPtr<CAllocator> allocator(new (std::nothrow) CAllocator(&hr, window, d3d.Get(), device.Get()));
    if (!allocator)
        return E_OUTOFMEMORY;
    if (FAILED(hr))
        return hr;
    // Each side has to know the other: this call gives the renderer its allocator, and the next
    // gives the allocator its notify and sends the device. The filter joins the graph only after
    // both succeed.
    hr = notify->AdviseSurfaceAllocator(kAllocatorUserId, static_cast<IVMRSurfaceAllocator9*>(allocator.Get()));
    if (FAILED(hr))
        return hr;
    hr = allocator->AdviseNotify(notify.Get());
    if (FAILED(hr))
        return hr;
    return real_->AddFilter(renderer.Get(), L"Video Mixing Renderer 9");
}

ULONG STDMETHODCALLTYPE FakeIMediaControl::Release()
{
    const ULONG count = --references_;
    if (count == 0) {
        real_->Release();
        delete this;
    }
    return count;
}

HRESULT STDMETHODCALLTYPE m_IVideoWindow::SetWindowPosition(LONG left, LONG top, LONG width, LONG height)
{
    // The zeros remain when there is no context, which leads to the plain forwarding below.
    // Otherwise the caller's rectangle is ignored and the place is derived from the back-buffer
    // size.
    int32_t backWidth = 0, backHeight = 0;
    if (D3D9Context* context = D3D9Context::Find())
        context->GetBackBufferSize(&backWidth, &backHeight);
    // Without the game's device there is no back buffer to cover.
    if (backWidth <= 0 || backHeight <= 0)
        return real_->SetWindowPosition(left, top, width, height);
    const WindowPlace place = VideoWindowPlace(backWidth, backHeight);
    return real_->SetWindowPosition(place.left, place.top, place.width, place.height);
}

} // namespace video
