/*
 * Looks up the Direct3D 9 device context service afresh on each call and gets the active device
 * from it. Pointers returned by the Acquire functions carry a reference the caller must release.
 */
#include "d3d/DeviceContextLink.h"

#include "d3d9/D3D9Context.h"

#include "framework/ComPtr.h"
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
    // Adopt takes over the reference already added, so the context is released on return.
    ComPtr<PluginSDK::ID3D9Context> context = ComPtr<PluginSDK::ID3D9Context>::Adopt(AcquireDeviceContext());
    IDirect3DDevice9* device = nullptr;
    if (context)
        context->GetActiveDevice(&device);
    return device;
}

IDirect3DDevice9* AcquireDrawingDevice()
{
    ComPtr<PluginSDK::ID3D9Context> context = ComPtr<PluginSDK::ID3D9Context>::Adopt(AcquireDeviceContext());
    IDirect3DDevice9* device = nullptr;
    if (context && !context->IsDeviceLost())
        context->GetActiveDevice(&device);
    return device;
}

void NoteDrawingOnBoundTarget(IDirect3DDevice9* device)
{
    // Without a device context there is nobody to tell, and the call does nothing.
    if (D3D9Context* context = D3D9Context::Find())
        context->NoteDeviceDrawing(device);
}
