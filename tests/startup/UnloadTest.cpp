// The module unloaded with FreeLibrary while the process goes on: no
// interception may still lead into its code, the wrappers of the global table
// go, and it can be loaded again. The program then ends through ExitProcess,
// which the module had intercepted, so a jump left behind fails the run at
// its shutdown.
//
// The detach itself is also run in this program, on the start-up code linked
// in: at process end nothing is freed; at unload the table deletes every
// wrapper it holds exactly once, leaves the game's references to the real
// objects alone, and takes a late Unregister calmly.
#include "ddraw/WrapperTables.h"
#include "input/DirectInputWrappers.h"
#include "startup/Startup.h"
#include "startup/detour/Detour.h"
#include "tests/support/ModuleOf.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <ddraw.h>
#include <dinput.h>
#include <objbase.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kPrologue = 8;
typedef std::array<uint8_t, kPrologue> Prologue;

struct Intercepted {
    const char* library;
    const char* function;
};
// What start-up intercepts in the game's process.
const Intercepted kIntercepted[] = {
    {"kernel32.dll", "ExitProcess"},      {"user32.dll", "RegisterClassExA"},    {"user32.dll", "CreateWindowExA"},
    {"dinput.dll", "DirectInputCreateA"}, {"dinput.dll", "DirectInputCreateEx"}, {"ole32.dll", "CoCreateInstance"},
};

void* AddressOf(const Intercepted& i)
{
    return reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(i.library), i.function));
}

Prologue PrologueOf(const void* code)
{
    Prologue p{};
    std::memcpy(p.data(), code, kPrologue);
    return p;
}

std::vector<Prologue> Prologues()
{
    std::vector<Prologue> all;
    for (const Intercepted& i : kIntercepted)
        all.push_back(PrologueOf(AddressOf(i)));
    return all;
}

using testsupport::ImplementerOf;
using testsupport::OwnerOf;

std::string ExeFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.find_last_of('\\'));
}

typedef HRESULT(WINAPI* DirectDrawCreateFn)(GUID*, LPDIRECTDRAW*, IUnknown*);
typedef HRESULT(WINAPI* DirectInputCreateAFn)(HINSTANCE, DWORD, LPDIRECTINPUTA*, LPUNKNOWN);

DirectInputCreateAFn DirectInputCreate()
{
    return reinterpret_cast<DirectInputCreateAFn>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("dinput.dll"), "DirectInputCreateA")));
}

TEST(ModuleUnload, LeavesNoInterceptionAndLoadsAgain)
{
    ASSERT_NE(DirectInputCreate(), nullptr);
    struct Round {
        const char* what;
        bool releaseBeforeUnload; // the game let go of every wrapper itself
    };
    const Round rounds[] = {{"wrappers still held", false}, {"wrappers released first", true}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        const std::vector<Prologue> before = Prologues();
        HMODULE module = LoadLibraryA((ExeFolder() + "\\ddraw.dll").c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_NE(GetProcAddress(module, "RegisterScriptApi"), nullptr) << "the folder's ddraw.dll is the module";
        EXPECT_NE(before[0], PrologueOf(AddressOf(kIntercepted[0]))) << "ExitProcess is intercepted";

        // Objects of every kind: an emulated family, and pass-through
        // wrappers in the global table.
        auto create =
            reinterpret_cast<DirectDrawCreateFn>(reinterpret_cast<void*>(GetProcAddress(module, "DirectDrawCreate")));
        ASSERT_NE(create, nullptr);
        IDirectDraw* ddraw = nullptr;
        ASSERT_EQ(create(nullptr, &ddraw, nullptr), DD_OK);
        IDirectDraw4* ddraw4 = nullptr;
        ASSERT_EQ(ddraw->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&ddraw4)), S_OK);
        IDirectInputA* input = nullptr;
        ASSERT_EQ(DirectInputCreate()(GetModuleHandleA(nullptr), 0x0700, &input, nullptr), DI_OK);
        ASSERT_EQ(ImplementerOf(input), module) << "the game gets the module's wrapper";
        IDirectInputDeviceA* keyboard = nullptr;
        IDirectInputDeviceA* mouse = nullptr;
        ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
        ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
        EXPECT_EQ(ImplementerOf(keyboard), module);
        void* const wrapperTable = *reinterpret_cast<void**>(input);
        if (round.releaseBeforeUnload) {
            mouse->Release();
            keyboard->Release();
            input->Release();
            ddraw4->Release();
            ddraw->Release();
        }

        ASSERT_TRUE(FreeLibrary(module));
        EXPECT_EQ(OwnerOf(wrapperTable), nullptr) << "the module is gone";
        const std::vector<Prologue> after = Prologues();
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(before[i], after[i]) << kIntercepted[i].function << " is as it was before the module";

        // The platform's own object again, and it works.
        IDirectInputA* plain = nullptr;
        ASSERT_EQ(DirectInputCreate()(GetModuleHandleA(nullptr), 0x0700, &plain, nullptr), DI_OK);
        EXPECT_EQ(ImplementerOf(plain), GetModuleHandleA("dinput.dll"));
        IDirectInputDeviceA* device = nullptr;
        EXPECT_EQ(plain->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
        if (device)
            device->Release();
        plain->Release();
        // What the game still held of the module's is gone with it.
    }
}

// A wrapper that counts its deletion and, like every wrapper, leaves the
// table on its way.
class CountedWrapper : public AddressLookupTableObject {
public:
    explicit CountedWrapper(int* deletions) : deletions_(deletions) {}
    ~CountedWrapper() override
    {
        ++*deletions_;
        GlobalWrapperTable::Instance().Unregister(this);
    }

private:
    int* deletions_;
};

// The start-up code's own detach, run here: one way only, so both kinds of
// detach run in this one test, the process end first.
TEST(ModuleUnload, DetachFreesOnlyWhenTheLibraryAloneGoes)
{
    GlobalWrapperTable& table = GlobalWrapperTable::Instance();
    detour::DetourKit& kit = detour::DetourKit::Instance();
    ASSERT_EQ(kit.Count(), 0u);
    void* coCreate = AddressOf(kIntercepted[5]);
    const Prologue plain = PrologueOf(coCreate);
    startup::InstallComInterception();
    ASSERT_EQ(kit.Count(), 1u);
    ASSERT_NE(PrologueOf(coCreate), plain);

    int deletions[3] = {};
    char realObjects[3];
    for (int i = 0; i < 3; ++i)
        table.Register(&realObjects[i], new CountedWrapper(&deletions[i]));
    // One the game released before: gone once, and not again at the unload.
    delete table.Find(&realObjects[2]);
    ASSERT_EQ(table.Find(&realObjects[2]), nullptr);
    // One that is in no table, released late.
    int lateDeletions = 0;
    CountedWrapper* late = new CountedWrapper(&lateDeletions);

    // A real object's wrapper: the game's references stay the game's.
    auto createEx = reinterpret_cast<HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN)>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("dinput.dll"), "DirectInputCreateEx")));
    ASSERT_NE(createEx, nullptr);
    void* wrapped = nullptr;
    ASSERT_EQ(createEx(GetModuleHandleA(nullptr), 0x0700, IID_IDirectInput7A, &wrapped, nullptr), DI_OK);
    IUnknown* real = static_cast<IUnknown*>(wrapped);
    real->AddRef(); // a reference of the game's, beside the one the wrapper takes over
    WrapDirectInputInterface(IID_IDirectInput7A, &wrapped);
    ASSERT_NE(wrapped, static_cast<void*>(real));
    ASSERT_NE(table.Find(real), nullptr);

    struct Detach {
        const char* what;
        bool processEnding;
        int deletionsEach; // of each wrapper still registered
        size_t hooksLeft;
    };
    const Detach detaches[] = {{"process end", true, 0, 1}, {"library unload", false, 1, 0}};
    for (const Detach& d : detaches) {
        SCOPED_TRACE(d.what);
        startup::OnProcessDetach(d.processEnding);
        EXPECT_EQ(deletions[0], d.deletionsEach);
        EXPECT_EQ(deletions[1], d.deletionsEach);
        EXPECT_EQ(deletions[2], 1) << "released before: deleted once";
        EXPECT_EQ(table.IsUnloading(), !d.processEnding);
        EXPECT_EQ(table.Size(), d.processEnding ? 3u : 0u);
        EXPECT_EQ(table.Find(real) != nullptr, d.processEnding);
        EXPECT_EQ(kit.Count(), d.hooksLeft);
        EXPECT_EQ(PrologueOf(coCreate) == plain, d.hooksLeft == 0) << "CoCreateInstance";
    }

    delete late; // its Unregister after the teardown does nothing
    EXPECT_EQ(lateDeletions, 1);
    EXPECT_EQ(table.Size(), 0u);
    // The real object kept both references: the game's and the one the
    // deleted wrapper held for it.
    EXPECT_EQ(real->Release(), 1u);
    EXPECT_EQ(real->Release(), 0u);
}

} // namespace
