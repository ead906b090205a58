// How emulated DirectDraw objects reach the device context: the framework
// context's "ID3D9Context" service. Start-up hands the process's framework
// context over once it has built it.
#pragma once

#include "sdk/IContext.h"

class D3D9Context;

void SetDirectDrawFrameworkContext(PluginSDK::IContext* context);
PluginSDK::IContext* GetDirectDrawFrameworkContext();

// The device context, or null; not owned by the caller (the service registry
// holds it for the life of the process).
D3D9Context* FindDeviceContext();
