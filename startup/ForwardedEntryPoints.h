// The entry points of the system's ddraw.dll that the module exports under
// the same names and passes on: their names, and their addresses in the
// system library, looked up once at start-up.
#pragma once

#include <windows.h>

#include <cstddef>

namespace startup {

enum class ForwardedEntry : unsigned {
    AcquireDDThreadLock,
    ReleaseDDThreadLock,
    DDInternalLock,
    DDInternalUnlock,
    D3DParseUnknownCommand,
    DirectDrawEnumerateA,
    DirectDrawEnumerateW,
    DirectDrawEnumerateExA,
    DirectDrawEnumerateExW,
    DirectDrawCreateEx,
    DirectDrawCreateClipper,
    GetSurfaceFromDC,
    DllGetClassObject,
    DllCanUnloadNow,
    DllRegisterServer,
    DllUnregisterServer,
    // Internal helpers of the runtime and its drivers.
    DDGetAttachedSurfaceLcl,
    GetDDSurfaceLocal,
    DSoundHelp,
    GetOLEThunkData,
    RegisterSpecialCase,
    CompleteCreateSysmemSurface,
    SetAppCompatData,
    LateAllocateSurfaceMem,
    DDHAL32_VidMemAlloc,
    DDHAL32_VidMemFree,
    VidMemInit,
    VidMemFini,
    VidMemAlloc,
    VidMemFree,
    VidMemAmountFree,
    VidMemLargestFree,
    HeapVidMemAllocAligned,
    Count
};

constexpr size_t kForwardedEntryCount = static_cast<size_t>(ForwardedEntry::Count);

// Export names, in the order of ForwardedEntry.
constexpr const char* kForwardedEntryNames[] = {
    "AcquireDDThreadLock",
    "ReleaseDDThreadLock",
    "DDInternalLock",
    "DDInternalUnlock",
    "D3DParseUnknownCommand",
    "DirectDrawEnumerateA",
    "DirectDrawEnumerateW",
    "DirectDrawEnumerateExA",
    "DirectDrawEnumerateExW",
    "DirectDrawCreateEx",
    "DirectDrawCreateClipper",
    "GetSurfaceFromDC",
    "DllGetClassObject",
    "DllCanUnloadNow",
    "DllRegisterServer",
    "DllUnregisterServer",
    "DDGetAttachedSurfaceLcl",
    "GetDDSurfaceLocal",
    "DSoundHelp",
    "GetOLEThunkData",
    "RegisterSpecialCase",
    "CompleteCreateSysmemSurface",
    "SetAppCompatData",
    "LateAllocateSurfaceMem",
    "DDHAL32_VidMemAlloc",
    "DDHAL32_VidMemFree",
    "VidMemInit",
    "VidMemFini",
    "VidMemAlloc",
    "VidMemFree",
    "VidMemAmountFree",
    "VidMemLargestFree",
    "HeapVidMemAllocAligned",
};
static_assert(sizeof(kForwardedEntryNames) / sizeof(kForwardedEntryNames[0]) == kForwardedEntryCount,
              "one name per forwarded entry point");

inline const char* ForwardedEntryName(ForwardedEntry entry)
{
    return kForwardedEntryNames[static_cast<size_t>(entry)];
}

// Addresses in the system library; null where start-up did not run or the
// library lacks the function.
class ForwardedEntryPoints {
public:
    void Resolve(HMODULE systemLibrary)
    {
        for (size_t i = 0; i < kForwardedEntryCount; ++i)
            addresses_[i] = systemLibrary ? GetProcAddress(systemLibrary, kForwardedEntryNames[i]) : nullptr;
    }

    FARPROC Address(ForwardedEntry entry) const { return addresses_[static_cast<size_t>(entry)]; }

private:
    FARPROC addresses_[kForwardedEntryCount] = {};
};

} // namespace startup
