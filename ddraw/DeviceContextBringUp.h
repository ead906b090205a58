// Stand-in for the start-up bootstrap while that is not built: when the
// game asks for DirectDraw and nobody has linked a framework context to the
// emulation, a context and the device context are made for the game's main
// window (class "Tq8MWFRAM"), with hardware mode on as the widescreen service
// sets it. Once start-up builds the component graph itself and calls
// SetDirectDrawFrameworkContext, this does nothing.
#pragma once

// True when a device context is reachable afterwards.
bool BringUpDeviceContextIfMissing();
