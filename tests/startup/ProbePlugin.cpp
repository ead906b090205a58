// A plug-in that watches start-up from inside the game's process and writes
// what it saw to "startup_probe.log" in the working directory: the services
// present when plug-ins are initialised and those added afterwards, the
// styles of the main window and of windows that must stay untouched, the
// forwarded DirectDraw enumeration, and the state at UninitPlugin.
#include <windows.h>
#include <ddraw.h>

#include <cstdio>
#include <string>

#include "sdk/IWidescreen.h"
#include "sdk/PluginSDK.h"

using namespace PluginSDK;

namespace {

// Opens, appends and closes for each line, so what was logged stays on disk even if the process
// ends abruptly afterwards. If the file can't be opened the line is dropped without a sign.
void Log(const std::string& line)
{
    if (std::FILE* f = std::fopen("startup_probe.log", "ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Eight digits at full width: WS_POPUP | WS_MAXIMIZEBOX gives 0x80010000. That is ten characters
// and a terminator, which fits the buffer.
std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// Present means that the call succeeded and also gave an object. The reference obtained is
// released at once, so probing does not keep a service alive.
bool HasService(PluginSDK::IContext* context, const char* name)
{
    IObject* service = nullptr;
    if (!context->GetService(name, &service) || !service)
        return false;
    service->Release();
    return true;
}

// The handler is given a pointer to this object, which is why the one instance is a global that
// outlives the subscription call.
struct Probe {
    PluginSDK::IContext* context = nullptr;
    RefPtr<EventHandlerImpl<Probe>> handler;
};
Probe g_probe;

// Logs the type of each added service, then looks closer only if the object answers to
// IWidescreen; for others the query gives an empty pointer and the block is skipped.
int32_t PLUGINSDK_CALL OnServiceAdd(Probe*, const char*, IVariantMap* args)
{
    std::string name;
    MapGetString(args, "type", &name);
    Log("service-add " + name);
    RefPtr<IObject> service = MapGetObject(args, "Service");
    if (RefPtr<IWidescreen> widescreen = QueryAs<IWidescreen>(service.Get(), "IWidescreen")) {
        int32_t width = 0, height = 0;
        widescreen->GetGameResolution(&width, &height);
        // Zero-filled so that the text appended below is terminated even if the call writes
        // nothing.
        char version[32] = {};
        widescreen->GetGameVersionString(version, sizeof(version));
        Log("widescreen " + std::to_string(width) + "x" + std::to_string(height) + " full-screen " +
            (widescreen->IsFullScreen() ? "yes" : "no") + " version " + version);
    }
    return 1;
}

// A window is created and its style reported beside the style asked for.
void CreateAndReport(const char* what, LPCSTR className, DWORD style, HINSTANCE instance)
{
    // The style is read back from the finished window. Windows adds WS_CLIPSIBLINGS to top-level
    // windows by itself, so a request of 0x80010000 can read 0x84010000 without anyone else having
    // changed it.
    HWND window = CreateWindowExA(0, className, what, style, 0, 0, 64, 64, nullptr, nullptr, instance, nullptr);
    Log(std::string("window ") + what + " requested " + Hex(style) + " got " +
        (window ? Hex(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE))) : "none"));
    if (window)
        DestroyWindow(window);
}

struct Enumeration {
    int count = 0;
    std::string first;
};

// Keeps the description from the first callback only; if that one is null, first stays empty
// because the count has already moved on. Returning TRUE keeps the enumeration going, so the count
// covers all drivers.
BOOL WINAPI CountDrivers(GUID*, LPSTR description, LPSTR, LPVOID data)
{
    auto* e = static_cast<Enumeration*>(data);
    if (e->count++ == 0 && description)
        e->first = description;
    return TRUE;
}

// A null module and a module without the export are both logged as missing, so callers can pass
// the result of a lookup unchecked.
void ReportEnumeration(const char* what, HMODULE module)
{
    typedef HRESULT(WINAPI * EnumerateFn)(LPDDENUMCALLBACKA, LPVOID);
    auto enumerate = reinterpret_cast<EnumerateFn>(
        reinterpret_cast<void*>(module ? GetProcAddress(module, "DirectDrawEnumerateA") : nullptr));
    if (!enumerate) {
        Log(std::string("enumerate ") + what + " missing");
        return;
    }
    Enumeration e;
    const HRESULT hr = enumerate(CountDrivers, &e);
    Log(std::string("enumerate ") + what + " hr " + Hex(static_cast<DWORD>(hr)) + " count " + std::to_string(e.count) +
        " first " + e.first);
}

// Cuts at the last backslash and leaves it out, so C:\Games\game.exe gives C:\Games and the caller
// adds its own separator.
std::string ExeFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.find_last_of('\\'));
}

} // namespace

// The services are logged before the subscription is made, so the at-init lines show the starting
// state and the service-add lines what came after it.
extern "C" void PLUGINSDK_CALL InitPlugin(PluginSDK::IContext* context, IString* name)
{
    name->SetUtf8("start-up probe");
    g_probe.context = context;
    Log("init");
    for (const char* service : {"ID3D9Context", "IWidescreen", "IInput", "Intro"})
        Log(std::string("at-init ") + service + (HasService(context, service) ? " present" : " absent"));
    // The reference is stored before subscribing, so the handler is held from here until
    // UninitPlugin.
    g_probe.handler = RefPtr<EventHandlerImpl<Probe>>(new EventHandlerImpl<Probe>(&g_probe, OnServiceAdd));
    Subscribe(context, g_probe.handler.Get(), "ServiceAdd");

    HWND main = FindWindowA("Tq8MWFRAM", nullptr);
    Log("main-window " + (main ? Hex(static_cast<DWORD>(GetWindowLongA(main, GWL_STYLE))) : std::string("none")));

    // Which entry points carry a jump to a detour now.
    struct Entry {
        const char* module;
        const char* name;
    } entries[] = {{"kernel32.dll", "ExitProcess"},       {"user32.dll", "RegisterClassExA"},
                   {"user32.dll", "CreateWindowExA"},     {"dinput.dll", "DirectInputCreateA"},
                   {"dinput.dll", "DirectInputCreateEx"}, {"ole32.dll", "CoCreateInstance"}};
    for (const Entry& e : entries) {
        // GetModuleHandleA does not load anything, so looking has no effect on the process. A
        // library that is not loaded, or lacks the export, is logged as plain.
        HMODULE module = GetModuleHandleA(e.module);
        const auto* code = reinterpret_cast<const unsigned char*>(
            reinterpret_cast<void*>(module ? GetProcAddress(module, e.name) : nullptr));
        // 0xE9 is the x86 near jump with a relative offset. Only the first byte is examined, so a
        // detour entered in another way would read as plain.
        Log(std::string("entry ") + e.name + (code && code[0] == 0xE9 ? " detoured" : " plain"));
    }
    if (main) {
        // Takes the procedure from the window's class and not from the window, and applies the
        // same first-byte test.
        const auto* procedure = reinterpret_cast<const unsigned char*>(GetClassLongPtrA(main, GCLP_WNDPROC));
        Log(std::string("entry game-window-procedure") + (procedure && procedure[0] == 0xE9 ? " detoured" : " plain"));
    }

    HINSTANCE host = GetModuleHandleA(nullptr);
    WNDCLASSEXA other = {};
    other.cbSize = sizeof(other);
    other.lpfnWndProc = DefWindowProcA;
    other.hInstance = host;
    other.lpszClassName = "ProbeOtherClass";
    RegisterClassExA(&other);
    // The same style is requested for this class and for the game's class below, so a difference
    // between the two results comes from the class.
    CreateAndReport("other-class", "ProbeOtherClass", WS_POPUP | WS_MAXIMIZEBOX, host);
    WNDCLASSEXA game = {};
    game.cbSize = sizeof(game);
    // GetClassInfoExA returns the class atom, or zero if the class is not registered. An atom
    // travels in the class name argument as a small integer, not a string, so code that inspects
    // the name must not read it as a pointer.
    const ATOM atom = static_cast<ATOM>(GetClassInfoExA(host, "Tq8MWFRAM", &game));
    CreateAndReport("game-class-by-atom", MAKEINTATOM(atom), WS_POPUP | WS_MAXIMIZEBOX, host);
    CreateAndReport("game-class-style-0", "Tq8MWFRAM", 0, host);

    // The full path picks the copy beside the executable, as the system's library has the same
    // base name. If that copy is not loaded, the line says missing.
    ReportEnumeration("module", GetModuleHandleA((ExeFolder() + "\\ddraw.dll").c_str()));
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    ReportEnumeration("system", LoadLibraryW((std::wstring(system) + L"\\ddraw.dll").c_str()));
}

// The services are queried before the handler is let go, so the log shows what is still available
// while plug-ins are being shut down.
extern "C" void PLUGINSDK_CALL UninitPlugin(PluginSDK::IContext* context)
{
    Log("uninit");
    for (const char* service : {"ID3D9Context", "IWidescreen", "IInput", "Intro"})
        Log(std::string("at-uninit ") + service + (HasService(context, service) ? " present" : " absent"));
    g_probe.handler.Reset();
}
