// DirectDraw entry points the module passes to the system's ddraw.dll with
// the caller's arguments. Where start-up was skipped (the script compiler)
// there is no target and each reports failure.
#include <windows.h>
#include <ddraw.h>

#include "startup/Startup.h"

namespace {

template <class Fn>
Fn Forwarded(FARPROC address)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

const startup::ForwardedEntryPoints& Targets()
{
    return startup::State().forwarded;
}

} // namespace

extern "C" {

HRESULT WINAPI DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, LPVOID context)
{
    auto real = Forwarded<HRESULT(WINAPI*)(LPDDENUMCALLBACKA, LPVOID)>(Targets().directDrawEnumerateA);
    return real ? real(callback, context) : DDERR_GENERIC;
}

void WINAPI AcquireDDThreadLock()
{
    if (auto real = Forwarded<void(WINAPI*)()>(Targets().acquireDDThreadLock))
        real();
}

void WINAPI ReleaseDDThreadLock()
{
    if (auto real = Forwarded<void(WINAPI*)()>(Targets().releaseDDThreadLock))
        real();
}

DWORD WINAPI DDInternalLock(DWORD a, DWORD b)
{
    auto real = Forwarded<DWORD(WINAPI*)(DWORD, DWORD)>(Targets().ddInternalLock);
    return real ? real(a, b) : 0;
}

DWORD WINAPI DDInternalUnlock(DWORD a)
{
    auto real = Forwarded<DWORD(WINAPI*)(DWORD)>(Targets().ddInternalUnlock);
    return real ? real(a) : 0;
}

HRESULT WINAPI D3DParseUnknownCommand(LPVOID command, LPVOID* next)
{
    auto real = Forwarded<HRESULT(WINAPI*)(LPVOID, LPVOID*)>(Targets().d3dParseUnknownCommand);
    return real ? real(command, next) : DDERR_GENERIC;
}

} // extern "C"
