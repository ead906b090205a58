// The module's export table. The DirectDraw entry points keep the system
// library's calling conventions, so the game can call them unchanged; those
// passed on to the system library are in ForwardedExports.cpp.
#include <windows.h>
#include <ddraw.h>

#include "ddraw/CreateEmulatedDirectDraw.h"

extern "C" {

// The GUID and the outer object are ignored: every call starts a new
// emulated DirectDraw family.
HRESULT WINAPI DirectDrawCreate(GUID*, LPDIRECTDRAW* out, IUnknown*)
{
    return CreateEmulatedDirectDraw(out);
}

// The game's script engine offers its engine object here; 0 means nothing was
// registered.
int __cdecl RegisterScriptApi(void*)
{
    return 0;
}

} // extern "C"
