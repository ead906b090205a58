// Wrappers in front of every DirectInput interface the game receives. The
// devices the game opens through DirectInput 7 become known to the input
// service, and the game's reads of keyboard and mouse are served from the
// service's once-per-frame snapshot (all zeros while the overlay has the
// input). One real interface always yields the same wrapper: the global
// wrapper table maps real pointers to wrappers.
#pragma once

#include <windows.h>
#include <dinput.h>

// Replaces *inOut (a real interface of kind `iid`) with its wrapper, made
// and registered on first sight. CLSID_DirectInput counts as
// IID_IDirectInputA and CLSID_DirectInputDevice as IID_IDirectInputDeviceA;
// other identifiers leave the pointer as it is.
void WrapDirectInputInterface(REFIID iid, void** inOut);
