// The name of the configured video mode ("ratio_window" or
// "ratio_original"), read by the video presenter when it sizes a frame.
#pragma once

extern char g_videoMode[256];

// The name of `videoMode` as the settings store it (0 window, 1 original).
const char* VideoModeName(int videoMode);
