/*
 * Keeps the process's framework context in one global and looks the device context up through it
 * afresh on each call, giving back both references it takes on the way.
 */
#include "ddraw/FrameworkLink.h"

#include "d3d9/D3D9Context.h"

namespace {

PluginSDK::IContext* g_frameworkContext = nullptr;

} // namespace

void SetDirectDrawFrameworkContext(PluginSDK::IContext* context)
{
    g_frameworkContext = context;
}

PluginSDK::IContext* GetDirectDrawFrameworkContext()
{
    return g_frameworkContext;
}

D3D9Context* FindDeviceContext()
{
    if (!g_frameworkContext)
        return nullptr;
    PluginSDK::IObject* service = nullptr;
    if (!g_frameworkContext->GetService("ID3D9Context", &service) || !service)
        return nullptr;
    void* found = nullptr;
    D3D9Context* context = nullptr;
    if (service->QueryInterface("D3D9Context", &found) && found) {
        // A void pointer must first return to the interface type before the downcast.
        context = static_cast<D3D9Context*>(static_cast<PluginSDK::ID3D9Context*>(found));
        context->Release();
    }
    service->Release();
    return context;
}
