#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace host {

// What the screen shows of a window's client area, bottom-up 24-bit rows as
// BMP files store them.
struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rows;
};

bool CaptureWindow(HWND window, ScreenPicture* picture);
bool SaveBmp(const ScreenPicture& picture, const char* path);

// Captures until two captures some time apart show the same picture, so that
// a present still on its way to the screen is not taken half-way; the number
// of captures it took goes to *captures. False when nothing could be
// captured, or when the picture never settled (it is saved all the same).
bool SaveSettledWindowScreenshot(HWND window, const char* path, int* captures);

} // namespace host
