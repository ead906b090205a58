#pragma once
// Calling convention and character type shared by every PluginSDK interface.
//
// Plug-ins are built separately (possibly by another compiler), so every
// interface operation uses the COM convention of 32-bit Windows: arguments
// pushed right to left, the object first, the callee removes them.

#include <cstdint>

#if defined(_WIN32)
#define PLUGINSDK_CALL __stdcall
#else
// Native builds only run the framework's unit tests; no plug-in boundary.
#define PLUGINSDK_CALL
#endif

namespace PluginSDK {

#if defined(_WIN32)
typedef wchar_t WideChar;
#else
typedef char16_t WideChar;
#endif

static_assert(sizeof(WideChar) == 2, "wide text is UTF-16");
static_assert(sizeof(bool) == 1, "byte-sized truth values cross the boundary");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double");

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(void*) == 4, "the plug-in boundary is 32-bit");
#endif

} // namespace PluginSDK
