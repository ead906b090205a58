// What the emulated DirectDraw object reports about the display: capability
// records, mode descriptions and mode enumeration, answered from the
// desktop's settings without a display driver behind them.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <vector>

// Reads display setting `index` (or ENUM_CURRENT_SETTINGS); false at the end.
typedef bool (*DisplaySettingsReader)(DWORD index, DEVMODEA* mode);

bool ReadSystemDisplaySettings(DWORD index, DEVMODEA* mode);

// The DDSURFACEDESC2 describing a display mode of the given bit depth, size
// and refresh rate (pixel-format dwSize left 0).
DDSURFACEDESC2 DescribeDisplayMode(DWORD bits, DWORD width, DWORD height, DWORD refreshRate);

// IDirectDraw::GetCaps on the emulated driver: driver and emulation
// capabilities are the same record.
HRESULT FillEmulatedCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps);

HRESULT EnumerateDisplayModes(DisplaySettingsReader read, DWORD flags, const DDSURFACEDESC2* filter, void* context,
                              LPDDENUMMODESCALLBACK2 callback);

HRESULT DescribeCurrentDisplayMode(DisplaySettingsReader read, DDSURFACEDESC2* out);
