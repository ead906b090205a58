// DirectDraw entry points the module passes to the system's ddraw.dll with
// the caller's arguments; the objects they hand out are the system's. Where
// start-up was skipped (the script compiler) or the system library lacks the
// function there is no target, and each reports the failure its contract
// gives instead.
#include <windows.h>
#include <ddraw.h>
#include <objbase.h>
#include <olectl.h>

#include <utility>

#include "startup/Startup.h"

namespace {

using startup::ForwardedEntry;

// What an entry point gives back without a target: its failure result, and
// the pointer out-parameter (if it has one) set to null.
template <class Result>
struct Failure {
    // Not explicit, so an export can hand PassOn a bare code such as DDERR_GENERIC or 0. PassOn
    // deduces Args from the trailing arguments alone, which leaves this conversion free to happen.
    Failure(Result code) : result(code) {}
    // Taking T** lets the brace form {code, out} accept whatever interface pointer type the export
    // declares, without a cast at each call. A null `cleared` is allowed: it is stored as null and
    // Report then skips it.
    template <class T>
    Failure(Result code, T** cleared) : result(code), out(reinterpret_cast<void**>(cleared))
    {}

    // Clears the caller's pointer before giving back the code, so a caller that looks at the
    // pointer rather than the result finds null instead of a stale value.
    Result Report() const
    {
        if (out)
            *out = nullptr;
        return result;
    }

    Result result;
    // Borrowed from the caller for the length of one call. It stays null when the export gave a
    // code alone, and then the caller's out-parameters are left untouched.
    void** out = nullptr;
};

// Needed because the general template would declare a member and a parameter of type void, which
// does not compile. An export without a result passes {} and gets this one; PassOn may still write
// `return failure.Report()`, as returning a void expression is legal in a void function.
template <>
struct Failure<void> {
    void Report() const {}
};

// The type that calling Export with these arguments yields, worked out without making a call. It
// ties the failure code to the result type of the export, so a code that does not convert fails to
// compile.
template <class Export, class... Args>
using ResultOf = decltype(std::declval<Export>()(std::declval<Args>()...));

// Calls the system library's `entry`, declared as the module's own export
// `Export` is, with the caller's arguments unchanged.
template <class Export, class... Args>
ResultOf<Export, Args...> PassOn(ForwardedEntry entry, const Failure<ResultOf<Export, Args...>>& failure,
                                 Args&&... args)
{
    // Looked up afresh on each call, so an export called before Resolve has run finds null and
    // reports failure, while a later call gets through.
    const FARPROC address = startup::State().forwarded.Address(entry);
    if (!address)
        return failure.Report();
    // The cast takes the calling convention and parameter types from the module's own declaration
    // of the export. That declaration must match the system function exactly: under WINAPI on
    // 32-bit x86 the callee pops its arguments, so a wrong parameter list would leave the stack
    // unbalanced.
    return reinterpret_cast<Export>(reinterpret_cast<void*>(address))(std::forward<Args>(args)...);
}

// Video-memory heap addresses of the driver interface.
using FlatPointer = ULONG_PTR;

} // namespace

extern "C" {

void WINAPI AcquireDDThreadLock()
{
    // Inside decltype the export's own name supplies a type and nothing is called, so this does
    // not recurse. Without a target the call does nothing, and the caller cannot tell.
    PassOn<decltype(&AcquireDDThreadLock)>(ForwardedEntry::AcquireDDThreadLock, {});
}

void WINAPI ReleaseDDThreadLock()
{
    PassOn<decltype(&ReleaseDDThreadLock)>(ForwardedEntry::ReleaseDDThreadLock, {});
}

DWORD WINAPI DDInternalLock(DWORD a, DWORD b)
{
    // Both values go through uninterpreted; 0 is the answer without a target.
    return PassOn<decltype(&DDInternalLock)>(ForwardedEntry::DDInternalLock, 0, a, b);
}

DWORD WINAPI DDInternalUnlock(DWORD a)
{
    return PassOn<decltype(&DDInternalUnlock)>(ForwardedEntry::DDInternalUnlock, 0, a);
}

HRESULT WINAPI D3DParseUnknownCommand(LPVOID command, LPVOID* next)
{
    // The bare code is used here, not the pair with an out-pointer, so `next` keeps its old value
    // when there is no target. Callers have to test the result first.
    return PassOn<decltype(&D3DParseUnknownCommand)>(ForwardedEntry::D3DParseUnknownCommand, DDERR_GENERIC, command,
                                                     next);
}

HRESULT WINAPI DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, LPVOID context)
{
    // Without a target the callback is not invoked at all, so the caller sees an error rather than
    // an empty list of devices.
    return PassOn<decltype(&DirectDrawEnumerateA)>(ForwardedEntry::DirectDrawEnumerateA, DDERR_GENERIC, callback,
                                                   context);
}

HRESULT WINAPI DirectDrawEnumerateW(LPDDENUMCALLBACKW callback, LPVOID context)
{
    return PassOn<decltype(&DirectDrawEnumerateW)>(ForwardedEntry::DirectDrawEnumerateW, DDERR_GENERIC, callback,
                                                   context);
}

HRESULT WINAPI DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags)
{
    return PassOn<decltype(&DirectDrawEnumerateExA)>(ForwardedEntry::DirectDrawEnumerateExA, DDERR_GENERIC, callback,
                                                     context, flags);
}

HRESULT WINAPI DirectDrawEnumerateExW(LPDDENUMCALLBACKEXW callback, LPVOID context, DWORD flags)
{
    return PassOn<decltype(&DirectDrawEnumerateExW)>(ForwardedEntry::DirectDrawEnumerateExW, DDERR_GENERIC, callback,
                                                     context, flags);
}

// Any interface the system library offers (IDirectDraw7 and, through it,
// Direct3D 7); the game's own family starts at DirectDrawCreate.
HRESULT WINAPI DirectDrawCreateEx(GUID* guid, LPVOID* out, REFIID iid, IUnknown* outer)
{
    // The braces build a Failure that also clears `out`. The same `out` is passed on as an
    // argument, and with a target the system library alone writes to it.
    return PassOn<decltype(&DirectDrawCreateEx)>(ForwardedEntry::DirectDrawCreateEx, {DDERR_GENERIC, out}, guid, out,
                                                 iid, outer);
}

HRESULT WINAPI DirectDrawCreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* out, IUnknown* outer)
{
    return PassOn<decltype(&DirectDrawCreateClipper)>(ForwardedEntry::DirectDrawCreateClipper, {DDERR_GENERIC, out},
                                                      flags, out, outer);
}

HRESULT WINAPI GetSurfaceFromDC(HDC dc, LPDIRECTDRAWSURFACE7* out, HDC* driverDc)
{
    // Of the two out-parameters just the surface is cleared on failure; `driverDc` is left as the
    // caller had it.
    return PassOn<decltype(&GetSurfaceFromDC)>(ForwardedEntry::GetSurfaceFromDC, {DDERR_GENERIC, out}, dc, out,
                                               driverDc);
}

STDAPI DllGetClassObject(REFCLSID cls, REFIID iid, LPVOID* out)
{
    // CLASS_E_CLASSNOTAVAILABLE is COM's regular answer for a class a library does not serve, so
    // CoGetClassObject and its callers treat it as an ordinary failure.
    return PassOn<decltype(&DllGetClassObject)>(ForwardedEntry::DllGetClassObject, {CLASS_E_CLASSNOTAVAILABLE, out},
                                                cls, iid, out);
}

STDAPI DllCanUnloadNow()
{
    // S_FALSE tells COM that the library is still in use, so without a target COM keeps it loaded.
    // S_OK would invite an unload.
    return PassOn<decltype(&DllCanUnloadNow)>(ForwardedEntry::DllCanUnloadNow, S_FALSE);
}

STDAPI DllRegisterServer()
{
    // A failure code, so a registration tool reports an error instead of claiming success for a
    // registration that did not take place.
    return PassOn<decltype(&DllRegisterServer)>(ForwardedEntry::DllRegisterServer, SELFREG_E_CLASS);
}

STDAPI DllUnregisterServer()
{
    return PassOn<decltype(&DllUnregisterServer)>(ForwardedEntry::DllUnregisterServer, SELFREG_E_CLASS);
}

// Helpers of the runtime, its drivers and its set-up; the driver structures
// they take are opaque here.
HRESULT WINAPI DDGetAttachedSurfaceLcl(LPVOID surfaceLocal, LPVOID surface, LPVOID* attachedLocal)
{
    // `attachedLocal` is not cleared on failure, as the bare code carries no out-pointer.
    return PassOn<decltype(&DDGetAttachedSurfaceLcl)>(ForwardedEntry::DDGetAttachedSurfaceLcl, DDERR_GENERIC,
                                                      surfaceLocal, surface, attachedLocal);
}

HRESULT WINAPI GetDDSurfaceLocal(LPVOID directDraw, LPVOID surface, LPVOID* surfaceLocal)
{
    return PassOn<decltype(&GetDDSurfaceLocal)>(ForwardedEntry::GetDDSurfaceLocal, DDERR_GENERIC, directDraw, surface,
                                                surfaceLocal);
}

HRESULT WINAPI DSoundHelp(HWND window, DWORD a, DWORD b)
{
    return PassOn<decltype(&DSoundHelp)>(ForwardedEntry::DSoundHelp, DDERR_GENERIC, window, a, b);
}

ULONG_PTR WINAPI GetOLEThunkData(DWORD which)
{
    // The result is as wide as a pointer, so an address or a number comes back whole; 0 stands for
    // no answer.
    return PassOn<decltype(&GetOLEThunkData)>(ForwardedEntry::GetOLEThunkData, 0, which);
}

HRESULT WINAPI RegisterSpecialCase(DWORD a, DWORD b, DWORD c, DWORD d)
{
    return PassOn<decltype(&RegisterSpecialCase)>(ForwardedEntry::RegisterSpecialCase, DDERR_GENERIC, a, b, c, d);
}

HRESULT WINAPI CompleteCreateSysmemSurface(LPVOID surfaceLocal)
{
    return PassOn<decltype(&CompleteCreateSysmemSurface)>(ForwardedEntry::CompleteCreateSysmemSurface, DDERR_GENERIC,
                                                          surfaceLocal);
}

HRESULT WINAPI SetAppCompatData(DWORD index, DWORD data)
{
    return PassOn<decltype(&SetAppCompatData)>(ForwardedEntry::SetAppCompatData, DDERR_GENERIC, index, data);
}

HRESULT WINAPI LateAllocateSurfaceMem(LPDIRECTDRAWSURFACE surface, DWORD allocType, DWORD widthInBytesOrSize,
                                      DWORD height)
{
    return PassOn<decltype(&LateAllocateSurfaceMem)>(ForwardedEntry::LateAllocateSurfaceMem, DDERR_GENERIC, surface,
                                                     allocType, widthInBytesOrSize, height);
}

FlatPointer WINAPI DDHAL32_VidMemAlloc(LPVOID directDrawGlobal, int heap, DWORD width, DWORD height)
{
    // 0 is the null address, which a caller reads as a failed allocation.
    return PassOn<decltype(&DDHAL32_VidMemAlloc)>(ForwardedEntry::DDHAL32_VidMemAlloc, 0, directDrawGlobal, heap, width,
                                                  height);
}

void WINAPI DDHAL32_VidMemFree(LPVOID directDrawGlobal, int heap, FlatPointer memory)
{
    // Doing nothing without a target loses no memory: DDHAL32_VidMemAlloc, sharing the same
    // condition, has then handed out nothing but 0.
    PassOn<decltype(&DDHAL32_VidMemFree)>(ForwardedEntry::DDHAL32_VidMemFree, {}, directDrawGlobal, heap, memory);
}

LPVOID WINAPI VidMemInit(DWORD flags, FlatPointer start, FlatPointer endOrWidth, DWORD height, DWORD pitch)
{
    // nullptr converts to the LPVOID result, so a caller without a target gets no heap to pass to
    // the VidMem functions below.
    return PassOn<decltype(&VidMemInit)>(ForwardedEntry::VidMemInit, nullptr, flags, start, endOrWidth, height, pitch);
}

void WINAPI VidMemFini(LPVOID heap)
{
    PassOn<decltype(&VidMemFini)>(ForwardedEntry::VidMemFini, {}, heap);
}

FlatPointer WINAPI VidMemAlloc(LPVOID heap, DWORD width, DWORD height)
{
    return PassOn<decltype(&VidMemAlloc)>(ForwardedEntry::VidMemAlloc, 0, heap, width, height);
}

void WINAPI VidMemFree(LPVOID heap, FlatPointer memory)
{
    PassOn<decltype(&VidMemFree)>(ForwardedEntry::VidMemFree, {}, heap, memory);
}

DWORD WINAPI VidMemAmountFree(LPVOID heap)
{
    // Without a target the heap counts as full: 0 here, 0 from VidMemLargestFree and 0 from
    // VidMemAlloc agree with each other.
    return PassOn<decltype(&VidMemAmountFree)>(ForwardedEntry::VidMemAmountFree, 0, heap);
}

DWORD WINAPI VidMemLargestFree(LPVOID heap)
{
    return PassOn<decltype(&VidMemLargestFree)>(ForwardedEntry::VidMemLargestFree, 0, heap);
}

FlatPointer WINAPI HeapVidMemAllocAligned(LPVOID videoMemory, DWORD width, DWORD height, LPVOID alignment,
                                          LPLONG newPitch)
{
    // On failure the result is 0 and `newPitch` is not written, so the pitch may be read only
    // after a non-zero result.
    return PassOn<decltype(&HeapVidMemAllocAligned)>(ForwardedEntry::HeapVidMemAllocAligned, 0, videoMemory, width,
                                                     height, alignment, newPitch);
}

} // extern "C"
