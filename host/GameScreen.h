// What the game's screens have in common: the screen it opens and the
// off-screen surfaces it fills.
#pragma once

#include "host/Scene.h"

namespace host {

extern const GUID kIidDirectDraw4;

// Opens the game's screen: IDirectDraw4 from the host's object, exclusive
// full-screen cooperation at the host's size, a primary with one back buffer
// that can also be a 3D target, and a clipper on the window. Returns null on
// success, else the step that failed; what was made is stored either way and
// the caller releases it.
const char* OpenGameScreen(HostEnv& env, IDirectDraw4** dd, IDirectDrawSurface4** primary, IDirectDrawSurface4** back,
                           IDirectDrawClipper** clipper);

// An off-screen plain surface of 32-bit RGB in the given memory
// (DDSCAPS_SYSTEMMEMORY or DDSCAPS_VIDEOMEMORY).
DDSURFACEDESC2 PlainSurfaceDescription(DWORD width, DWORD height, DWORD memory);

// The game window's procedure: closing destroys the window, the rest is the
// default handling.
LRESULT CALLBACK GameWindowProc(HWND window, UINT message, WPARAM wp, LPARAM lp);

// Handles the messages waiting for this thread.
void PumpMessages();

} // namespace host
