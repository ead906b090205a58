/*
 * Holds the configured mode's name; numbers other than 1 mean window.
 */
#include "game/VideoMode.h"

char g_videoMode[256] = "ratio_window";

const char* VideoModeName(int videoMode)
{
    return videoMode == 1 ? "ratio_original" : "ratio_window";
}
