// The allocator-presenter of the renderless mixing renderer: the renderer's
// surfaces live on the game's device, and each frame is stretched onto the
// back buffer by the video aspect rule and presented at once, past the frame
// buffer. The renderer calls it from its streaming thread, so everything
// that touches the surfaces or the notify is under one lock.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <dshow.h>
#include <vmr9.h>

#include <vector>

namespace video {

class CAllocator final : public IVMRSurfaceAllocator9, public IVMRImagePresenter9 {
public:
    // Takes references on both objects. *result is E_INVALIDARG for a window
    // that is not one, else S_OK (the back-buffer size then comes from the
    // device context). The count starts at 0: the creator adds the first.
    CAllocator(HRESULT* result, HWND window, IDirect3D9* d3d, IDirect3DDevice9* device);

    // IUnknown, shared by both interfaces
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IVMRSurfaceAllocator9
    HRESULT STDMETHODCALLTYPE InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* count) override;
    HRESULT STDMETHODCALLTYPE TerminateDevice(DWORD_PTR userId) override;
    HRESULT STDMETHODCALLTYPE GetSurface(DWORD_PTR userId, DWORD index, DWORD flags,
                                         IDirect3DSurface9** out) override;
    HRESULT STDMETHODCALLTYPE AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;

    // IVMRImagePresenter9
    HRESULT STDMETHODCALLTYPE StartPresenting(DWORD_PTR userId) override;
    HRESULT STDMETHODCALLTYPE StopPresenting(DWORD_PTR userId) override;
    HRESULT STDMETHODCALLTYPE PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) override;

private:
    ~CAllocator();
    CAllocator(const CAllocator&) = delete;
    CAllocator& operator=(const CAllocator&) = delete;

    void ReleaseSurfaces();
    HRESULT PresentFrame(const VMR9PresentationInfo* info);
    // The renderer's surfaces go; it is told to take the device again and
    // allocates new ones through InitializeDevice.
    HRESULT MoveRendererToDevice();

    CRITICAL_SECTION lock_;
    HWND window_;
    LONG references_ = 0;
    IDirect3D9* d3d_;
    IDirect3DDevice9* device_;
    IVMRSurfaceAllocatorNotify9* notify_ = nullptr;
    std::vector<IDirect3DSurface9*> surfaces_;
    UINT backBufferWidth_ = 0;
    UINT backBufferHeight_ = 0;
    // Set while the device is lost and the renderer's surfaces are in system
    // memory; cleared when the device works again.
    bool parked_ = false;
};

} // namespace video
