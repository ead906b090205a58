#include "startup/Startup.h"

#include <cstdio>

#include "d3d/Direct3DFamily.h"
#include "ddraw/WrapperTables.h"
#include "framework/MessageBox.h"
#include "startup/DisplayScaling.h"
#include "startup/StartupRules.h"
#include "startup/detour/Detour.h"

namespace startup {

ModuleState& State()
{
    // Never destroyed: the detours use it until the process is gone.
    static ModuleState* state = new ModuleState;
    return *state;
}

std::wstring SystemPath(const wchar_t* name)
{
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    std::wstring path(directory, length < MAX_PATH ? length : 0);
    path += L"\\";
    path += name;
    return path;
}

bool IsScriptCompilerLoaded()
{
    return GetModuleHandleA("ScriptCompiler.exe") != nullptr;
}

bool CheckScriptEngine(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return true;
    const bool recent = ScriptEngineHasMarker(file);
    std::fclose(file);
    if (!recent)
        nexil::ShowMessageBox(u8"错误", u8"该版本图像补丁不支持1.8.0或以下的As脚本引擎，", nexil::MessageIcon::Error);
    return recent;
}

void LoadSystemDirectDraw()
{
    ModuleState& state = State();
    state.systemDirectDraw = LoadLibraryW(SystemPath(L"ddraw.dll").c_str());
    state.forwarded.Resolve(state.systemDirectDraw);
}

void ConnectEmulationLayers()
{
    RegisterDirect3D6WithDirectDraw();
}

void OnProcessAttach()
{
    try {
        // Connecting the layers touches nothing of the process, so the
        // script compiler's DirectDraw objects answer as the game's do.
        ConnectEmulationLayers();
        Start();
    } catch (...) {
        // Whatever was installed stays; the game runs on.
    }
}

void OnProcessDetach(bool processEnding)
{
    if (processEnding)
        return;
    try {
        detour::DetourKit::Instance().RemoveAll();
        GlobalWrapperTable::Instance().Teardown();
    } catch (...) {
        // The library goes either way.
    }
}

void Start()
{
    if (IsScriptCompilerLoaded())
        return;
    if (!CheckScriptEngine())
        ExitProcess(0);
    // The compatibility key is opened once, while the module is loaded.
    DisplayScalingFix::Instance();
    InstallKernel32Interception();
    InstallUser32Interceptions();
    LoadSystemDirectDraw();
    InstallDirectInputInterceptions();
    InstallComInterception();
}

} // namespace startup
