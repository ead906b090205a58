#pragma once

#include <windows.h>

namespace host {

// Saves what the screen shows of the window's client area as a 24-bit BMP.
bool SaveWindowScreenshot(HWND window, const char* path);

} // namespace host
