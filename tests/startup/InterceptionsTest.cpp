// The DirectInput interceptions installed in this process, in front of
// counting detours of our own on the system functions: what the game's
// creation calls reach and what they hand back.
#include "startup/Startup.h"
#include "startup/detour/Detour.h"
#include "tests/support/ModuleOf.h"

#include <gtest/gtest.h>

#include <dinput.h>

namespace {

// These signatures must match the exports exactly, calling convention included, since both the
// looked-up addresses and the trampolines are called through them.
typedef HRESULT(WINAPI* DirectInputCreateAFn)(HINSTANCE, DWORD, LPDIRECTINPUTA*, LPUNKNOWN);
typedef HRESULT(WINAPI* DirectInputCreateExFn)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);

// Both counters look up their trampoline here on each call, so the kit has to stay alive for as
// long as its detours are enabled.
detour::DetourKit* g_counters = nullptr;
int g_systemCreateA = 0, g_systemCreateEx = 0;

// Counts the call, then continues through the trampoline kept for this detour. Calling the export
// by its address would enter the detours again instead of the system's code.
HRESULT WINAPI CountCreateA(HINSTANCE i, DWORD v, LPDIRECTINPUTA* out, LPUNKNOWN outer)
{
    ++g_systemCreateA;
    return reinterpret_cast<DirectInputCreateAFn>(g_counters->TrampolineFor(reinterpret_cast<void*>(CountCreateA)))(
        i, v, out, outer);
}

HRESULT WINAPI CountCreateEx(HINSTANCE i, DWORD v, REFIID iid, LPVOID* out, LPUNKNOWN outer)
{
    ++g_systemCreateEx;
    return reinterpret_cast<DirectInputCreateExFn>(g_counters->TrampolineFor(reinterpret_cast<void*>(CountCreateEx)))(
        i, v, iid, out, outer);
}

using testsupport::IsOurWrapper;

// A call to an export passes the interception first, then the counter, then the system function. A
// count therefore says how many calls the interception let through, not how many the caller made.
class DirectInputInterceptions : public ::testing::Test {
protected:
    // Runs once for the suite, and the detours then stay in place for each test. The counters must
    // be enabled before the interceptions are installed; the other way round they would also count
    // calls that the interception answers itself.
    static void SetUpTestSuite()
    {
        // The library must be loaded before its exports can be detoured, and the reference is kept
        // so that SetUp finds the module by name.
        HMODULE dinput = LoadLibraryA("dinput.dll");
        g_counters = new detour::DetourKit;
        void* a = nullptr;
        void* ex = nullptr;
        g_counters->CreateApi(dinput, "DirectInputCreateA", reinterpret_cast<void*>(CountCreateA), nullptr, &a);
        g_counters->CreateApi(dinput, "DirectInputCreateEx", reinterpret_cast<void*>(CountCreateEx), nullptr, &ex);
        g_counters->EnableGroup({a, ex});
        // The interceptions go in front of the counters.
        startup::InstallDirectInputInterceptions();
    }
    void SetUp() override
    {
        // The results of CreateApi are not looked at during suite set-up, so a counter missing
        // from the kit shows up here, before a count of zero could be mistaken for a pass.
        ASSERT_EQ(g_counters->Count(), 2u);
        HMODULE dinput = GetModuleHandleA("dinput.dll");
        create_ = reinterpret_cast<DirectInputCreateAFn>(
            reinterpret_cast<void*>(GetProcAddress(dinput, "DirectInputCreateA")));
        createEx_ = reinterpret_cast<DirectInputCreateExFn>(
            reinterpret_cast<void*>(GetProcAddress(dinput, "DirectInputCreateEx")));
        ASSERT_TRUE(create_ && createEx_);
        // The counts are globals shared by the tests, so they restart from zero to keep the
        // expected numbers independent of test order.
        g_systemCreateA = g_systemCreateEx = 0;
    }
    DirectInputCreateAFn create_ = nullptr;
    DirectInputCreateExFn createEx_ = nullptr;
};

TEST_F(DirectInputInterceptions, CreateExNeverReachesTheSystemFunction)
{
    IDirectInput7A* input = nullptr;
    ASSERT_EQ(
        createEx_(GetModuleHandleA(nullptr), 0x0700, IID_IDirectInput7A, reinterpret_cast<void**>(&input), nullptr),
        DI_OK);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(g_systemCreateEx, 0) << "served by DirectInput 8";
    EXPECT_TRUE(IsOurWrapper(input));
    // Asking for the interface already held must give the same pointer, not a second wrapper. It
    // still adds a reference, hence the separate Release for again and input below.
    IDirectInput7A* again = nullptr;
    ASSERT_EQ(input->QueryInterface(IID_IDirectInput7A, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, input);
    IDirectInputDevice7A* keyboard = nullptr;
    ASSERT_EQ(
        input->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&keyboard), nullptr),
        DI_OK);
    EXPECT_TRUE(IsOurWrapper(keyboard));
    keyboard->Release();
    again->Release();
    input->Release();
}

TEST_F(DirectInputInterceptions, CreateACallsTheSystemAndWrapsTheResult)
{
    IDirectInputA* input = nullptr;
    ASSERT_EQ(create_(GetModuleHandleA(nullptr), 0x0700, &input, nullptr), DI_OK);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(g_systemCreateA, 1);
    EXPECT_TRUE(IsOurWrapper(input));
    // Moving to the newer interface must yield a wrapper too, or devices created through it would
    // bypass ours.
    IDirectInput7A* seven = nullptr;
    ASSERT_EQ(input->QueryInterface(IID_IDirectInput7A, reinterpret_cast<void**>(&seven)), S_OK);
    EXPECT_TRUE(IsOurWrapper(seven));
    IDirectInputDeviceA* mouse = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    EXPECT_TRUE(IsOurWrapper(mouse));
    mouse->Release();
    seven->Release();
    input->Release();

    // Without an out pointer the call still goes on to the system, which takes the count from 1 to
    // 2, and there is no object to wrap.
    EXPECT_NE(create_(GetModuleHandleA(nullptr), 0x0700, nullptr, nullptr), DI_OK) << "a failure comes back unchanged";
    EXPECT_EQ(g_systemCreateA, 2);
}

} // namespace
