// The device context as start-up builds it, for the Windows tests that need a
// live one: a window, a framework context with the device context registered
// as its "ID3D9Context" service and made the process context, and the device
// made. One bed serves a whole program (the Direct3D 6 tests) or one test
// (DeviceContextTest below).
#pragma once

#include "d3d9/D3D9Context.h"
#include "framework/Context.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"
#include "tests/support/ComChecks.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/TestWindow.h"

#include <windows.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct DeviceContextOptions {
    int width = 640;
    int height = 480;
    bool hardwareMode = true;
    bool useEx = false;
    // Runs after the device context is registered, before Initialize.
    std::function<void(D3D9Context*)> beforeInitialize;
};

class DeviceContextBed {
public:
    DeviceContextBed() = default;
    ~DeviceContextBed() { Stop(); }
    DeviceContextBed(const DeviceContextBed&) = delete;
    DeviceContextBed& operator=(const DeviceContextBed&) = delete;

    // False, with Reason(), when the test bed gives no device.
    bool Start(const DeviceContextOptions& options);
    // Shuts the device context down and tears the framework context down
    // (which deletes the device context), then the window.
    void Stop();

    HWND Window() const { return window_.Get(); }
    PluginSDK::CContext* Context() const { return context_; }
    D3D9Context* DeviceContext() const { return deviceContext_; }
    // Borrowed: the device context keeps the reference.
    IDirect3DDevice9* Device() const { return device_; }
    const std::string& Reason() const { return reason_; }

    // A resource of the device context's table, borrowed (the table keeps its
    // reference).
    IUnknown* Resource(int32_t id) const;
    // Pixel (x, y) of the device context's frame buffer.
    DWORD FrameBufferPixel(int x, int y) const;

private:
    TestWindow window_;
    PluginSDK::CContext* context_ = nullptr;
    D3D9Context* deviceContext_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::string reason_;
};

// Records every device-context event it is subscribed to, with its sender.
class EventLog {
public:
    explicit EventLog(PluginSDK::IContext* context);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    std::vector<std::string> names;
    std::vector<PluginSDK::IObject*> senders;

private:
    static int32_t PLUGINSDK_CALL Handle(EventLog* self, const char* name, PluginSDK::IVariantMap*);
    PluginSDK::IContext* context_;
    PluginSDK::EventHandlerImpl<EventLog>* handler_;
};

// A device context per test, skipped with the reason when no device can be
// made. Subclasses choose the mode and add set-up before Initialize.
class DeviceContextTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    virtual bool HardwareMode() const { return true; }
    virtual bool UseEx() const { return false; }
    // Runs after the device context is registered, before Initialize.
    virtual void BeforeInitialize() {}

    void SetUp() override;
    void TearDown() override;

    IUnknown* Resource(int32_t id) { return bed_.Resource(id); }

    DeviceContextBed bed_;
    // Shorthands for the bed's parts, set once it has started.
    HWND window_ = nullptr;
    PluginSDK::CContext* context_ = nullptr;
    D3D9Context* device_ = nullptr;
    IDirect3DDevice9* real_ = nullptr;
    std::unique_ptr<EventLog> events_;
};

} // namespace testsupport
