/*
 * Builds a framework context with a device context for the game's window, unless a context is
 * already linked, in which case it only reports whether a device context can be found.
 */
#include "ddraw/DeviceContextBringUp.h"

#include "d3d9/D3D9Context.h"
#include "ddraw/FrameworkLink.h"
#include "framework/Context.h"

namespace {

const char kGameWindowClass[] = "Tq8MWFRAM";

} // namespace

bool BringUpDeviceContextIfMissing()
{
    if (GetDirectDrawFrameworkContext())
        return FindDeviceContext() != nullptr;
    HWND window = FindWindowA(kGameWindowClass, nullptr);
    if (!window)
        return false;
    // Lives until the process ends, as the bootstrap's context does.
    PluginSDK::CContext* context = new (std::nothrow) PluginSDK::CContext();
    if (!context)
        return false;
    context->Initialize();
    D3D9Context* device = new (std::nothrow) D3D9Context(context);
    if (!device || !context->AddService("ID3D9Context", device)) {
        delete device;
        delete context;
        return false;
    }
    // Linked only after the service is registered: an earlier failure leaves nothing linked, so a
    // later call can try again.
    SetDirectDrawFrameworkContext(context);
    device->SetHardwareMode(true);
    device->Initialize(window, false);
    return true;
}
