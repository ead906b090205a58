// The DirectDraw pixel formats the module knows, in a fixed order; the
// device offers the texture formats among them.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <cstddef>

constexpr size_t kPixelFormatCount = 20;
extern const DDPIXELFORMAT kPixelFormats[kPixelFormatCount];
