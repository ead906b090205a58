// Which loaded module code belongs to: how a test tells the module's own
// objects and entry points from the platform's.
#pragma once

#include <windows.h>

namespace testsupport {

// The module whose image holds `address`, or null.
inline HMODULE OwnerOf(const void* address)
{
    HMODULE owner = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &owner);
    return owner;
}

// Whose code a COM object runs: the module of its table of operations.
inline HMODULE ImplementerOf(void* object)
{
    return OwnerOf(*static_cast<void**>(object));
}

// True when the object's table of operations lies in this program: a wrapper
// of the code under test, not a system object.
inline bool IsOurWrapper(void* object)
{
    return ImplementerOf(object) == GetModuleHandleA(nullptr);
}

} // namespace testsupport
