// Entry of the DirectDraw emulation: what the exported DirectDrawCreate does.
#pragma once

#include <windows.h>
#include <ddraw.h>

// A new family and its IDirectDraw object (count 1) in *out; DD_OK. Its
// surfaces draw through the process context's device context; in a process
// where start-up built none they have no backing.
HRESULT CreateEmulatedDirectDraw(IDirectDraw** out);
