// The module's export table. The DirectDraw entry points keep the system
// library's calling conventions, so the game can call them unchanged.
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

HRESULT WINAPI DirectDrawEnumerateA(LPDDENUMCALLBACKA, LPVOID)
{
    return DDERR_UNSUPPORTED;
}

void WINAPI AcquireDDThreadLock() {}
void WINAPI ReleaseDDThreadLock() {}

DWORD WINAPI DDInternalLock(DWORD, DWORD)
{
    return 0;
}

DWORD WINAPI DDInternalUnlock(DWORD)
{
    return 0;
}

HRESULT WINAPI D3DParseUnknownCommand(LPVOID, LPVOID*)
{
    return E_NOTIMPL;
}

// The game's script engine offers its engine object here; 0 means nothing was
// registered.
int __cdecl RegisterScriptApi(void*)
{
    return 0;
}

} // extern "C"
