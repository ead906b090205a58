#include "d3d/DeviceContextLink.h"

#include "ddraw/FrameworkLink.h"

PluginSDK::ID3D9Context* AcquireDeviceContext()
{
    PluginSDK::IContext* framework = GetDirectDrawFrameworkContext();
    if (!framework)
        return nullptr;
    PluginSDK::IObject* service = nullptr;
    if (!framework->GetService("ID3D9Context", &service) || !service)
        return nullptr;
    void* found = nullptr;
    const bool ok = service->QueryInterface("ID3D9Context", &found) && found;
    service->Release();
    return ok ? static_cast<PluginSDK::ID3D9Context*>(found) : nullptr;
}

IDirect3DDevice9* AcquireActiveDevice()
{
    PluginSDK::ID3D9Context* context = AcquireDeviceContext();
    if (!context)
        return nullptr;
    IDirect3DDevice9* device = nullptr;
    context->GetActiveDevice(&device);
    context->Release();
    return device;
}
