// The splitter filter the game ships in its asset folder, created from its
// module without any registration.
#pragma once

#include <windows.h>
#include <dshow.h>

namespace video {

// Where the module is looked for, relative to the current folder.
extern const wchar_t kSplitterModulePath[];

// A new splitter filter (one reference, the caller's), or null when the text
// of its class, the module, its DllGetClassObject or its factory fails. The
// module stays loaded.
IBaseFilter* CreateSplitterFilter();

} // namespace video
