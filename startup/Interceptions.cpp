// The system functions start-up intercepts. Every detour reaches the real
// function through the trampoline the detour kit keeps for it.
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <initializer_list>
#include <vector>
#include <dinput.h>

#include "input/DirectInputWrappers.h"
#include "startup/GameWindowProc.h"
#include "startup/Startup.h"
#include "startup/StartupRules.h"
#include "startup/detour/Detour.h"
#include "video/DirectShowWrappers.h"

namespace startup {

namespace {

// The detour's own address is the key to its trampoline, and its type gives the signature. Calling
// the system function by name inside a detour would run into the patched entry and come back to
// the detour without end.
template <class Fn>
Fn Original(Fn detourFn)
{
    return reinterpret_cast<Fn>(detour::DetourKit::Instance().TrampolineFor(reinterpret_cast<void*>(detourFn)));
}

void WINAPI ExitProcessDetour(UINT code)
{
    // Has to come first, since ExitProcess does not return.
    RunShutdown();
    Original (&ExitProcessDetour)(code);
}

ATOM WINAPI RegisterClassExADetour(const WNDCLASSEXA* windowClass)
{
    // The atom check must precede strcmp, which would otherwise read from a small number as if it
    // were an address.
    if (windowClass && IsClassNameString(windowClass->lpszClassName) &&
        std::strcmp(windowClass->lpszClassName, kGameWindowClass) == 0 && windowClass->lpfnWndProc) {
        void* procedure = reinterpret_cast<void*>(windowClass->lpfnWndProc);
        detour::DetourKit& kit = detour::DetourKit::Instance();
        // The detour goes in before the class is registered, so a window's very first messages
        // already pass through it. Registering again with the same procedure yields
        // AlreadyCreated, and with another one DetourInUse; either way Enable is skipped and the
        // first hook stays as it is.
        if (kit.Create(procedure, reinterpret_cast<void*>(&GameWindowProcDetour)) == detour::Status::Ok)
            kit.Enable(procedure);
    }
    return Original(&RegisterClassExADetour)(windowClass);
}

HWND WINAPI CreateWindowExADetour(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                  int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    // Decided on the style the game asked for, before MainWindowStyle alters it, and kept for the
    // second test after the creation.
    const bool mainWindow = IsGameMainWindow(className, style);
    if (mainWindow)
        style = MainWindowStyle(style);
    HWND window = Original(&CreateWindowExADetour)(exStyle, className, windowName, style, x, y, width, height, parent,
                                                   menu, instance, param);
    // A failed creation leaves nothing to build the graph for.
    if (mainWindow && window)
        RunBootstrap(window);
    return window;
}

typedef HRESULT(WINAPI* DirectInputCreateAFn)(HINSTANCE, DWORD, LPDIRECTINPUTA*, LPUNKNOWN);
typedef HRESULT(WINAPI* DirectInputCreateExFn)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);

HRESULT WINAPI DirectInputCreateADetour(HINSTANCE instance, DWORD version, LPDIRECTINPUTA* out, LPUNKNOWN outer)
{
    const HRESULT hr = Original(&DirectInputCreateADetour)(instance, version, out, outer);
    // The wrapper call receives the address of the caller's pointer, so it is made only when the
    // creation succeeded and left an object there.
    if (SUCCEEDED(hr) && out && *out)
        WrapDirectInputInterface(IID_IDirectInputA, reinterpret_cast<void**>(out));
    return hr;
}

// The game's DirectInput 7 request is served by DirectInput 8; the system's
// version 7 creation function is never reached.
HRESULT WINAPI DirectInputCreateExDetour(HINSTANCE instance, DWORD, REFIID iid, LPVOID* out, LPUNKNOWN outer)
{
    // The version and interface id are fixed, whatever the caller asked for. The caller's `iid`
    // goes to the wrapping step instead, because until then `out` holds an IDirectInput8A,
    // whatever interface was requested.
    const HRESULT hr = DirectInput8Create(instance, 0x0800, IID_IDirectInput8A, out, outer);
    if (SUCCEEDED(hr) && out && *out)
        WrapDirectInputInterface(iid, out);
    return hr;
}

const CLSID kFilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

HRESULT WINAPI CoCreateInstanceDetour(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out)
{
    const HRESULT hr = Original(&CoCreateInstanceDetour)(clsid, outer, context, iid, out);
    // The real call runs first for all classes; objects other than the filter graph are returned
    // untouched. `iid` tells the wrapping step which interface the caller's pointer has.
    if (SUCCEEDED(hr) && out && *out && IsEqualCLSID(clsid, kFilterGraph))
        video::WrapFilterGraphInterface(iid, out);
    return hr;
}

// One row of a group: the export's name, as GetProcAddress takes it, and the function to run in
// its place.
struct Interception {
    const char* name;
    void* detourFn;
};

// Creates the detours on one module's exports, then enables them together;
// a refused one leaves its function as it was.
void InterceptGroup(HMODULE module, std::initializer_list<Interception> group)
{
    detour::DetourKit& kit = detour::DetourKit::Instance();
    std::vector<void*> created;
    for (const Interception& one : group) {
        void* target = nullptr;
        // The address is collected only on Ok, since CreateApi may fill `target` and still refuse
        // the hook. With a null module each entry ends in ModuleNotFound, and the empty list then
        // makes EnableGroup do nothing.
        if (kit.CreateApi(module, one.name, one.detourFn, nullptr, &target) == detour::Status::Ok)
            created.push_back(target);
    }
    // Enabling the list at once suspends the other threads a single time rather than once per
    // function.
    kit.EnableGroup(created);
}

} // namespace

void InstallKernel32Interception()
{
    // The handle is not released, so the reference taken here keeps the library, and with it the
    // patched code, in place. The same holds for the groups below.
    InterceptGroup(LoadLibraryW(SystemPath(L"Kernel32.dll").c_str()),
                   {{"ExitProcess", reinterpret_cast<void*>(&ExitProcessDetour)}});
}

void InstallUser32Interceptions()
{
    InterceptGroup(LoadLibraryW(SystemPath(L"User32.dll").c_str()),
                   {{"RegisterClassExA", reinterpret_cast<void*>(&RegisterClassExADetour)},
                    {"CreateWindowExA", reinterpret_cast<void*>(&CreateWindowExADetour)}});
}

void InstallDirectInputInterceptions()
{
    // Loading it here makes the exports available for patching even if nothing has loaded the
    // library yet. The bare name leaves the choice of file to the loader's search order, unlike
    // the full system path of the other groups.
    InterceptGroup(LoadLibraryW(L"dinput.dll"),
                   {{"DirectInputCreateA", reinterpret_cast<void*>(&DirectInputCreateADetour)},
                    {"DirectInputCreateEx", reinterpret_cast<void*>(&DirectInputCreateExDetour)}});
}

void InstallComInterception()
{
    InterceptGroup(LoadLibraryW(SystemPath(L"Ole32.dll").c_str()),
                   {{"CoCreateInstance", reinterpret_cast<void*>(&CoCreateInstanceDetour)}});
}

} // namespace startup
