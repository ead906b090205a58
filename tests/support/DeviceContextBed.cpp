/*
 * Builds a live device context on a test window, takes it down again, and logs the events it
 * raises. Start creates the parts in dependency order and Stop undoes them, also after a start
 * that failed halfway. The fixture at the end wraps one bed and one event log around each test.
 */
#include "tests/support/DeviceContextBed.h"

#include "framework/ProcessContext.h"

namespace testsupport {

bool DeviceContextBed::Start(const DeviceContextOptions& options)
{
    // A second Start first drops the earlier bed, so nothing is leaked.
    Stop();
    if (!window_.Create(options.width, options.height)) {
        reason_ = "no test window";
        return false;
    }
    context_ = new PluginSDK::CContext();
    context_->Initialize();
    deviceContext_ = new D3D9Context(context_);
    if (context_->AddService("ID3D9Context", deviceContext_) != 1) {
        reason_ = "the framework context refused the ID3D9Context service";
        delete deviceContext_;
        // Ownership passes to the framework context only when AddService returns 1. After a
        // refusal the object is deleted here, and the null pointer keeps Stop from calling
        // Shutdown on it. Stop leaves reason_ alone, so the text survives.
        deviceContext_ = nullptr;
        Stop();
        return false;
    }
    nexil::ProcessContext::Set(context_);
    deviceContext_->SetHardwareMode(options.hardwareMode);
    if (options.beforeInitialize)
        options.beforeInitialize(deviceContext_);
    deviceContext_->Initialize(window_.Get(), options.useEx);
    IDirect3DDevice9* device = nullptr;
    deviceContext_->GetDevice(&device);
    if (!device) {
        reason_ = "the device context made no Direct3D 9 device on the test bed";
        Stop();
        return false;
    }
    device->Release(); // the device context keeps it; users borrow it
    device_ = device;
    return true;
}

void DeviceContextBed::Stop()
{
    if (context_)
        nexil::ProcessContext::Set(nullptr);
    // Shutdown has to come before Teardown, which deletes the device context.
    if (deviceContext_)
        deviceContext_->Shutdown();
    if (context_) {
        context_->Teardown(); // releases the service, which deletes the device context
        delete context_;
    }
    context_ = nullptr;
    deviceContext_ = nullptr;
    device_ = nullptr;
    window_.Destroy();
}

// Needs a started bed, as deviceContext_ is used unchecked. Null when the table hands out no
// object.
IUnknown* DeviceContextBed::Resource(int32_t id) const
{
    IUnknown* object = nullptr;
    deviceContext_->GetResource(id, &object, nullptr, 0);
    if (object)
        object->Release(); // borrowed: the table keeps its reference
    return object;
}

DWORD DeviceContextBed::FrameBufferPixel(int x, int y) const
{
    return ReadPixel(device_, static_cast<IDirect3DSurface9*>(Resource(deviceContext_->GetFrameBufferId())), x, y);
}

EventLog::EventLog(PluginSDK::IContext* context)
    : context_(context), handler_(new PluginSDK::EventHandlerImpl<EventLog>(this, &Handle))
{
    handler_->AddRef();
    for (const char* name : {"ID3D9Context_Initialized", "ID3D9Context_DeviceLost", "ID3D9Context_DeviceReset"})
        if (context->AddEventHandler(name, handler_))
            handler_->SetContext(context);
}

EventLog::~EventLog()
{
    handler_->Release();
}

int32_t PLUGINSDK_CALL EventLog::Handle(EventLog* self, const char* name, PluginSDK::IVariantMap*)
{
    self->names.push_back(name);
    PluginSDK::IObject* sender = self->context_->GetEventSender();
    self->senders.push_back(sender);
    // The list keeps bare pointers without a reference: good for comparing identities, not for
    // calling.
    if (sender)
        sender->Release();
    return 1;
}

void DeviceContextTest::SetUp()
{
    DeviceContextOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.hardwareMode = HardwareMode();
    options.useEx = UseEx();
    // The log must hear Initialize's event, so it subscribes before it.
    options.beforeInitialize = [this](D3D9Context*) {
        // Start is still running here, but the bed already holds both contexts, so
        // BeforeInitialize can use them; window_ and real_ are set only after it succeeds.
        context_ = bed_.Context();
        device_ = bed_.DeviceContext();
        events_.reset(new EventLog(context_));
        BeforeInitialize();
    };
    // The skip returns from SetUp, leaving window_ and real_ null.
    if (!bed_.Start(options))
        GTEST_SKIP() << bed_.Reason();
    window_ = bed_.Window();
    real_ = bed_.Device();
}

void DeviceContextTest::TearDown()
{
    events_.reset();
    bed_.Stop();
}

} // namespace testsupport
