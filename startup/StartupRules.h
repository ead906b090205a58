// Decisions of start-up that need no Windows API: which window is the
// game's main window and the style it gets, whether the game's script
// engine is recent enough, and the compatibility-layer text of the
// display-scaling fix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace startup {

// The game's main window class, compared byte for byte.
extern const char kGameWindowClass[];
// Bytes of "AsEngine.dll" that are searched; a longer file is read only so far.
constexpr size_t kScriptEngineScanSize = 20971520;
// The text only script engines newer than 1.8.0 carry.
extern const char kScriptEngineMarker[];

// `className` as CreateWindowExA/RegisterClassExA receive it: a value below
// 0x10000 is an atom, not a string.
bool IsClassNameString(const void* className);
bool IsGameMainWindow(const void* className, uint32_t style);
// Maximize box toggled, clip-children and clip-siblings set.
uint32_t MainWindowStyle(uint32_t style);

// True when the first kScriptEngineScanSize bytes of `file` contain the
// marker. Reads from the current position.
bool ScriptEngineHasMarker(std::FILE* file);

// The display-scaling fix's measure: DESKTOPHORZRES * 96 / HORZRES in
// single precision, truncated.
int EffectiveDpi(int scaledWidth, int physicalWidth);
// The compatibility layer that switches the game's scaling off.
extern const char kHighDpiAwareLayer[];
// True when one of the space-separated pieces of `layers` (UTF-8) is
// exactly the layer name (case-sensitive).
bool HasLayer(const std::string& layers, const char* layer);

} // namespace startup
