#include "d3d9/D3D9Context.h"

#include "d3d9/OverlayLibrary.h"
#include "d3d9/ResourceFactories.h"
#include "framework/ProcessContext.h"
#include "sdk/IInput.h"
#include "sdk/IWidescreen.h"
#include "sdk/PluginHelpers.h"

#include <cstring>
#include <string>

// The device context's font slot, not GDI's CreateFont macro.
#undef CreateFont

namespace {

constexpr UINT kSdkVersionArgument = 0x900;
constexpr D3DFORMAT kAtocFormat = static_cast<D3DFORMAT>(MAKEFOURCC('A', 'T', 'O', 'C'));
constexpr DWORD kAtocOn = MAKEFOURCC('A', 'T', 'O', 'C');
constexpr DWORD kAtiA2mOn = MAKEFOURCC('A', '2', 'M', '1');
constexpr DWORD kAtiA2mOff = MAKEFOURCC('A', '2', 'M', '0');

typedef HRESULT(WINAPI* Direct3DCreate9ExFunction)(UINT, IDirect3D9Ex**);

void DesktopSize(int32_t* width, int32_t* height)
{
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof(mode));
    mode.dmSize = sizeof(mode);
    if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
        *width = static_cast<int32_t>(mode.dmPelsWidth);
        *height = static_cast<int32_t>(mode.dmPelsHeight);
    } else {
        *width = GetSystemMetrics(SM_CXSCREEN);
        *height = GetSystemMetrics(SM_CYSCREEN);
    }
}

} // namespace

D3D9Context::D3D9Context(PluginSDK::IContext* context) : context_(context) {}

D3D9Context* D3D9Context::Find()
{
    PluginSDK::RefPtr<PluginSDK::ID3D9Context> service =
        nexil::ProcessContext::FindService<PluginSDK::ID3D9Context>("ID3D9Context", "D3D9Context");
    return static_cast<D3D9Context*>(service.Get());
}

D3D9Context::~D3D9Context()
{
    postProcess_.reset();
    // Releasing is Shutdown's: a context destroyed without it leaves the
    // device, its wrapper and the Direct3D object as they are.
    deviceWrapper_.Detach();
    device_.Detach();
    d3d_.Detach();
}

int32_t PLUGINSDK_CALL D3D9Context::QueryInterface(const char* name, void** out)
{
    if (!name || !out)
        return 0;
    if (std::strcmp(name, "D3D9Context") == 0 || std::strcmp(name, "ID3D9Context") == 0 ||
        std::strcmp(name, "IObject") == 0)
        return Answer(static_cast<PluginSDK::ID3D9Context*>(this), out);
    return 0;
}

void PLUGINSDK_CALL D3D9Context::GetDevice(IDirect3DDevice9** out)
{
    FinishPendingDrawing();
    device_.CopyTo(out);
}

void PLUGINSDK_CALL D3D9Context::GetActiveDevice(IDirect3DDevice9** out)
{
    FinishPendingDrawing();
    (deviceWrapper_ ? deviceWrapper_ : device_).CopyTo(out);
}

void PLUGINSDK_CALL D3D9Context::GetDirect3D(IDirect3D9** out)
{
    d3d_.CopyTo(out);
}

void PLUGINSDK_CALL D3D9Context::GetBackBufferSize(int32_t* width, int32_t* height)
{
    if (width)
        *width = backBufferWidth_;
    if (height)
        *height = backBufferHeight_;
}

void PLUGINSDK_CALL D3D9Context::GetFrameBufferSize(int32_t* width, int32_t* height)
{
    if (width)
        *width = frameBufferWidth_;
    if (height)
        *height = frameBufferHeight_;
}

// --- resource table ---------------------------------------------------------

int32_t D3D9Context::CreateWith(IResource9Factory* factory)
{
    FinishPendingDrawing();
    if (!factory)
        return 0;
    return RegisterResource(factory, factory->Create(this));
}

void D3D9Context::SetPendingDrawing(IPendingDrawing* drawing)
{
    if (pendingDrawing_ && pendingDrawing_ != drawing)
        FinishPendingDrawing();
    pendingDrawing_ = drawing;
}

void D3D9Context::FinishPendingDrawing()
{
    // Cleared first: finishing reaches the device through this context.
    IPendingDrawing* drawing = pendingDrawing_;
    pendingDrawing_ = nullptr;
    if (drawing)
        drawing->Finish();
}

void D3D9Context::WatchZeroTarget(IZeroTarget* owner, IDirect3DSurface9* surface)
{
    if (zeroTarget_ && zeroTarget_ != owner) {
        IZeroTarget* previous = zeroTarget_;
        zeroTarget_ = nullptr;
        previous->DrawnOn();
    }
    zeroTarget_ = owner;
    zeroTargetSurface_ = surface;
}

void D3D9Context::UnwatchZeroTarget(IZeroTarget* owner)
{
    if (zeroTarget_ == owner) {
        zeroTarget_ = nullptr;
        zeroTargetSurface_ = nullptr;
    }
}

void D3D9Context::NoteDeviceDrawing(IDirect3DDevice9* device)
{
    if (!zeroTarget_)
        return;
    ComPtr<IDirect3DSurface9> bound;
    if (device && SUCCEEDED(device->GetRenderTarget(0, bound.Receive())) && bound &&
        bound.Get() != zeroTargetSurface_)
        return;
    IZeroTarget* drawnOn = zeroTarget_;
    UnwatchZeroTarget(drawnOn);
    drawnOn->DrawnOn();
}

int32_t PLUGINSDK_CALL D3D9Context::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool)
{
    return CreateWith(new (std::nothrow) OffscreenSurface9Factory(width, height, format, pool));
}

int32_t PLUGINSDK_CALL D3D9Context::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                              D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                                              BOOL discard)
{
    return CreateWith(new (std::nothrow) ZBufferSurface9Factory(width, height, format, multiSample, quality, discard));
}

int32_t PLUGINSDK_CALL D3D9Context::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                                  D3DPOOL pool)
{
    if (IsD3D9Ex())
        Texture9Factory::AdjustForEx(&usage, &pool);
    return CreateWith(new (std::nothrow) Texture9Factory(width, height, levels, usage, format, pool));
}

int32_t PLUGINSDK_CALL D3D9Context::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                       D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable)
{
    return CreateWith(new (std::nothrow) RenderTarget9Factory(width, height, format, multiSample, quality, lockable));
}

int32_t PLUGINSDK_CALL D3D9Context::CreateSprite()
{
    return CreateWith(new (std::nothrow) Sprite9Factory());
}

int32_t PLUGINSDK_CALL D3D9Context::CreateFont(INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                                               DWORD charSet, DWORD outputPrecision, DWORD quality,
                                               DWORD pitchAndFamily, PluginSDK::IString* faceName)
{
    char name[256] = {};
    if (faceName)
        faceName->GetUtf8(name, sizeof(name));
    return CreateFont(height, width, weight, mipLevels, italic, charSet, outputPrecision, quality, pitchAndFamily,
                      static_cast<const char*>(name));
}

int32_t D3D9Context::CreateFont(INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic, DWORD charSet,
                                DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily, const char* faceNameUtf8)
{
    return CreateWith(new (std::nothrow)
                          Font9Factory(height, width, weight, mipLevels, italic, charSet, outputPrecision, quality,
                                       pitchAndFamily, faceNameUtf8 ? faceNameUtf8 : ""));
}

int32_t PLUGINSDK_CALL D3D9Context::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
{
    return CreateWith(new (std::nothrow) VertexBuffer9Factory(length, usage, fvf, pool));
}

int32_t PLUGINSDK_CALL D3D9Context::ReleaseResource(int32_t id)
{
    FinishPendingDrawing();
    return resources_.Release(id);
}

void PLUGINSDK_CALL D3D9Context::GetResource(int32_t id, IUnknown** out, char* typeName, unsigned typeNameSize)
{
    FinishPendingDrawing();
    if (!out)
        return;
    std::string name;
    ComPtr<IUnknown> object = resources_.Get(id, typeName ? &name : nullptr);
    if (object && typeName) {
        // The caller's buffer must hold the name; a shorter one gets what fits.
        const size_t n = name.size() < typeNameSize ? name.size() : typeNameSize;
        std::memcpy(typeName, name.data(), n);
    }
    *out = object.Detach();
}

// --- device wrapper, switches -------------------------------------------------

IDirect3DDevice9* PLUGINSDK_CALL D3D9Context::InstallDeviceWrapper(PluginSDK::DeviceWrapperFactory factory,
                                                                   void* userData)
{
    FinishPendingDrawing();
    if (deviceWrapper_ || !factory)
        return nullptr;
    deviceWrapper_ = ComPtr<IDirect3DDevice9>::Adopt(factory(device_.Get(), userData));
    return deviceWrapper_.Get();
}

void PLUGINSDK_CALL D3D9Context::RemoveDeviceWrapper(IDirect3DDevice9* wrapper)
{
    // Forgotten, not released: the caller took its reference back.
    if (wrapper && wrapper == deviceWrapper_.Get())
        deviceWrapper_.Detach();
}

void PLUGINSDK_CALL D3D9Context::GetMultiSample(D3DMULTISAMPLE_TYPE* type, DWORD* quality)
{
    if (type)
        *type = hardwareMode_ ? multiSampleType_ : D3DMULTISAMPLE_NONE;
    if (quality)
        *quality = hardwareMode_ ? multiSampleQuality_ : 0;
}

void PLUGINSDK_CALL D3D9Context::SetMultiSample(D3DMULTISAMPLE_TYPE type, DWORD quality)
{
    multiSampleType_ = type;
    multiSampleQuality_ = quality;
}

void PLUGINSDK_CALL D3D9Context::SetSmaaLevel(int32_t level)
{
    smaaLevel_ = level;
    if (postProcess_ && level > 0)
        postProcess_->SetLevel(level);
}

void D3D9Context::SetFramePostProcessMaker(FramePostProcessMaker maker, void* userData)
{
    postProcessMaker_ = maker;
    postProcessUserData_ = userData;
}

void PLUGINSDK_CALL D3D9Context::SetAlphaToCoverage(bool on)
{
    FinishPendingDrawing();
    if (multiSampleType_ == D3DMULTISAMPLE_NONE || !device_)
        return;
    if (nvidiaAtoc_)
        device_->SetRenderState(D3DRS_ADAPTIVETESS_Y, on ? kAtocOn : 0);
    else if (atiAtoc_)
        device_->SetRenderState(D3DRS_POINTSIZE, on ? kAtiA2mOn : kAtiA2mOff);
}

// --- frame buffer -------------------------------------------------------------

ComPtr<IDirect3DSurface9> D3D9Context::FrameBufferSurface()
{
    FinishPendingDrawing();
    return ComPtr<IDirect3DSurface9>(static_cast<IDirect3DSurface9*>(resources_.Peek(frameBufferId_)));
}

ComPtr<IDirect3DSurface9> D3D9Context::BackBuffer()
{
    ComPtr<IDirect3DSurface9> back;
    if (device_ && FAILED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Receive())))
        back = nullptr;
    return back;
}

D3DTEXTUREFILTERTYPE D3D9Context::CopyFilter() const
{
    // Stretched linearly; at the same size both filters copy texel for texel
    // and point is the cheaper one.
    const bool same = frameBufferWidth_ == backBufferWidth_ && frameBufferHeight_ == backBufferHeight_;
    return same ? D3DTEXF_POINT : D3DTEXF_LINEAR;
}

RECT D3D9Context::CentredFourByThree(int32_t width, int32_t height)
{
    const LONG width43 = static_cast<LONG>(static_cast<float>(height) * 1.3333334f);
    RECT source;
    source.top = 0;
    source.bottom = height;
    source.left = (width - width43) / 2;
    source.right = source.left + width43;
    return source;
}

void PLUGINSDK_CALL D3D9Context::BlitFrameBuffer(bool centre4by3)
{
    FinishPendingDrawing();
    ComPtr<IDirect3DSurface9> back = BackBuffer();
    ComPtr<IDirect3DSurface9> frame = FrameBufferSurface();
    if (back && frame) {
        if (!centre4by3) {
            device_->StretchRect(frame.Get(), nullptr, back.Get(), nullptr, CopyFilter());
        } else {
            const RECT source = CentredFourByThree(frameBufferWidth_, frameBufferHeight_);
            device_->StretchRect(frame.Get(), &source, back.Get(), nullptr, D3DTEXF_LINEAR);
        }
    }
}

void PLUGINSDK_CALL D3D9Context::ResolveFrameBuffer()
{
    FinishPendingDrawing();
    ComPtr<IDirect3DSurface9> back = BackBuffer();
    ComPtr<IDirect3DSurface9> frame = FrameBufferSurface();
    if (back && frame) {
        // Anti-aliasing runs only with a level above 0 and a post-process to
        // run; without a post-process the frame is stretched plainly.
        ComPtr<IDirect3DSurface9> target;
        if (smaaLevel_ >= 1 && postProcess_)
            target = ComPtr<IDirect3DSurface9>(static_cast<IDirect3DSurface9*>(resources_.Peek(smaaTargetId_)));
        ComPtr<IDirect3DTexture9> frameTexture;
        if (target && SUCCEEDED(frame->GetContainer(IID_IDirect3DTexture9, frameTexture.ReceiveVoid()))) {
            postProcess_->Run(frameTexture.Get(), frameTexture.Get(), target.Get(), 1);
            device_->StretchRect(target.Get(), nullptr, back.Get(), nullptr, D3DTEXF_LINEAR);
        } else {
            device_->StretchRect(frame.Get(), nullptr, back.Get(), nullptr, CopyFilter());
        }
    }
}

void PLUGINSDK_CALL D3D9Context::BindFrameBuffer()
{
    FinishPendingDrawing();
    ComPtr<IDirect3DSurface9> frame = FrameBufferSurface();
    if (frame && device_)
        device_->SetRenderTarget(0, frame.Get());
}

void PLUGINSDK_CALL D3D9Context::BindBackBuffer()
{
    FinishPendingDrawing();
    ComPtr<IDirect3DSurface9> back = BackBuffer();
    if (back)
        device_->SetRenderTarget(0, back.Get());
}

void D3D9Context::RunOverlayFrame()
{
    overlay_library::BeginFrame();
    SendEvent("ImGUIRenderUpdate");
    // The overlay has the input exactly when it drew something this frame.
    const bool drew = overlay_library::FinishFrame();
    if (PluginSDK::RefPtr<PluginSDK::IInput> input =
            PluginSDK::GetServiceAs<PluginSDK::IInput>(context_, "IInput", "IInput")) {
        input->SetCaptured(drew ? 1 : 0);
        input->SetCursorVisible(drew ? 1 : 0);
    }
    overlay_library::DrawFrame();
}

HRESULT D3D9Context::EndFrame(FrameCopy copy, IFramePresenter& presenter)
{
    FinishPendingDrawing();
    if (!device_)
        return D3DERR_INVALIDCALL;
    device_->BeginScene();
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    if (copy == FrameCopy::Resolve)
        ResolveFrameBuffer();
    else
        BlitFrameBuffer(copy == FrameCopy::StretchCentred);
    BindBackBuffer();
    // What draws over the finished frame (game text, banner, combo counter)
    // and what is read once per frame (input without the update hook).
    SendEvent("AboutToPresentScreen");
    RunOverlayFrame();
    FinishPendingDrawing();
    device_->EndScene();
    const HRESULT hr = presenter.PresentBackBuffer();
    BindFrameBuffer();
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    return hr;
}

namespace {

// The frame's end without a device wrapper: the game's rectangle of the back
// buffer onto the same rectangle of the window.
class RectanglePresenter final : public IFramePresenter {
public:
    RectanglePresenter(IDirect3DDevice9* device, const RECT& rect) : device_(device), rect_(rect) {}
    HRESULT PresentBackBuffer() override { return device_->Present(&rect_, &rect_, nullptr, nullptr); }

private:
    IDirect3DDevice9* device_;
    RECT rect_;
};

} // namespace

HRESULT D3D9Context::PresentFrame(const RECT& rect)
{
    if (deviceLost_)
        return D3DERR_DEVICELOST;
    FinishPendingDrawing();
    HRESULT hr = D3DERR_INVALIDCALL;
    if (deviceWrapper_) {
        // The wrapper's Present ends the frame through EndFrame itself.
        ComPtr<IDirect3DDevice9> wrapper = deviceWrapper_;
        hr = wrapper->Present(&rect, &rect, nullptr, nullptr);
    } else if (device_) {
        RectanglePresenter presenter(device_.Get(), rect);
        hr = EndFrame(FrameCopy::Resolve, presenter);
    }
    if (hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET)
        OnDeviceLost();
    return hr;
}

// --- device life --------------------------------------------------------------

void D3D9Context::SendEvent(const char* name)
{
    if (context_)
        context_->SendEvent(this, name, nullptr);
}

void D3D9Context::ComputeSizesAndPlaceWindow()
{
    // The game's resolution comes from the widescreen service; without it
    // the game is taken to run at the desktop's size.
    const PluginSDK::RefPtr<PluginSDK::IWidescreen> widescreen =
        PluginSDK::GetServiceAs<PluginSDK::IWidescreen>(context_, "IWidescreen", "IWidescreen");
    if (!widescreen) {
        DesktopSize(&frameBufferWidth_, &frameBufferHeight_);
        backBufferWidth_ = frameBufferWidth_;
        backBufferHeight_ = frameBufferHeight_;
        return;
    }
    widescreen->GetGameResolution(&frameBufferWidth_, &frameBufferHeight_);
    const bool fullScreen = widescreen->IsFullScreen();
    if (fullScreen) {
        // Full screen is a window covering the desktop, at the desktop's size.
        DesktopSize(&backBufferWidth_, &backBufferHeight_);
        MoveWindow(window_, 0, 0, backBufferWidth_, backBufferHeight_, FALSE);
    } else {
        backBufferWidth_ = frameBufferWidth_;
        backBufferHeight_ = frameBufferHeight_;
    }
}

D3DPRESENT_PARAMETERS D3D9Context::BuildPresentParameters()
{
    if (d3d_ &&
        FAILED(d3d_->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                multiSampleType_, nullptr)))
        multiSampleType_ = D3DMULTISAMPLE_NONE;
    D3DPRESENT_PARAMETERS pp;
    std::memset(&pp, 0, sizeof(pp));
    pp.BackBufferWidth = static_cast<UINT>(backBufferWidth_);
    pp.BackBufferHeight = static_cast<UINT>(backBufferHeight_);
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 0;
    GetMultiSample(&pp.MultiSampleType, &pp.MultiSampleQuality);
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window_;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = FALSE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.Flags = 0;
    pp.FullScreen_RefreshRateInHz = 0;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

HRESULT D3D9Context::CreateDevice()
{
    ComputeSizesAndPlaceWindow();
    D3DPRESENT_PARAMETERS pp = BuildPresentParameters();
    const DWORD behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
    HRESULT hr;
    if (d3dEx_) {
        IDirect3DDevice9Ex* deviceEx = nullptr;
        hr = d3dEx_->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, behaviour, &pp, nullptr, &deviceEx);
        device_ = ComPtr<IDirect3DDevice9>::Adopt(deviceEx);
    } else {
        hr = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, behaviour, &pp, device_.Receive());
    }
    if (FAILED(hr) || !device_) {
        // A failed creation hands out nothing to release.
        device_.Detach();
        return FAILED(hr) ? hr : E_FAIL;
    }

    FrameBufferFactory* frameFactory = new (std::nothrow) FrameBufferFactory();
    frameBufferId_ = CreateWith(frameFactory);
    BindFrameBuffer();

    overlay_library::Start(window_, device_.Get(), backBufferHeight_);

    nvidiaAtoc_ = SUCCEEDED(
        d3d_->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, kAtocFormat));
    D3DADAPTER_IDENTIFIER9 id;
    std::memset(&id, 0, sizeof(id));
    atiAtoc_ = SUCCEEDED(d3d_->GetAdapterIdentifier(0, 0, &id)) && (id.VendorId == 0x1002 || id.VendorId == 0x1022);
    return hr;
}

void D3D9Context::Initialize(HWND window, bool useD3d9Ex)
{
    window_ = window;
    if (useD3d9Ex) {
        HMODULE library = LoadLibraryA("d3d9.dll");
        Direct3DCreate9ExFunction create = library
            ? reinterpret_cast<Direct3DCreate9ExFunction>(
                  reinterpret_cast<void (*)()>(GetProcAddress(library, "Direct3DCreate9Ex")))
            : nullptr;
        if (create && SUCCEEDED(create(kSdkVersionArgument, &d3dEx_)) && d3dEx_)
            d3d_ = ComPtr<IDirect3D9>::Adopt(d3dEx_);
        else
            d3dEx_ = nullptr;
    }
    if (!d3d_)
        d3d_ = ComPtr<IDirect3D9>::Adopt(Direct3DCreate9(kSdkVersionArgument));
    // Without a Direct3D object or a device the module stays passive: the
    // emulated objects find no frame buffer and draw nothing.
    if (d3d_)
        CreateDevice();

    // The anti-aliasing object comes from whoever supplied its maker; without
    // one the context has none. It works on the frame buffer (its input and
    // its target have the frame buffer's size), so it is built for that size,
    // not the back buffer's: in full screen the two differ.
    if (device_ && postProcessMaker_)
        postProcess_ =
            postProcessMaker_(device_.Get(), frameBufferWidth_, frameBufferHeight_, smaaLevel_, postProcessUserData_);
    if (device_)
        smaaTargetId_ = CreateRenderTarget(static_cast<UINT>(frameBufferWidth_), static_cast<UINT>(frameBufferHeight_),
                                           D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE);
    SendEvent("ID3D9Context_Initialized");
}

void D3D9Context::TellWrapperTheBoundTextures()
{
    // The reset unbound every texture and the saved state bound back those
    // that survive it, on the real device: a wrapper that records what is
    // bound hears the result, so it never answers a texture that is gone.
    if (!deviceWrapper_ || !device_)
        return;
    for (DWORD stage = 0; stage < kRecordedTextureStages; ++stage) {
        ComPtr<IDirect3DBaseTexture9> bound;
        if (FAILED(device_->GetTexture(stage, bound.Receive())))
            bound = nullptr;
        deviceWrapper_->SetTexture(stage, bound.Get());
    }
}

void D3D9Context::OnDeviceLost()
{
    FinishPendingDrawing();
    overlay_library::InvalidateDeviceObjects();
    SendEvent("ID3D9Context_DeviceLost");
    deviceLost_ = true;
}

HRESULT D3D9Context::ResetDevice()
{
    FinishPendingDrawing();
    if (!device_)
        return D3DERR_INVALIDCALL;
    const HRESULT level = device_->TestCooperativeLevel();
    if (level == D3D_OK) {
        // The device is usable again without a reset (a present failed once,
        // or a 9Ex device never needed one): nothing is lost any more, and
        // the primary must stop reporting so, or the game restores forever.
        // Whoever let go of device objects on the loss makes them again.
        if (deviceLost_) {
            deviceLost_ = false;
            overlay_library::CreateDeviceObjects();
            SendEvent("ID3D9Context_DeviceReset");
        }
        return 0;
    }
    if (level != D3DERR_DEVICENOTRESET)
        return D3DERR_DEVICENOTRESET;
    // Lost without a failed present (the game restores before it draws
    // again): whoever holds default-pool objects must hear of the loss and
    // let them go, or the platform refuses the reset.
    if (!deviceLost_)
        OnDeviceLost();

    // Reset puts every state back to its default; the game's Direct3D 6
    // device keeps what the game set, often once at start. Read before the
    // first attempt only: a refused reset leaves default state behind.
    if (!stateAcrossReset_.Captured())
        stateAcrossReset_.Capture(device_.Get());
    if (postProcess_)
        postProcess_->OnLostDevice();
    resources_.ReleaseForReset();

    D3DPRESENT_PARAMETERS pp = BuildPresentParameters();
    const HRESULT hr = device_->Reset(&pp);
    if (FAILED(hr))
        return hr;

    deviceLost_ = false;
    ++resetCount_;
    resources_.RecreateAfterReset(this);
    BindFrameBuffer();
    stateAcrossReset_.Apply(device_.Get());
    stateAcrossReset_.Clear();
    TellWrapperTheBoundTextures();
    overlay_library::CreateDeviceObjects();
    if (postProcess_)
        postProcess_->OnResetDevice();
    SendEvent("ID3D9Context_DeviceReset");
    return 0;
}

void D3D9Context::Shutdown()
{
    FinishPendingDrawing();
    postProcess_.reset();
    stateAcrossReset_.Clear();
    if (!d3d_)
        return;
    overlay_library::Stop();
    if (deviceWrapper_) {
        // The wrapper owns the real device: the context's reference goes
        // with the wrapper.
        deviceWrapper_ = nullptr;
        device_.Detach();
    } else {
        device_ = nullptr;
    }
    d3d_ = nullptr;
    d3dEx_ = nullptr;
}
