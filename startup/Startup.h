// What the module does from the moment it is attached to the game's process
// until the process exits: the script-compiler guard, the script-engine
// check, the interceptions, the forwarded DirectDraw entry points, the
// bootstrap of the component graph for the main window, and the shutdown.
#pragma once

#include <windows.h>

#include <string>

#include "startup/ForwardedEntryPoints.h"

namespace startup {

// Process-wide state owned by start-up (the framework context is the
// process context, framework/ProcessContext.h).
struct ModuleState {
    HMODULE systemDirectDraw = nullptr;
    ForwardedEntryPoints forwarded; // entry points of the system's ddraw.dll passed on
};

ModuleState& State();

// The process-attach notification: connects the emulation's layers, and
// does nothing more in the script compiler.
void OnProcessAttach();
// The process-detach notification. When the process ends nothing is freed
// (other libraries may still call in); when the library alone is unloaded,
// no interception may lead into its code any more, and the wrapper table
// deletes the wrappers it still holds.
void OnProcessDetach(bool processEnding);
// The Direct3D 6 emulation made known to the DirectDraw emulation below it.
void ConnectEmulationLayers();
// The start-up sequence itself (may throw; OnProcessAttach catches).
void Start();

// Start-up steps, in order (each is also run on its own by tests).
bool IsScriptCompilerLoaded();
// False (after telling the player) when "AsEngine.dll" in the current
// directory is too old; the caller ends the process.
bool CheckScriptEngine(const char* path = "AsEngine.dll");
void InstallKernel32Interception();
void InstallUser32Interceptions();
void LoadSystemDirectDraw();
void InstallDirectInputInterceptions();
void InstallComInterception();

// The component graph for the game's main window, and its teardown.
void RunBootstrap(HWND window);
void RunShutdown();

// "<system directory>\<name>".
std::wstring SystemPath(const wchar_t* name);

} // namespace startup
