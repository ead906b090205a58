// The module's entry points that pass on to the system's ddraw.dll, called
// as other code in the game's process calls them: from the bin folder with
// the module in place of the system library. They must hand out working
// system objects, give what the system library gives for the same
// arguments, carry the platform's own video playback, and fail cleanly in
// the script compiler, where the module's start-up does not run.
#include "startup/ForwardedEntryPoints.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ModuleOf.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <ddraw.h>
#include <dshow.h>
#include <objbase.h>
#include <olectl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using startup::ForwardedEntry;

// Makes main run the child's work instead of the tests; the parent test passes it on the command
// line.
const char kSkippedStartUpChild[] = "--skipped-start-up-child";

// The result has no trailing backslash: C:\bin\tests.exe gives C:\bin, so callers add their own
// separator.
std::string ExeFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.find_last_of('\\'));
}

// The module: the ddraw.dll beside this program, as the game gets it.
HMODULE Module()
{
    // Loaded on the first call and kept until the process ends, so handles and addresses taken
    // from it stay valid across tests. SetUp verifies that the bare name found the module.
    static HMODULE module = LoadLibraryA("ddraw.dll");
    return module;
}

HMODULE SystemLibrary()
{
    // The full path is what selects the system's file. The bare name could return the library of
    // the same name that Module has already loaded.
    static HMODULE system = [] {
        wchar_t directory[MAX_PATH];
        GetSystemDirectoryW(directory, MAX_PATH);
        return LoadLibraryW((std::wstring(directory) + L"\\ddraw.dll").c_str());
    }();
    return system;
}

// Gives null when the name is not exported. Nothing checks the type asked for, so Fn must match
// the entry point's parameters and calling convention exactly.
template <class Fn>
Fn EntryOf(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using testsupport::ImplementerOf;
using testsupport::OwnerOf;

// The names a loaded library exports, read from its export directory.
std::set<std::string> ExportNames(HMODULE module)
{
    // Offsets in the headers are relative to the load address, so this works on a library mapped
    // by the loader, not on the raw bytes of a file. A library without an export directory gives
    // an empty set.
    std::set<std::string> names;
    auto* base = reinterpret_cast<const BYTE*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress)
        return names;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    // Only named exports are listed here; one exported by ordinal alone does not appear in the
    // set.
    auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
    return names;
}

// The system class STATIC saves registering a window class. The window is visible because the
// video test reads its client area from the screen. The caller destroys it.
HWND MakeWindow()
{
    HWND window = CreateWindowExA(0, "STATIC", "forwarded exports", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    return window;
}

class ForwardedExports : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running. The two handles must differ, or
    // every comparison with the system library would compare a library with itself.
    void SetUp() override
    {
        ASSERT_NE(Module(), nullptr);
        ASSERT_NE(SystemLibrary(), nullptr);
        ASSERT_NE(Module(), SystemLibrary());
        ASSERT_NE(GetProcAddress(Module(), "RegisterScriptApi"), nullptr) << "the bin folder's ddraw.dll is the module";
    }
};

// Entry points of the platform's library whose parameters are not known;
// nothing could be passed on for them without guessing the stack layout.
const std::set<std::string> kUnknownSignatures = {"GetNextMipMap", "InternalLock", "InternalUnlock"};

TEST_F(ForwardedExports, EveryEntryPointOfTheSystemLibraryIsExportedByTheModule)
{
    const std::set<std::string> ours = ExportNames(Module());
    const std::set<std::string> system = ExportNames(SystemLibrary());
    // Guards the loop below, which would pass without checking anything if the export directory
    // were read as empty.
    ASSERT_GE(system.size(), 20u);
    for (const std::string& name : system) {
        if (kUnknownSignatures.count(name))
            EXPECT_EQ(ours.count(name), 0u) << name;
        else
            EXPECT_EQ(ours.count(name), 1u) << name << " is the system library's but not the module's";
    }
    // The module's own code answers each, so calls without a target fail
    // here instead of in the loader.
    for (const char* name : startup::kForwardedEntryNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ours.count(name), 1u);
        EXPECT_EQ(OwnerOf(reinterpret_cast<void*>(GetProcAddress(Module(), name))), Module());
    }
    for (const char* own : {"DirectDrawCreate", "RegisterScriptApi"})
        EXPECT_EQ(ours.count(own), 1u) << own;
    // Together with the checks by name, the exact count catches an export that nobody listed. The
    // 2 are DirectDrawCreate and RegisterScriptApi.
    EXPECT_EQ(ours.size(), startup::kForwardedEntryCount + 2);
}

TEST_F(ForwardedExports, DirectDrawCreateExHandsOutTheSystemsDirectDraw7)
{
    auto create = EntryOf<decltype(&DirectDrawCreateEx)>(Module(), "DirectDrawCreateEx");
    auto systemCreate = EntryOf<decltype(&DirectDrawCreateEx)>(SystemLibrary(), "DirectDrawCreateEx");
    ASSERT_TRUE(create && systemCreate);

    // Results as the system library gives them, for other interfaces too.
    struct Case {
        const char* what;
        const IID* iid;
    } cases[] = {{"IDirectDraw7", &IID_IDirectDraw7},
                 {"IDirectDraw", &IID_IDirectDraw},
                 {"IDirectDraw4", &IID_IDirectDraw4},
                 {"IUnknown", &IID_IUnknown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A recognisable non-null start value makes it visible whether a failing call clears the
        // pointer or leaves it alone.
        void* ours = reinterpret_cast<void*>(0xdeadbeef);
        void* system = reinterpret_cast<void*>(0xdeadbeef);
        const HRESULT hr = create(nullptr, &ours, *c.iid, nullptr);
        const HRESULT systemHr = systemCreate(nullptr, &system, *c.iid, nullptr);
        EXPECT_EQ(hr, systemHr) << std::hex << hr;
        // The two calls create separate objects, so their addresses cannot be compared, only
        // whether both are null.
        EXPECT_EQ(ours == nullptr, system == nullptr);
        if (SUCCEEDED(hr)) {
            // Checks whose code implements the object, which shows that it was handed through and
            // not wrapped by the module.
            EXPECT_EQ(ImplementerOf(ours), SystemLibrary());
            static_cast<IUnknown*>(ours)->Release();
        }
        if (SUCCEEDED(systemHr))
            static_cast<IUnknown*>(system)->Release();
    }

    IDirectDraw7* dd = nullptr;
    ASSERT_EQ(create(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
    ASSERT_NE(dd, nullptr);
    EXPECT_EQ(ImplementerOf(dd), SystemLibrary());
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    // DirectDraw creates surfaces only after a cooperative level has been set, so this has to
    // precede CreateSurface.
    EXPECT_EQ(dd->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    DDCAPS driver = {}, emulation = {};
    // DirectDraw reads dwSize to learn which version of the structure the caller has, and rejects
    // one left at zero.
    driver.dwSize = emulation.dwSize = sizeof(DDCAPS);
    EXPECT_EQ(dd->GetCaps(&driver, &emulation), DD_OK);
    // Either the hardware or the emulation may report nothing on a given machine, so it is enough
    // that one of them has capabilities.
    EXPECT_NE(driver.dwCaps | emulation.dwCaps, 0u);

    // A surface of that object, found again from its device context.
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    // System memory keeps the surface independent of free video memory on the machine running the
    // test.
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = 32;
    desc.dwHeight = 16;
    IDirectDrawSurface7* surface = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &surface, nullptr), DD_OK);
    HDC dc = nullptr;
    // The lookup is by a context the surface has currently handed out, so the context is released
    // only after the search.
    ASSERT_EQ(surface->GetDC(&dc), DD_OK);
    auto fromDc = EntryOf<HRESULT(WINAPI*)(HDC, IDirectDrawSurface7**, HDC*)>(Module(), "GetSurfaceFromDC");
    auto systemFromDc =
        EntryOf<HRESULT(WINAPI*)(HDC, IDirectDrawSurface7**, HDC*)>(SystemLibrary(), "GetSurfaceFromDC");
    ASSERT_TRUE(fromDc && systemFromDc);
    IDirectDrawSurface7* found = nullptr;
    HDC driverDc = nullptr;
    EXPECT_EQ(fromDc(dc, &found, &driverDc), DD_OK);
    ASSERT_NE(found, nullptr);
    // The same surface, whichever of its interfaces the platform hands out.
    IDirectDrawSurface7* same = nullptr;
    // Both pointers are brought to the same interface before they are compared, since one object
    // can have different addresses for different interfaces.
    EXPECT_EQ(found->QueryInterface(IID_IDirectDrawSurface7, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, surface);
    if (same)
        same->Release();
    found->Release();
    surface->ReleaseDC(dc);
    // A device context of no surface: as the system library answers.
    HDC screen = GetDC(nullptr);
    // Both pointers start with the same value, so they also match afterwards if the failing calls
    // leave them untouched.
    found = reinterpret_cast<IDirectDrawSurface7*>(0xdeadbeef);
    IDirectDrawSurface7* systemFound = reinterpret_cast<IDirectDrawSurface7*>(0xdeadbeef);
    const HRESULT systemHr = systemFromDc(screen, &systemFound, &driverDc);
    EXPECT_TRUE(FAILED(systemHr));
    EXPECT_EQ(fromDc(screen, &found, &driverDc), systemHr);
    EXPECT_EQ(found, systemFound);
    ReleaseDC(nullptr, screen);
    // Counts of zero show that the forwarded calls left no extra reference behind. The surface
    // goes first, then the object that created it, then the window.
    EXPECT_EQ(surface->Release(), 0u);
    EXPECT_EQ(dd->Release(), 0u);
    DestroyWindow(window);
}

TEST_F(ForwardedExports, DirectDrawCreateClipperHandsOutTheSystemsClipper)
{
    auto create = EntryOf<decltype(&DirectDrawCreateClipper)>(Module(), "DirectDrawCreateClipper");
    auto systemCreate = EntryOf<decltype(&DirectDrawCreateClipper)>(SystemLibrary(), "DirectDrawCreateClipper");
    ASSERT_TRUE(create && systemCreate);
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(create(0, &clipper, nullptr), DD_OK);
    ASSERT_NE(clipper, nullptr);
    EXPECT_EQ(ImplementerOf(clipper), SystemLibrary());
    HWND window = MakeWindow();
    EXPECT_EQ(clipper->SetHWnd(0, window), DD_OK);
    HWND got = nullptr;
    EXPECT_EQ(clipper->GetHWnd(&got), DD_OK);
    EXPECT_EQ(got, window);
    DWORD size = 0;
    // Without a buffer GetClipList only reports the size it needs. More than the bare header means
    // the list contains at least some region data.
    EXPECT_EQ(clipper->GetClipList(nullptr, nullptr, &size), DD_OK);
    EXPECT_GT(size, sizeof(RGNDATAHEADER)) << "the window's region";
    EXPECT_EQ(clipper->Release(), 0u);
    DestroyWindow(window);

    // An outer object, refused by the system library, is refused alike.
    IUnknown* outer = reinterpret_cast<IUnknown*>(0x1);
    IDirectDrawClipper* ours = nullptr;
    IDirectDrawClipper* system = nullptr;
    const HRESULT systemHr = systemCreate(0, &system, outer);
    // The arguments match the system call above, so the expected error comes from the platform and
    // is not written down here.
    EXPECT_EQ(create(0, &ours, outer), systemHr);
    EXPECT_EQ(ours == nullptr, system == nullptr);
}

// One enumerated driver, as the callback saw it.
struct Driver {
    bool primary;
    std::string description, name;
    // Lets two lists of drivers be compared with ==, which also requires the same order.
    bool operator==(const Driver& o) const
    {
        return primary == o.primary && description == o.description && name == o.name;
    }
};

// Passed to the enumeration as its context pointer, so each run collects into an object of its
// own. A stopAfter of 1 ends the run at the first driver.
struct Enumeration {
    std::vector<Driver> drivers;
    bool contextPassed = true;
    size_t stopAfter = 0; // 0: all
};

// Keeps the low byte of each character, which is enough for comparing two lists shortened the same
// way. A null text gives an empty string.
template <class Char>
std::string Narrow(const Char* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// Shared by the four callbacks below. DirectDraw reports the primary driver with a null GUID. The
// driver is stored before the limit is tested, so with stopAfter 1 exactly one is recorded and the
// answer is to cancel.
template <class Char>
BOOL Seen(GUID* guid, const Char* description, const Char* name, void* context)
{
    auto* e = static_cast<Enumeration*>(context);
    e->drivers.push_back({guid == nullptr, Narrow(description), Narrow(name)});
    return e->stopAfter && e->drivers.size() >= e->stopAfter ? DDENUMRET_CANCEL : DDENUMRET_OK;
}

// One thin callback per signature, because the library calls it with the exact types and calling
// convention of its entry point.
BOOL WINAPI SeenA(GUID* g, LPSTR d, LPSTR n, LPVOID c)
{
    return Seen(g, d, n, c);
}
BOOL WINAPI SeenW(GUID* g, LPWSTR d, LPWSTR n, LPVOID c)
{
    return Seen(g, d, n, c);
}
// The Ex variants also deliver a monitor handle, which takes no part in the comparison.
BOOL WINAPI SeenExA(GUID* g, LPSTR d, LPSTR n, LPVOID c, HMONITOR)
{
    return Seen(g, d, n, c);
}
BOOL WINAPI SeenExW(GUID* g, LPWSTR d, LPWSTR n, LPVOID c, HMONITOR)
{
    return Seen(g, d, n, c);
}

// Calls one enumeration entry point of `module` and collects what it reports.
using Enumerate = HRESULT (*)(HMODULE, Enumeration*, DWORD flags);

TEST_F(ForwardedExports, EnumerationIsTheSystemLibrarys)
{
    const DWORD allDevices = DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES;
    struct Case {
        const char* name;
        DWORD flags;
        // The lambdas capture nothing, so they convert to this plain function pointer. Those for
        // the entry points without flags ignore the last argument.
        Enumerate call;
    } cases[] = {
        {"DirectDrawEnumerateA", 0,
         [](HMODULE m, Enumeration* e, DWORD) {
             return EntryOf<decltype(&DirectDrawEnumerateA)>(m, "DirectDrawEnumerateA")(SeenA, e);
         }},
        {"DirectDrawEnumerateW", 0,
         [](HMODULE m, Enumeration* e, DWORD) {
             return EntryOf<decltype(&DirectDrawEnumerateW)>(m, "DirectDrawEnumerateW")(SeenW, e);
         }},
        {"DirectDrawEnumerateExA", 0,
         [](HMODULE m, Enumeration* e, DWORD f) {
             return EntryOf<decltype(&DirectDrawEnumerateExA)>(m, "DirectDrawEnumerateExA")(SeenExA, e, f);
         }},
        {"DirectDrawEnumerateExA", allDevices,
         [](HMODULE m, Enumeration* e, DWORD f) {
             return EntryOf<decltype(&DirectDrawEnumerateExA)>(m, "DirectDrawEnumerateExA")(SeenExA, e, f);
         }},
        {"DirectDrawEnumerateExW", allDevices,
         [](HMODULE m, Enumeration* e, DWORD f) {
             return EntryOf<decltype(&DirectDrawEnumerateExW)>(m, "DirectDrawEnumerateExW")(SeenExW, e, f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        Enumeration ours, system;
        const HRESULT hr = c.call(Module(), &ours, c.flags);
        const HRESULT systemHr = c.call(SystemLibrary(), &system, c.flags);
        // Equal refusals are all that can be asked here, and the list checks below would fail on
        // an empty enumeration.
        if (systemHr == DDERR_UNSUPPORTED) {
            EXPECT_EQ(hr, systemHr) << "the platform has no wide enumeration";
            continue;
        }
        EXPECT_EQ(hr, DD_OK);
        EXPECT_EQ(systemHr, DD_OK);
        ASSERT_FALSE(ours.drivers.empty());
        EXPECT_TRUE(ours.drivers.front().primary) << "the primary driver first";
        EXPECT_FALSE(ours.drivers.front().description.empty());
        // Compares number, order and texts of the drivers, not just the result codes.
        EXPECT_TRUE(ours.drivers == system.drivers);

        // A callback that stops is obeyed.
        Enumeration first;
        first.stopAfter = 1;
        EXPECT_EQ(c.call(Module(), &first, c.flags), DD_OK);
        EXPECT_EQ(first.drivers.size(), 1u);
    }
    // Flags the system refuses are refused alike.
    Enumeration bad;
    // Row 2 is DirectDrawEnumerateExA. Both calls may add to the same collector because only their
    // results are compared.
    EXPECT_EQ(cases[2].call(Module(), &bad, 0x80000000), cases[2].call(SystemLibrary(), &bad, 0x80000000));
}

TEST_F(ForwardedExports, ClassObjectsAreTheSystemLibrarys)
{
    auto getClass = EntryOf<decltype(&DllGetClassObject)>(Module(), "DllGetClassObject");
    auto canUnload = EntryOf<decltype(&DllCanUnloadNow)>(Module(), "DllCanUnloadNow");
    auto systemCanUnload = EntryOf<decltype(&DllCanUnloadNow)>(SystemLibrary(), "DllCanUnloadNow");
    ASSERT_TRUE(getClass && canUnload && systemCanUnload);

    IClassFactory* factory = nullptr;
    // The factory comes straight from the entry point, without COM's registry lookup, so it is
    // certain which library was asked.
    ASSERT_EQ(getClass(CLSID_DirectDraw7, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(ImplementerOf(factory), SystemLibrary());
    IDirectDraw7* dd = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDirectDraw7, reinterpret_cast<void**>(&dd)), S_OK);
    EXPECT_EQ(ImplementerOf(dd), SystemLibrary());
    // An object made through a class factory is not yet bound to a driver; DirectDraw requires
    // Initialize before other calls such as GetCaps.
    EXPECT_EQ(dd->Initialize(nullptr), DD_OK);
    DDCAPS caps = {};
    caps.dwSize = sizeof(caps);
    EXPECT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    // Asked once with objects alive and again after their release, so an answer that ignores live
    // objects would differ in one of the two places.
    EXPECT_EQ(canUnload(), systemCanUnload());
    dd->Release();
    factory->Release();
    EXPECT_EQ(canUnload(), systemCanUnload());

    const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    auto systemGetClass = EntryOf<decltype(&DllGetClassObject)>(SystemLibrary(), "DllGetClassObject");
    // Both outputs start from the same value, so the final comparison shows whether the pointer is
    // treated alike on failure.
    void* out = reinterpret_cast<void*>(0xdeadbeef);
    void* systemOut = out;
    EXPECT_EQ(getClass(unknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(systemGetClass(unknown, IID_IClassFactory, &systemOut), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, systemOut);
}

TEST_F(ForwardedExports, DirectDrawCreateStaysTheModulesOwn)
{
    auto create = EntryOf<decltype(&DirectDrawCreate)>(Module(), "DirectDrawCreate");
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(create(nullptr, &dd, nullptr), DD_OK);
    ASSERT_NE(dd, nullptr);
    // The opposite of the other creation tests: this object has to be implemented by the module
    // itself.
    EXPECT_EQ(ImplementerOf(dd), Module());
    dd->Release();
}

// --- The platform's own video playback, with the module loaded.

struct Colour {
    int r, g, b;
};

// The clip the build makes: four bars of 40x120 pixels, left to right.
const Colour kBars[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
// Four bars of 40 pixels make up the 160; the probe positions in BarMismatches depend on that.
const int kClipWidth = 160, kClipHeight = 120;

// Releases its pointer on leaving the scope. Out does not release a pointer already held, so it is
// meant for an empty holder. Holders in one scope are released in reverse order of declaration.
template <class T>
struct Com {
    T* p = nullptr;
    ~Com()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

// A captured frame: a header and 32-bit pixels, top-down.
struct Frame {
    std::vector<BYTE> bytes;
    // Valid only once bytes contains at least a complete header; a default-constructed Frame has
    // none.
    const BITMAPINFOHEADER& Header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data()); }
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and are stored in
    // 12. A positive height means the bottom row is stored first, so y is mirrored. Pixels are
    // stored as blue, green, red, hence the reversed indices.
    Colour At(int x, int y) const
    {
        const BITMAPINFOHEADER& h = Header();
        const int bytesPerPixel = h.biBitCount / 8;
        const int stride = (h.biWidth * bytesPerPixel + 3) & ~3;
        const int row = h.biHeight > 0 ? h.biHeight - 1 - y : y;
        const BYTE* p = bytes.data() + h.biSize + row * stride + x * bytesPerPixel;
        return {p[2], p[1], p[0]};
    }
    // A bitmap file is this frame behind a file header. The pixels start after both headers, at 14
    // + 40 = 54 bytes. If the file cannot be opened nothing is written and no error is given,
    // since the picture is only an aid for looking at a result.
    void Save(const std::string& path) const
    {
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(file) + Header().biSize;
        file.bfSize = static_cast<DWORD>(sizeof(file) + bytes.size());
        if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(&file, sizeof(file), 1, out);
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
};

// The renderer's window belongs to this thread: its messages are ours to
// dispatch while we wait.
void PumpMessages(DWORD milliseconds)
{
    // The loop tests its condition last, so even a wait of 0 empties the queue once. The unsigned
    // difference stays right when the tick counter wraps around.
    const DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Sleeps until a message arrives or 10 ms pass, so the wait does not occupy the processor
        // yet checks the time regularly.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < milliseconds);
}

// What the screen shows in the client area of `window`, from its corner.
Frame CaptureScreen(HWND window, int width, int height)
{
    Frame frame;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    // A negative height asks for rows from top to bottom, which lets At use y unchanged.
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    // The copy is made from the screen's context, so the window's client corner has to be
    // converted to screen coordinates. Anything covering the window would be captured too.
    POINT corner = {0, 0};
    ClientToScreen(window, &corner);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // CreateDIBSection points this at memory owned by the bitmap. It ends with DeleteObject, so
    // the pixels are copied out before.
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, width, height, screen, corner.x, corner.y, SRCCOPY);
    // GDI may batch drawing calls; without the flush the pixels could be read before the copy has
    // reached memory.
    GdiFlush();
    const BYTE* first = static_cast<const BYTE*>(bits);
    frame.bytes.assign(reinterpret_cast<const BYTE*>(&header), reinterpret_cast<const BYTE*>(&header + 1));
    // Rows of 32-bit pixels need no padding, so the size is exact: 160 x 120 x 4 = 76800 bytes.
    frame.bytes.insert(frame.bytes.end(), first, first + width * height * 4);
    // A bitmap cannot be deleted properly while it is selected into a context, so the old one is
    // put back first.
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return frame;
}

// Probes the middle and both ends of each bar; counts those off by more
// than the codec's loss, describing them in `report`.
int BarMismatches(const Frame& frame, std::string* report)
{
    // Allowed difference per colour channel. The bars differ from each other by 255 in at least
    // one channel, so the allowance cannot confuse two of them.
    const int tolerance = 40;
    int mismatches = 0;
    for (int bar = 0; bar < 4; ++bar) {
        for (int y : {10, kClipHeight / 2, kClipHeight - 10}) {
            // Bar 2 covers columns 80 to 119 and is probed at 100. Staying off the edges avoids
            // colours blended between neighbours.
            const Colour got = frame.At(bar * 40 + 20, y);
            const Colour& want = kBars[bar];
            if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                std::abs(got.b - want.b) <= tolerance)
                continue;
            // With four bars and three rows the result lies between 0 and 12. A null report only
            // counts.
            ++mismatches;
            if (report)
                *report += "bar " + std::to_string(bar) + " row " + std::to_string(y) + ": " + std::to_string(got.r) +
                    "," + std::to_string(got.g) + "," + std::to_string(got.b) + "\n";
        }
    }
    return mismatches;
}

TEST_F(ForwardedExports, ThePlatformsVideoPathPlaysAClipToItsEnd)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        const std::string clip = ExeFolder() + "\\test_media\\colour_bars.avi";
        ASSERT_NE(GetFileAttributesA(clip.c_str()), INVALID_FILE_ATTRIBUTES) << clip;
        Com<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.Out()),
                  S_OK);
        const std::wstring path(clip.begin(), clip.end());
        ASSERT_EQ(graph->RenderFile(path.c_str(), nullptr), S_OK);
        std::printf("graph:");
        Com<IEnumFilters> filters;
        ASSERT_EQ(graph->EnumFilters(&filters.p), S_OK);
        for (IBaseFilter* filter = nullptr; filters->Next(1, &filter, nullptr) == S_OK; filter->Release()) {
            FILTER_INFO info = {};
            filter->QueryFilterInfo(&info);
            std::printf(" [%ls]", info.achName);
            if (info.pGraph)
                info.pGraph->Release();
        }
        std::printf("\n");
        Com<IMediaControl> control;
        Com<IMediaEvent> events;
        Com<IBasicVideo> video;
        ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.Out()), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.Out()), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IBasicVideo, video.Out()), S_OK);
        LONG width = 0, height = 0;
        EXPECT_EQ(video->GetVideoSize(&width, &height), S_OK);
        EXPECT_EQ(width, kClipWidth);
        EXPECT_EQ(height, kClipHeight);

        // The renderer's window inside one of ours, where the screen is read.
        Com<IVideoWindow> window;
        ASSERT_EQ(graph->QueryInterface(IID_IVideoWindow, window.Out()), S_OK);
        HWND owner = MakeWindow();
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
        EXPECT_EQ(window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS), S_OK);
        EXPECT_EQ(window->SetWindowPosition(0, 0, kClipWidth, kClipHeight), S_OK);

        // The clip plays: its bars reach the screen, and it ends.
        const DWORD start = GetTickCount();
        // S_FALSE: the graph is still on its way to running.
        const HRESULT run = control->Run();
        ASSERT_TRUE(run == S_OK || run == S_FALSE) << std::hex << run;
        Frame frame;
        int mismatches = -1;
        for (int attempt = 0; attempt < 100 && mismatches != 0; ++attempt) {
            PumpMessages(50);
            frame = CaptureScreen(owner, kClipWidth, kClipHeight);
            mismatches = BarMismatches(frame, nullptr);
        }
        const DWORD shownAfter = GetTickCount() - start;
        std::string report;
        BarMismatches(frame, &report);
        EXPECT_EQ(mismatches, 0) << report;
        frame.Save(ExeFolder() + "\\test_media\\colour_bars_captured.bmp");

        std::vector<LONG> seen;
        while (GetTickCount() - start < testsupport::BedMs(15000) &&
               std::find(seen.begin(), seen.end(), EC_COMPLETE) == seen.end()) {
            PumpMessages(20);
            LONG code = 0;
            LONG_PTR a = 0, b = 0;
            while (events->GetEvent(&code, &a, &b, 0) == S_OK) {
                seen.push_back(code);
                events->FreeEventParams(code, a, b);
            }
        }
        const DWORD endedAfter = GetTickCount() - start;
        std::printf("video: bars on screen after %lu ms, EC_COMPLETE after %lu ms (clip 2000 ms)\n",
                    static_cast<unsigned long>(shownAfter), static_cast<unsigned long>(endedAfter));
        EXPECT_NE(std::find(seen.begin(), seen.end(), EC_COMPLETE), seen.end());
        for (LONG abort : {EC_ERRORABORT, EC_USERABORT, EC_STREAM_ERROR_STOPPED})
            EXPECT_EQ(std::find(seen.begin(), seen.end(), abort), seen.end()) << abort;
        EXPECT_GE(endedAfter, 1500u) << "played at its own pace";
        control->Stop();
        window->put_Visible(OAFALSE);
        window->put_Owner(0);
        DestroyWindow(owner);
    }
    CoUninitialize();
}

// --- A process in which the module's start-up was skipped.

// What one entry point gave in the child: its result, and whether its
// pointer out-parameter (poisoned first) came back null.
struct Outcome {
    // Wide enough for every result in the table, whether an error code, a number or a pointer.
    ULONG_PTR result;
    bool outCleared;
};

// Stored before a call so that a pointer the entry point cleared can be told from one it left
// alone.
void* const kPoison = reinterpret_cast<void*>(0xdeadbeef);

// Only the branch for the given type is compiled; pointers and integers need different casts, and
// neither cast is valid for both.
template <class T>
ULONG_PTR AsValue(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<ULONG_PTR>(value);
    else
        return static_cast<ULONG_PTR>(value);
}

// The poison goes in first. The entry point sees the pointer only if args contains out as well, so
// callers name it twice. outCleared is true only for null, not for any other change.
template <class Fn, class... Args>
Outcome CallWithOut(FARPROC address, void** out, Args... args)
{
    *out = kPoison;
    const ULONG_PTR result = AsValue(reinterpret_cast<Fn>(reinterpret_cast<void*>(address))(args...));
    return {result, *out == nullptr};
}

// For entry points without a pointer to clear; outCleared is fixed at false, which their rows in
// the table expect.
template <class Fn, class... Args>
Outcome Call(FARPROC address, Args... args)
{
    return {AsValue(reinterpret_cast<Fn>(reinterpret_cast<void*>(address))(args...)), false};
}

// The function type is deduced from the arguments, so each must be passed with its exact parameter
// type. In a 32-bit process a wrong size would unbalance the stack, because the callee removes the
// arguments.
template <class... Args>
Outcome CallVoid(FARPROC address, Args... args)
{
    reinterpret_cast<void(WINAPI*)(Args...)>(reinterpret_cast<void*>(address))(args...);
    return {0, false};
}

// Shared by the four counting callbacks. It must stay 0, since without a target there is nothing
// to enumerate.
int g_enumerated = 0;
// Counts and asks to go on, so a library that did enumerate would be counted for every driver.
BOOL WINAPI CountA(GUID*, LPSTR, LPSTR, LPVOID)
{
    return ++g_enumerated, DDENUMRET_OK;
}
BOOL WINAPI CountW(GUID*, LPWSTR, LPWSTR, LPVOID)
{
    return ++g_enumerated, DDENUMRET_OK;
}
BOOL WINAPI CountExA(GUID*, LPSTR, LPSTR, LPVOID, HMONITOR)
{
    return ++g_enumerated, DDENUMRET_OK;
}
BOOL WINAPI CountExW(GUID*, LPWSTR, LPWSTR, LPVOID, HMONITOR)
{
    return ++g_enumerated, DDENUMRET_OK;
}

// One passed-on entry point called with plausible arguments, and what it
// must give when it has no target.
struct FailureCase {
    ForwardedEntry entry;
    // The lambdas in the table capture nothing and so fit this pointer type. The slot is passed to
    // all of them, even to those that ignore it.
    Outcome (*call)(FARPROC, void** out);
    ULONG_PTR result;
    // False also covers entry points that do have an out-parameter but leave it as it was.
    bool clearsOut;
};

using H = HRESULT;
using P = LPVOID;
// Converted just as AsValue converts a returned HRESULT. In a 64-bit process both are
// sign-extended, so the negative code still compares equal.
const ULONG_PTR kGeneric = static_cast<ULONG_PTR>(DDERR_GENERIC);

// Literals are written 0ul because DWORD is an unsigned long and Call deduces its argument types.
// In the enumeration rows the slot only serves as the callback's context.
const FailureCase kFailureCases[] = {
    {ForwardedEntry::AcquireDDThreadLock, [](FARPROC f, void**) { return CallVoid(f); }, 0, false},
    {ForwardedEntry::ReleaseDDThreadLock, [](FARPROC f, void**) { return CallVoid(f); }, 0, false},
    {ForwardedEntry::DDInternalLock, [](FARPROC f, void**) { return Call<DWORD(WINAPI*)(DWORD, DWORD)>(f, 0ul, 0ul); },
     0, false},
    {ForwardedEntry::DDInternalUnlock, [](FARPROC f, void**) { return Call<DWORD(WINAPI*)(DWORD)>(f, 0ul); }, 0, false},
    {ForwardedEntry::D3DParseUnknownCommand,
     [](FARPROC f, void** o) { return CallWithOut<H(WINAPI*)(P, P*)>(f, o, P(nullptr), o); }, kGeneric, false},
    {ForwardedEntry::DirectDrawEnumerateA,
     [](FARPROC f, void** o) { return Call<decltype(&DirectDrawEnumerateA)>(f, CountA, P(o)); }, kGeneric, false},
    {ForwardedEntry::DirectDrawEnumerateW,
     [](FARPROC f, void** o) { return Call<decltype(&DirectDrawEnumerateW)>(f, CountW, P(o)); }, kGeneric, false},
    {ForwardedEntry::DirectDrawEnumerateExA,
     [](FARPROC f, void** o) { return Call<decltype(&DirectDrawEnumerateExA)>(f, CountExA, P(o), 0ul); }, kGeneric,
     false},
    {ForwardedEntry::DirectDrawEnumerateExW,
     [](FARPROC f, void** o) { return Call<decltype(&DirectDrawEnumerateExW)>(f, CountExW, P(o), 0ul); }, kGeneric,
     false},
    {ForwardedEntry::DirectDrawCreateEx,
     [](FARPROC f, void** o) {
         // The interface identifier is a reference in the declaration. References are passed as
         // addresses, so a pointer type fits the call and can go through the template.
         return CallWithOut<H(WINAPI*)(GUID*, P*, const IID*, IUnknown*)>(
             f, o, static_cast<GUID*>(nullptr), o, &IID_IDirectDraw7, static_cast<IUnknown*>(nullptr));
     },
     kGeneric, true},
    {ForwardedEntry::DirectDrawCreateClipper,
     [](FARPROC f, void** o) {
         return CallWithOut<H(WINAPI*)(DWORD, P*, IUnknown*)>(f, o, 0ul, o, static_cast<IUnknown*>(nullptr));
     },
     kGeneric, true},
    {ForwardedEntry::GetSurfaceFromDC,
     [](FARPROC f, void** o) {
         return CallWithOut<H(WINAPI*)(HDC, P*, HDC*)>(f, o, HDC(nullptr), o, static_cast<HDC*>(nullptr));
     },
     kGeneric, true},
    {ForwardedEntry::DllGetClassObject,
     [](FARPROC f, void** o) {
         // Both identifiers are references in the declaration and are passed here as their
         // addresses.
         return CallWithOut<H(WINAPI*)(const CLSID*, const IID*, P*)>(f, o, &CLSID_DirectDraw7, &IID_IClassFactory, o);
     },
     static_cast<ULONG_PTR>(CLASS_E_CLASSNOTAVAILABLE), true},
    {ForwardedEntry::DllCanUnloadNow, [](FARPROC f, void**) { return Call<H(WINAPI*)()>(f); },
     static_cast<ULONG_PTR>(S_FALSE), false},
    {ForwardedEntry::DllRegisterServer, [](FARPROC f, void**) { return Call<H(WINAPI*)()>(f); },
     static_cast<ULONG_PTR>(SELFREG_E_CLASS), false},
    {ForwardedEntry::DllUnregisterServer, [](FARPROC f, void**) { return Call<H(WINAPI*)()>(f); },
     static_cast<ULONG_PTR>(SELFREG_E_CLASS), false},
    {ForwardedEntry::DDGetAttachedSurfaceLcl,
     [](FARPROC f, void** o) { return CallWithOut<H(WINAPI*)(P, P, P*)>(f, o, P(nullptr), P(nullptr), o); }, kGeneric,
     false},
    {ForwardedEntry::GetDDSurfaceLocal,
     [](FARPROC f, void** o) { return CallWithOut<H(WINAPI*)(P, P, P*)>(f, o, P(nullptr), P(nullptr), o); }, kGeneric,
     false},
    {ForwardedEntry::DSoundHelp,
     [](FARPROC f, void**) { return Call<H(WINAPI*)(HWND, DWORD, DWORD)>(f, HWND(nullptr), 0ul, 0ul); }, kGeneric,
     false},
    {ForwardedEntry::GetOLEThunkData, [](FARPROC f, void**) { return Call<ULONG_PTR(WINAPI*)(DWORD)>(f, 1ul); }, 0,
     false},
    {ForwardedEntry::RegisterSpecialCase,
     [](FARPROC f, void**) { return Call<H(WINAPI*)(DWORD, DWORD, DWORD, DWORD)>(f, 0ul, 0ul, 0ul, 0ul); }, kGeneric,
     false},
    {ForwardedEntry::CompleteCreateSysmemSurface, [](FARPROC f, void**) { return Call<H(WINAPI*)(P)>(f, P(nullptr)); },
     kGeneric, false},
    {ForwardedEntry::SetAppCompatData, [](FARPROC f, void**) { return Call<H(WINAPI*)(DWORD, DWORD)>(f, 0ul, 0ul); },
     kGeneric, false},
    {ForwardedEntry::LateAllocateSurfaceMem,
     [](FARPROC f, void**) { return Call<H(WINAPI*)(P, DWORD, DWORD, DWORD)>(f, P(nullptr), 0ul, 0ul, 0ul); }, kGeneric,
     false},
    {ForwardedEntry::DDHAL32_VidMemAlloc,
     [](FARPROC f, void**) { return Call<ULONG_PTR(WINAPI*)(P, int, DWORD, DWORD)>(f, P(nullptr), 0, 16ul, 16ul); }, 0,
     false},
    {ForwardedEntry::DDHAL32_VidMemFree, [](FARPROC f, void**) { return CallVoid(f, P(nullptr), 0, ULONG_PTR(0)); }, 0,
     false},
    {ForwardedEntry::VidMemInit,
     [](FARPROC f, void**) {
         return Call<P(WINAPI*)(DWORD, ULONG_PTR, ULONG_PTR, DWORD, DWORD)>(f, 0ul, ULONG_PTR(0x1000),
                                                                            ULONG_PTR(0x2000), 0ul, 0ul);
     },
     0, false},
    {ForwardedEntry::VidMemFini, [](FARPROC f, void**) { return CallVoid(f, P(nullptr)); }, 0, false},
    {ForwardedEntry::VidMemAlloc,
     [](FARPROC f, void**) { return Call<ULONG_PTR(WINAPI*)(P, DWORD, DWORD)>(f, P(nullptr), 16ul, 16ul); }, 0, false},
    {ForwardedEntry::VidMemFree, [](FARPROC f, void**) { return CallVoid(f, P(nullptr), ULONG_PTR(0)); }, 0, false},
    {ForwardedEntry::VidMemAmountFree, [](FARPROC f, void**) { return Call<DWORD(WINAPI*)(P)>(f, P(nullptr)); }, 0,
     false},
    {ForwardedEntry::VidMemLargestFree, [](FARPROC f, void**) { return Call<DWORD(WINAPI*)(P)>(f, P(nullptr)); }, 0,
     false},
    {ForwardedEntry::HeapVidMemAllocAligned,
     [](FARPROC f, void**) {
         LONG pitch = 0;
         // The pitch pointer is a real variable, so an entry point that writes through it has
         // somewhere to write.
         return Call<ULONG_PTR(WINAPI*)(P, DWORD, DWORD, P, LONG*)>(f, P(nullptr), 16ul, 16ul, P(nullptr), &pitch);
     },
     0, false},
};
// An entry point added to the list stops the build until a row for it is added here.
static_assert(sizeof(kFailureCases) / sizeof(kFailureCases[0]) == startup::kForwardedEntryCount,
              "a case per passed-on entry point");

// Parent and child compare results through this text, so its format is shared by both.
// DllCanUnloadNow failing gives result 0x00000001 and out "-". The trailing newline makes a search
// match the complete line.
std::string Describe(ForwardedEntry entry, const Outcome& o)
{
    char line[160];
    std::snprintf(line, sizeof(line), "entry %s result 0x%08lx out %s\n", startup::ForwardedEntryName(entry),
                  static_cast<unsigned long>(o.result), o.outCleared ? "cleared" : "-");
    return line;
}

// Goes through the same formatter as the real outcome, so equal text means equal name, result and
// pointer state.
std::string Expected(const FailureCase& c)
{
    return Describe(c.entry, {c.result, c.clearsOut});
}

// Calls every passed-on entry point, printing one line each as Describe
// writes it.
int RunSkippedStartUpChild()
{
    HMODULE module = LoadLibraryA("ddraw.dll");
    // RegisterScriptApi tells the module from the system library, which the loader would give if
    // the copy were absent. Exit code 2 sets this apart from a completed run.
    if (!module || !GetProcAddress(module, "RegisterScriptApi")) {
        std::printf("skipped: the module is not beside the program\n");
        return 2;
    }
    // One slot serves all rows, because CallWithOut poisons it again before each call that uses
    // it.
    void* out = nullptr;
    for (const FailureCase& c : kFailureCases) {
        const char* name = startup::ForwardedEntryName(c.entry);
        // A missing entry point does not end the run; its line matches no expected one, so the
        // parent reports it along with the others.
        if (const FARPROC address = GetProcAddress(module, name))
            std::printf("%s", Describe(c.entry, c.call(address, &out)).c_str());
        else
            std::printf("entry %s missing\n", name);
    }
    std::printf("skipped enumerated %d\n", g_enumerated);
    // Printed last, so a crash in any entry point shows as the absence of this line.
    std::printf("skipped done\n");
    std::fflush(stdout);
    return 0;
}

// Where the platform's library lacks an entry point, the module's answers
// with its failure even though start-up ran.
TEST_F(ForwardedExports, EntryPointsTheSystemLibraryLacksReportTheirFailure)
{
    const std::set<std::string> system = ExportNames(SystemLibrary());
    int lacking = 0;
    void* out = nullptr;
    // The counter is global, so it starts from zero here whatever ran earlier in this process.
    g_enumerated = 0;
    for (const FailureCase& c : kFailureCases) {
        const char* name = startup::ForwardedEntryName(c.entry);
        // Entry points that the system does have would really be carried out with these arguments,
        // so they are left out.
        if (system.count(name))
            continue;
        ++lacking;
        EXPECT_EQ(Describe(c.entry, c.call(GetProcAddress(Module(), name), &out)), Expected(c));
    }
    // How many are lacking depends on the platform. None is acceptable too, and the number shows
    // how much this test covered.
    std::printf("entry points the system library lacks: %d\n", lacking);
    EXPECT_EQ(g_enumerated, 0);
}

struct ChildRun {
    // Differs from the 0 of a successful run, so a child that could not be started is not taken
    // for one.
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

// Runs `program` with `args` in `folder` for up to a minute, collecting what
// it prints.
ChildRun RunChild(const std::string& folder, const std::string& program, const std::string& args)
{
    ChildRun run;
    testsupport::ChildProcess child;
    // A failed start returns the defaults, an exit code that is not 0 and no output, which the
    // caller's checks then report.
    if (!child.Start(folder, program, args))
        return run;
    child.Wait(60000);
    run.exitCode = child.Finish();
    // Text-mode output: lines end in CR LF.
    for (char c : child.Output())
        if (c != '\r')
            run.output += c;
    return run;
}

// The calls are made in a separate process because this one may already have a module whose
// start-up ran.
TEST(SkippedStartUp, EveryPassedOnEntryPointReportsItsFailure)
{
    // The script compiler is this program under its name, in a folder of its
    // own with the module beside it.
    const std::string bin = ExeFolder();
    const std::string folder = bin + "\\forwarded_skipped";
    // The result is ignored: the folder may be left from an earlier run, and the copies below fail
    // if it is really missing.
    CreateDirectoryA(folder.c_str(), nullptr);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // FALSE lets the copy replace an older file, so the child is the program just built.
    ASSERT_TRUE(CopyFileA(self, (folder + "\\ScriptCompiler.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((bin + "\\ddraw.dll").c_str(), (folder + "\\ddraw.dll").c_str(), FALSE));
    const ChildRun run = RunChild(folder, "ScriptCompiler.exe", kSkippedStartUpChild);
    // Cleaned up before the checks, so a failed assertion leaves no files behind. The files go
    // first because only an empty folder can be removed.
    DeleteFileA((folder + "\\ScriptCompiler.exe").c_str());
    DeleteFileA((folder + "\\ddraw.dll").c_str());
    RemoveDirectoryA(folder.c_str());

    EXPECT_EQ(run.exitCode, 0u) << run.output;
    // Checked before the single lines, so a child that crashed gives one failure with its output
    // instead of one per entry point.
    ASSERT_NE(run.output.find("skipped done\n"), std::string::npos) << run.output;
    // Looks for each complete line anywhere in the output, so the order in which the child prints
    // does not matter.
    for (const FailureCase& c : kFailureCases)
        EXPECT_NE(run.output.find(Expected(c)), std::string::npos) << "expected: " << Expected(c) << run.output;
    EXPECT_NE(run.output.find("skipped enumerated 0\n"), std::string::npos) << "no callback without a target";
}

} // namespace

int main(int argc, char** argv)
{
    // Tested before the framework sees the arguments, so the child prints only its own lines and
    // runs no tests. Its return value becomes the exit code the parent checks.
    if (argc > 1 && std::strcmp(argv[1], kSkippedStartUpChild) == 0)
        return RunSkippedStartUpChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
