// How the Direct3D 6 objects reach the device context: the process
// context's "ID3D9Context" service, looked up when needed.
#pragma once

#include "sdk/ID3D9Context.h"

// The service with a reference added, or null.
PluginSDK::ID3D9Context* AcquireDeviceContext();
// The service's active device (the scene-capturing wrapper when one is
// installed) with a reference added, or null.
IDirect3DDevice9* AcquireActiveDevice();
// The active device for drawing: null while the device context reports the
// device lost, when drawing waits for the reset.
IDirect3DDevice9* AcquireDrawingDevice();
// Before the Direct3D 6 objects draw or clear on `device`: the device
// context hears of it, for a surface backing that knows itself to hold only
// zeros and is bound as the render target.
void NoteDrawingOnBoundTarget(IDirect3DDevice9* device);
