// Entry of the DirectDraw emulation: what the exported DirectDrawCreate does.
#pragma once

#include <windows.h>
#include <ddraw.h>

// A new family and its IDirectDraw object (count 1) in *out; DD_OK.
HRESULT CreateEmulatedDirectDraw(IDirectDraw** out);
