// Shared set-up of the Windows tests that need a live device context: a
// window, a framework context with the device context registered as its
// "ID3D9Context" service, and helpers to read pixels back and to make the
// real device report a lost device on request.
#pragma once

#include "d3d9/D3D9Context.h"
#include "framework/Context.h"
#include "framework/ProcessContext.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"

#include <windows.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

inline HWND CreateTestWindow(int width, int height)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "NexilDeviceTestWindow";
    RegisterClassA(&wc);
    return CreateWindowA(wc.lpszClassName, "test", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

// Records every event it is subscribed to, with its sender.
class EventLog {
public:
    explicit EventLog(PluginSDK::IContext* context) : handler_(new PluginSDK::EventHandlerImpl<EventLog>(this, &Handle))
    {
        handler_->AddRef();
        for (const char* name : {"ID3D9Context_Initialized", "ID3D9Context_DeviceLost", "ID3D9Context_DeviceReset"})
            if (context->AddEventHandler(name, handler_))
                handler_->SetContext(context);
    }
    ~EventLog() { handler_->Release(); }
    std::vector<std::string> names;
    std::vector<PluginSDK::IObject*> senders;
    PluginSDK::IContext* context = nullptr;

private:
    static int32_t PLUGINSDK_CALL Handle(EventLog* self, const char* name, PluginSDK::IVariantMap*)
    {
        self->names.push_back(name);
        PluginSDK::IObject* sender = self->context ? self->context->GetEventSender() : nullptr;
        self->senders.push_back(sender);
        if (sender)
            sender->Release();
        return 1;
    }
    PluginSDK::EventHandlerImpl<EventLog>* handler_;
};

// A device context on a framework context, as start-up builds them.
class DeviceContextTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    virtual bool HardwareMode() const { return true; }
    virtual bool UseEx() const { return false; }
    // Runs after the device context is registered, before Initialize.
    virtual void BeforeInitialize() {}

    void SetUp() override
    {
        window_ = CreateTestWindow(kWidth, kHeight);
        ASSERT_NE(window_, nullptr);
        context_ = new PluginSDK::CContext();
        context_->Initialize();
        device_ = new D3D9Context(context_);
        ASSERT_EQ(context_->AddService("ID3D9Context", device_), 1);
        nexil::ProcessContext::Set(context_);
        events_.reset(new EventLog(context_));
        events_->context = context_;
        device_->SetHardwareMode(HardwareMode());
        BeforeInitialize();
        device_->Initialize(window_, UseEx());
        device_->GetDevice(&real_);
        ASSERT_NE(real_, nullptr) << "no Direct3D 9 device on the test bed";
        real_->Release(); // the context keeps it; tests borrow it
    }

    void TearDown() override
    {
        nexil::ProcessContext::Set(nullptr);
        events_.reset();
        if (device_)
            device_->Shutdown();
        if (context_) {
            context_->Teardown(); // releases the service, which deletes the device context
            delete context_;
        }
        if (window_)
            DestroyWindow(window_);
    }

    // Current reference count of a COM object.
    static ULONG CountOf(IUnknown* object)
    {
        object->AddRef();
        return object->Release();
    }

    IUnknown* Resource(int32_t id)
    {
        IUnknown* object = nullptr;
        device_->GetResource(id, &object, nullptr, 0);
        if (object)
            object->Release(); // borrowed: the table keeps its reference
        return object;
    }

    HWND window_ = nullptr;
    PluginSDK::CContext* context_ = nullptr;
    D3D9Context* device_ = nullptr;
    IDirect3DDevice9* real_ = nullptr;
    std::unique_ptr<EventLog> events_;
};

// Pixel (x, y) of any surface: render targets through GetRenderTargetData,
// lockable ones directly. 0xDEADBEEF when it cannot be read.
inline DWORD ReadPixel(IDirect3DDevice9* device, IDirect3DSurface9* surface, int x, int y)
{
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    IDirect3DSurface9* readable = surface;
    IDirect3DSurface9* copy = nullptr;
    if (desc.Usage & D3DUSAGE_RENDERTARGET) {
        if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                       nullptr)) ||
            FAILED(device->GetRenderTargetData(surface, copy))) {
            if (copy)
                copy->Release();
            return 0xDEADBEEF;
        }
        readable = copy;
    }
    DWORD value = 0xDEADBEEF;
    D3DLOCKED_RECT locked;
    RECT r = {x, y, x + 1, y + 1};
    if (SUCCEEDED(readable->LockRect(&locked, &r, D3DLOCK_READONLY))) {
        value = *static_cast<const DWORD*>(locked.pBits);
        readable->UnlockRect();
    }
    if (copy)
        copy->Release();
    return value;
}

// Makes the real device report a lost device on request: the device
// object's table pointer is pointed at a copy of its table whose
// TestCooperativeLevel, Reset and Present slots are ours (Wine cannot lose a
// windowed device on its own). The originals run for everything else.
class DeviceLossHook {
public:
    static constexpr int kSlots = 119; // IDirect3DDevice9
    static constexpr int kTestCooperativeLevel = 3;
    static constexpr int kReset = 16;
    static constexpr int kPresent = 17;

    explicit DeviceLossHook(IDirect3DDevice9* device) : device_(device)
    {
        original_ = *reinterpret_cast<void***>(device);
        std::memcpy(table_, original_, sizeof(table_));
        table_[kTestCooperativeLevel] = reinterpret_cast<void*>(&HookTestCooperativeLevel);
        table_[kReset] = reinterpret_cast<void*>(&HookReset);
        table_[kPresent] = reinterpret_cast<void*>(&HookPresent);
        Current() = this;
        *reinterpret_cast<void***>(device) = table_;
    }
    ~DeviceLossHook()
    {
        *reinterpret_cast<void***>(device_) = original_;
        Current() = nullptr;
    }

    // Lost: presents fail with D3DERR_DEVICELOST; the cooperative level says
    // `cooperativeLevel` until a reset succeeds.
    void Lose(HRESULT cooperativeLevel = D3DERR_DEVICENOTRESET)
    {
        lost = true;
        level = cooperativeLevel;
    }

    bool lost = false;
    HRESULT level = D3D_OK;
    int presents = 0;
    int resets = 0;
    HRESULT lastResetResult = S_OK;

private:
    typedef HRESULT(WINAPI* TestCooperativeLevelFn)(IDirect3DDevice9*);
    typedef HRESULT(WINAPI* ResetFn)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
    typedef HRESULT(WINAPI* PresentFn)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);

    static DeviceLossHook*& Current()
    {
        static DeviceLossHook* hook = nullptr;
        return hook;
    }
    static HRESULT WINAPI HookTestCooperativeLevel(IDirect3DDevice9* d)
    {
        DeviceLossHook* h = Current();
        if (h->lost)
            return h->level;
        return reinterpret_cast<TestCooperativeLevelFn>(h->original_[kTestCooperativeLevel])(d);
    }
    static HRESULT WINAPI HookReset(IDirect3DDevice9* d, D3DPRESENT_PARAMETERS* pp)
    {
        DeviceLossHook* h = Current();
        ++h->resets;
        h->lastResetResult = reinterpret_cast<ResetFn>(h->original_[kReset])(d, pp);
        if (SUCCEEDED(h->lastResetResult))
            h->lost = false;
        return h->lastResetResult;
    }
    static HRESULT WINAPI HookPresent(IDirect3DDevice9* d, const RECT* s, const RECT* t, HWND w, const RGNDATA* r)
    {
        DeviceLossHook* h = Current();
        ++h->presents;
        if (h->lost)
            return D3DERR_DEVICELOST;
        return reinterpret_cast<PresentFn>(h->original_[kPresent])(d, s, t, w, r);
    }

    IDirect3DDevice9* device_;
    void** original_;
    void* table_[kSlots];
};

} // namespace testsupport
