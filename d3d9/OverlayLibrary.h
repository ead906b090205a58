// The overlay library (Dear ImGui with its Win32 and Direct3D 9 back ends) is
// set up, reset and torn down with the device it draws on.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <string>

namespace overlay_library {

// Creates the library context, loads the first Chinese face found
// ("Microsoft YaHei", then "SimSun") scaled to the back-buffer height, and
// starts both back ends. False when the library rejects its own build.
bool Start(HWND window, IDirect3DDevice9* device, int backBufferHeight);
void InvalidateDeviceObjects();
void CreateDeviceObjects();
void Stop();
bool IsStarted();

// One overlay frame, in this order: BeginFrame, the overlay's windows,
// FinishFrame (true when the frame produced any vertices), DrawFrame onto
// the current render target. Nothing happens while the library is not
// started; FinishFrame then answers false.
void BeginFrame();
bool FinishFrame();
void DrawFrame();

// Face name -> full path of its font file under the Windows font folder,
// empty when the registry's font list has no value name beginning with it.
std::string FindFontFile(const char* faceName);

} // namespace overlay_library
