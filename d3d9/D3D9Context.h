// The one Direct3D 9 device of the process and everything that must survive
// a device reset: the resource table of recreatable objects, the frame buffer
// all emulated drawing lands on, device loss and reset, and the overlay
// library's set-up. Registered as the service "ID3D9Context".
#pragma once

#include "d3d9/DeviceStateSnapshot.h"
#include "d3d9/FramePostProcess.h"
#include "d3d9/IResource9Factory.h"
#include "d3d9/ResourceTable.h"
#include "framework/ComPtr.h"
#include "sdk/ID3D9Context.h"
#include "sdk/IContext.h"
#include "sdk/ObjectImpl.h"

#include <memory>
#include <string>

// The interface slot CreateFont, not the GDI function's A/W macro (back after this header).
#pragma push_macro("CreateFont")
#undef CreateFont

// Drawing that an emulated surface has started on the device and not yet
// finished: consecutive sprite blits onto one surface share one sprite batch.
// The device context finishes it before anybody else reaches the device.
class IPendingDrawing {
public:
    virtual ~IPendingDrawing() {}
    // Draws what is queued and puts the device state back as it was.
    virtual void Finish() = 0;
};

// A render target known to hold nothing but zeros, told when the device is
// about to draw while it is bound (drawing that does not go through its own
// backing, such as the Direct3D 6 device's).
class IZeroTarget {
public:
    virtual ~IZeroTarget() {}
    virtual void DrawnOn() = 0;
};

// How the frame buffer reaches the back buffer at the end of a frame: through
// the anti-aliasing pass (ResolveFrameBuffer), or stretched whole or by its
// centred 4:3 part (BlitFrameBuffer).
enum class FrameCopy { Resolve, Stretch, StretchCentred };

// Presents the back buffer for EndFrame.
class IFramePresenter {
public:
    virtual ~IFramePresenter() {}
    virtual HRESULT PresentBackBuffer() = 0;
};

class D3D9Context : public PluginSDK::ObjectImpl<PluginSDK::ID3D9Context> {
public:
    explicit D3D9Context(PluginSDK::IContext* context);

    // IObject
    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override;
    const char* PLUGINSDK_CALL GetInterfaceName() override { return "D3D9Context"; }

    // ID3D9Context
    void PLUGINSDK_CALL GetDevice(IDirect3DDevice9** out) override;
    void PLUGINSDK_CALL GetActiveDevice(IDirect3DDevice9** out) override;
    void PLUGINSDK_CALL GetDirect3D(IDirect3D9** out) override;
    void PLUGINSDK_CALL GetBackBufferSize(int32_t* width, int32_t* height) override;
    // Asked by every path that draws on the device: from a loss until a reset
    // succeeds nothing is drawn and nothing presented, since a device whose
    // reset the platform refused (a default-pool object still alive) may
    // fault when drawn on.
    bool PLUGINSDK_CALL IsDeviceLost() override { return deviceLost_; }
    int32_t PLUGINSDK_CALL CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                       D3DPOOL pool) override;
    int32_t PLUGINSDK_CALL CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                     D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                                     BOOL discard) override;
    int32_t PLUGINSDK_CALL GetFrameBufferId() override { return frameBufferId_; }
    int32_t PLUGINSDK_CALL CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                         D3DPOOL pool) override;
    int32_t PLUGINSDK_CALL CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable) override;
    int32_t PLUGINSDK_CALL CreateSprite() override;
    int32_t PLUGINSDK_CALL CreateFont(INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic, DWORD charSet,
                                      DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                                      PluginSDK::IString* faceName) override;
    int32_t PLUGINSDK_CALL CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool) override;
    int32_t PLUGINSDK_CALL ReleaseResource(int32_t id) override;
    void PLUGINSDK_CALL GetResource(int32_t id, IUnknown** out, char* typeName, unsigned typeNameSize) override;
    HWND PLUGINSDK_CALL GetWindow() override { return window_; }
    IDirect3DDevice9* PLUGINSDK_CALL InstallDeviceWrapper(PluginSDK::DeviceWrapperFactory factory,
                                                          void* userData) override;
    void PLUGINSDK_CALL RemoveDeviceWrapper(IDirect3DDevice9* wrapper) override;
    void PLUGINSDK_CALL GetMultiSample(D3DMULTISAMPLE_TYPE* type, DWORD* quality) override;
    void PLUGINSDK_CALL SetMultiSample(D3DMULTISAMPLE_TYPE type, DWORD quality) override;
    void PLUGINSDK_CALL SetSmaaLevel(int32_t level) override;
    void PLUGINSDK_CALL SetHardwareMode(bool on) override { hardwareMode_ = on; }
    void PLUGINSDK_CALL BlitFrameBuffer(bool centre4by3) override;
    void PLUGINSDK_CALL ResolveFrameBuffer() override;
    void PLUGINSDK_CALL BindFrameBuffer() override;
    void PLUGINSDK_CALL BindBackBuffer() override;
    void PLUGINSDK_CALL SetAlphaToCoverage(bool on) override;
    void PLUGINSDK_CALL GetFrameBufferSize(int32_t* width, int32_t* height) override;
    void OnDeviceLost() override;
    bool PLUGINSDK_CALL IsD3D9Ex() override { return d3dEx_ != nullptr; }

    // Deletes the post-process and the table's records without releasing
    // their objects (Shutdown released the device they belong to).
    ~D3D9Context() override;
    // The face name as UTF-8; the numeric parameters as in slot 15.
    virtual int32_t CreateFont(INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic, DWORD charSet,
                               DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily, const char* faceNameUtf8);

    // The process's device context (the service "ID3D9Context" of the
    // process context), or null; not counted: the registry holds it while
    // the process runs.
    static D3D9Context* Find();

    // The end of every frame, whoever presents it: the frame buffer onto the
    // back buffer (`copy`), "AboutToPresentScreen" for what draws over the
    // finished frame, the overlay frame with "ImGUIRenderUpdate" and the
    // input service told whether the overlay has the input, the present,
    // and the frame buffer bound again. All inside one scene with the depth
    // test off. The present's result, D3DERR_INVALIDCALL without a device.
    HRESULT EndFrame(FrameCopy copy, IFramePresenter& presenter);
    // The end of a frame the game asked for (the blit onto its primary
    // surface): through the installed device wrapper's Present, else
    // EndFrame presenting `rect` of the back buffer. A present that finds
    // the device lost reports it (OnDeviceLost); while it is known lost,
    // nothing is presented and the answer is D3DERR_DEVICELOST. The
    // present's result, D3DERR_INVALIDCALL without a device.
    HRESULT PresentFrame(const RECT& rect);
    // True while GetActiveDevice hands out the real device, whose GetTexture
    // adds a reference as Direct3D 9 does; an installed wrapper answers
    // without one (the contract of InstallDeviceWrapper).
    bool ActiveDeviceCountsTextureReads() const { return !deviceWrapper_; }

    // The centred 4:3 part of a frame buffer of this size.
    static RECT CentredFourByThree(int32_t width, int32_t height);

    bool IsHardwareMode() const { return hardwareMode_; }
    void Initialize(HWND window, bool useD3d9Ex);
    void Shutdown();
    HRESULT ResetDevice();

    PluginSDK::IContext* FrameworkContext() const { return context_; }
    // The anti-aliasing pass, made at initialisation by the maker supplied
    // here; without a maker there is none and a level above 0 resolves with
    // the plain stretch.
    void SetFramePostProcessMaker(FramePostProcessMaker maker, void* userData);
    // The pending drawing: set by the surface that starts it (any other is
    // finished first), finished on every way to the device, the resource
    // table or the frame buffer.
    void SetPendingDrawing(IPendingDrawing* drawing);
    void FinishPendingDrawing();
    IPendingDrawing* PendingDrawing() const { return pendingDrawing_; }
    // The render target whose zeros are watched (one at a time: a new one
    // makes the previous one forget its zeros) and its surface; unwatched
    // by its owner when it takes drawing or goes away.
    void WatchZeroTarget(IZeroTarget* owner, IDirect3DSurface9* surface);
    void UnwatchZeroTarget(IZeroTarget* owner);
    // Called before the device draws or clears for a drawing path that
    // bypasses the backings: the watched target, if it is bound as render
    // target 0 (or that cannot be read), is told it is drawn on.
    void NoteDeviceDrawing(IDirect3DDevice9* device);
    // Counts the successful resets: default-pool objects made before one
    // hold undefined pixels after it.
    uint32_t ResetCount() const { return resetCount_; }
    // For the pending drawing itself: no reference added, nothing finished.
    IDirect3DDevice9* PeekDevice() const { return device_.Get(); }
    IUnknown* PeekResource(int32_t id) const { return resources_.Peek(id); }

    // Registers an object a factory made; 0 (and the factory deleted) for null.
    int32_t RegisterResource(IResource9Factory* factory, IUnknown* object)
    {
        return resources_.Register(factory, object);
    }

private:
    int32_t CreateWith(IResource9Factory* factory);
    HRESULT CreateDevice();
    void ComputeSizesAndPlaceWindow();
    D3DPRESENT_PARAMETERS BuildPresentParameters();
    D3DTEXTUREFILTERTYPE CopyFilter() const;
    ComPtr<IDirect3DSurface9> FrameBufferSurface();
    ComPtr<IDirect3DSurface9> BackBuffer();
    void SendEvent(const char* name);
    void RunOverlayFrame();
    void TellWrapperTheBoundTextures();
    static constexpr DWORD kRecordedTextureStages = 16; // the stages a wrapper records

    PluginSDK::IContext* context_;
    ComPtr<IDirect3D9> d3d_;
    IDirect3D9Ex* d3dEx_ = nullptr; // the same object as d3d_ on the Ex path
    ResourceTable resources_;
    int32_t backBufferWidth_ = 0;
    int32_t backBufferHeight_ = 0;
    int32_t frameBufferId_ = 0;
    bool deviceLost_ = false;
    HWND window_ = nullptr;
    ComPtr<IDirect3DDevice9> device_;
    // Installed by its maker with the creation reference; it owns the real
    // device from then on.
    ComPtr<IDirect3DDevice9> deviceWrapper_;
    D3DMULTISAMPLE_TYPE multiSampleType_ = D3DMULTISAMPLE_NONE;
    DWORD multiSampleQuality_ = 0;
    bool hardwareMode_ = false;
    std::unique_ptr<IFramePostProcess> postProcess_;
    int32_t smaaLevel_ = 0;
    int32_t smaaTargetId_ = 0;
    bool nvidiaAtoc_ = false;
    bool atiAtoc_ = false;
    int32_t frameBufferWidth_ = 0;
    int32_t frameBufferHeight_ = 0;
    FramePostProcessMaker postProcessMaker_ = nullptr;
    IPendingDrawing* pendingDrawing_ = nullptr;
    uint32_t resetCount_ = 0;
    IZeroTarget* zeroTarget_ = nullptr;
    IDirect3DSurface9* zeroTargetSurface_ = nullptr; // not counted; compared only
    void* postProcessUserData_ = nullptr;
    // The device state from before the first attempt to reset, until one
    // succeeds.
    DeviceStateSnapshot stateAcrossReset_;
};

#pragma pop_macro("CreateFont")
