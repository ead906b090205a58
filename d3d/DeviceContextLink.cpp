#include "d3d/DeviceContextLink.h"

#include "framework/ProcessContext.h"

PluginSDK::ID3D9Context* AcquireDeviceContext()
{
    PluginSDK::RefPtr<PluginSDK::ID3D9Context> context =
        nexil::ProcessContext::FindService<PluginSDK::ID3D9Context>("ID3D9Context");
    PluginSDK::ID3D9Context* counted = context.Get();
    if (counted)
        counted->AddRef(); // the caller's reference; the holder drops its own
    return counted;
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
