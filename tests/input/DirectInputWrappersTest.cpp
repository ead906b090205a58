// DirectInput wrappers over the test bed's DirectInput 8, with the input
// service registered in a real context and reading scripted states.
#include "input/DirectInputWrappers.h"

#include "ddraw/WrapperTables.h"
#include "framework/Context.h"
#include "framework/ProcessContext.h"
#include "input/CInput.h"
#include "tests/support/ModuleOf.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace PluginSDK;

namespace {

// The scripted states are globals because the read function receives no user argument; SetUp
// clears them for each test.
uint8_t g_keys[256];
uint8_t g_mouse[20];
// The devices the input service last read its states from.
void* g_keyboardRead = nullptr;
void* g_mouseRead = nullptr;
// The size alone selects the state, 256 for the keyboard and otherwise the 20-byte mouse. The
// device pointer is only noted, never used, so the tests can see which object the service was
// given.
void ReadScripted(void* device, uint32_t size, void* buffer)
{
    (size == 256 ? g_keyboardRead : g_mouseRead) = device;
    std::memcpy(buffer, size == 256 ? g_keys : g_mouse, size == 256 ? 256 : 20);
}
bool Focused()
{
    // Constant focus, so an update is never skipped for want of it.
    return true;
}

using testsupport::IsOurWrapper;

// Puts a real DirectInput object, the input service and a process-wide context together. The
// wrappers are handed no context by the tests, so the service must be registered and the context
// set before a device is created.
class Wrappers : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_.Initialize(nexil::HostModule(), nullptr);
        input_ = new CInput(&context_, CInput::Platform{ReadScripted, Focused, nullptr});
        ASSERT_EQ(context_.AddService("IInput", static_cast<IInput*>(input_)), 1);
        // Set only once the service is registered, so whoever looks it up through the process
        // context finds it.
        nexil::ProcessContext::Set(&context_);
        ASSERT_EQ(DirectInput8Create(GetModuleHandleA(nullptr), 0x0800, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&real_), nullptr),
                  DI_OK);
        // Keys left over from an earlier test would otherwise appear in this one's first poll.
        std::memset(g_keys, 0, sizeof(g_keys));
        std::memset(g_mouse, 0, sizeof(g_mouse));
    }
    void TearDown() override
    {
        // Cleared before the fixture's context is destroyed, so no dangling pointer stays behind
        // for the next test.
        nexil::ProcessContext::Set(nullptr);
        // GoogleTest runs TearDown even after a fatal failure in SetUp, and then the object may
        // not have been created.
        if (real_)
            real_->Release();
    }

    // The wrapper of a new reference to the real object, as the creation
    // interception hands it out.
    IDirectInput7A* Wrapped7A()
    {
        // The wrapper takes over one reference; this extra one lets real_ keep its own until
        // TearDown.
        real_->AddRef();
        void* p = real_;
        // The pointer is passed in and out: it enters as the real object and comes back as the
        // wrapper.
        WrapDirectInputInterface(IID_IDirectInput7A, &p);
        return static_cast<IDirectInput7A*>(p);
    }

    // The devices the input service reads at the next frame; null where it
    // reads none (it reads nothing until it has both).
    struct Reads {
        void* keyboard;
        void* mouse;
    };
    Reads ReadAtNextFrame()
    {
        // Cleared first, so null afterwards means that this frame read nothing, not that an
        // earlier frame's device is still noted.
        g_keyboardRead = g_mouseRead = nullptr;
        context_.SendEvent(nullptr, "GameUpdate", nullptr);
        return {g_keyboardRead, g_mouseRead};
    }

    CContext context_;
    CInput* input_ = nullptr;
    IDirectInput8A* real_ = nullptr;
};

TEST_F(Wrappers, OneRealInterfaceOneWrapper)
{
    IDirectInput7A* a = Wrapped7A();
    IDirectInput7A* b = Wrapped7A();
    EXPECT_TRUE(IsOurWrapper(a));
    EXPECT_FALSE(IsOurWrapper(real_));
    // Wrapping the same real pointer twice finds the existing wrapper in the table instead of
    // making a second. Each call still hands out its own reference, so a and b are both released
    // below.
    EXPECT_EQ(a, b);
    EXPECT_NE(GlobalWrapperTable::Instance().Find(real_), nullptr);

    IDirectInput7A* same = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_IDirectInput7A, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, a);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // COM identifies an object by its IUnknown pointer, so the wrapper must answer with itself and
    // not let the real object's pointer out.
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(a));

    // DirectInput 8 has no version 2 interface: the real failure comes back
    // and nothing is wrapped.
    IDirectInput2A* two = reinterpret_cast<IDirectInput2A*>(0x1);
    // Preset to 0x1, the pointer shows whether the failed query really cleared it.
    EXPECT_EQ(a->QueryInterface(IID_IDirectInput2A, reinterpret_cast<void**>(&two)), E_NOINTERFACE);
    EXPECT_EQ(two, nullptr);
    unknown->Release();
    same->Release();
    b->Release();
    a->Release();
}

typedef HRESULT(WINAPI* DirectInputCreateExFn)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);

TEST_F(Wrappers, AVersion7ObjectAnswersVersion2WithItsWrapper)
{
    // Looked up at run time because this function is exported by the older dinput.dll, not by the
    // DirectInput 8 library that the fixture uses.
    auto createEx = reinterpret_cast<DirectInputCreateExFn>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("dinput.dll"), "DirectInputCreateEx")));
    ASSERT_NE(createEx, nullptr);
    void* p = nullptr;
    ASSERT_EQ(createEx(GetModuleHandleA(nullptr), 0x0700, IID_IDirectInput7A, &p, nullptr), DI_OK);
    // Kept because the next call overwrites p with the wrapper.
    void* real = p;
    WrapDirectInputInterface(IID_IDirectInput7A, &p);
    auto* seven = static_cast<IDirectInput7A*>(p);
    ASSERT_NE(p, real);
    IDirectInput2A* two = nullptr;
    IDirectInput2A* twoAgain = nullptr;
    ASSERT_EQ(seven->QueryInterface(IID_IDirectInput2A, reinterpret_cast<void**>(&two)), S_OK);
    ASSERT_EQ(seven->QueryInterface(IID_IDirectInput2A, reinterpret_cast<void**>(&twoAgain)), S_OK);
    EXPECT_EQ(two, twoAgain) << "the registered wrapper of the real answer";
    // Version 2 gets a wrapper of its own, separate from the version 7 one, but a repeated query
    // returns that same wrapper.
    EXPECT_NE(static_cast<void*>(two), static_cast<void*>(seven));
    EXPECT_TRUE(IsOurWrapper(two));
    IDirectInputDeviceA* device = nullptr;
    ASSERT_EQ(two->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
    EXPECT_TRUE(IsOurWrapper(device)) << "devices come wrapped";
    device->Release();
    twoAgain->Release();
    two->Release();
    // The real object is not released here: its single reference from createEx went to the
    // wrapper.
    seven->Release();
}

TEST_F(Wrappers, IdentifiersAreNormalisedAndOthersLeftAlone)
{
    int something = 0;
    void* p = &something;
    // The pointer leads to a plain int, so the call must decide by the identifier alone and not
    // touch the object.
    WrapDirectInputInterface(IID_IDirectInput8A, &p);
    EXPECT_EQ(p, &something) << "not one of the wrapped interfaces";
    void* null = nullptr;
    WrapDirectInputInterface(IID_IDirectInput7A, &null);
    EXPECT_EQ(null, nullptr);

    real_->AddRef();
    void* q = real_;
    // A class identifier in place of an interface identifier is accepted too. The query below
    // tells which interface it was taken for, since only a wrapper of that interface answers with
    // itself.
    WrapDirectInputInterface(CLSID_DirectInput, &q);
    ASSERT_NE(q, static_cast<void*>(real_));
    IDirectInputA* asA = nullptr;
    ASSERT_EQ(static_cast<IDirectInputA*>(q)->QueryInterface(IID_IDirectInputA, reinterpret_cast<void**>(&asA)), S_OK);
    EXPECT_EQ(static_cast<void*>(asA), q) << "CLSID_DirectInput wraps as IDirectInputA";
    asA->Release();
    static_cast<IDirectInputA*>(q)->Release();
}

TEST_F(Wrappers, CreateDeviceExFeedsTheInputServiceAndServesItsSnapshot)
{
    IDirectInput7A* di = Wrapped7A();
    IDirectInputDevice7A* keyboard = nullptr;
    IDirectInputDevice7A* mouse = nullptr;
    ASSERT_EQ(
        di->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&keyboard), nullptr),
        DI_OK);
    ASSERT_EQ(di->CreateDeviceEx(GUID_SysMouse, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&mouse), nullptr),
              DI_OK);
    const Reads read = ReadAtNextFrame();
    ASSERT_NE(read.keyboard, nullptr);
    ASSERT_NE(read.mouse, nullptr);
    EXPECT_TRUE(IsOurWrapper(keyboard));
    // The service has to hold the real device: a wrapper answers GetDeviceState from the service's
    // own snapshot, so polling through it would only return old state.
    EXPECT_FALSE(IsOurWrapper(read.keyboard));
    EXPECT_FALSE(IsOurWrapper(read.mouse));
    EXPECT_NE(read.keyboard, static_cast<void*>(keyboard)) << "the service gets the real device";
    EXPECT_NE(read.mouse, static_cast<void*>(mouse));
    keyboard->SetDataFormat(&c_dfDIKeyboard);
    mouse->SetDataFormat(&c_dfDIMouse2);

    g_keys[0x1E] = 0x80;
    // The low byte of the X axis gives a motion of 5; byte 12, set next, is the left button.
    g_mouse[0] = 5;
    g_mouse[12] = 0x80;
    context_.SendEvent(nullptr, "GameUpdate", nullptr);

    uint8_t keys[256];
    // The filler differs from both 0 and 0x80, so a call that returned DI_OK without writing would
    // fail the comparison.
    std::memset(keys, 0xAB, sizeof(keys));
    EXPECT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
    EXPECT_EQ(std::memcmp(keys, g_keys, 256), 0) << "the service's snapshot, not a fresh read";
    uint8_t state[20];
    EXPECT_EQ(mouse->GetDeviceState(20, state), DI_OK);
    EXPECT_EQ(std::memcmp(state, g_mouse, 20), 0);
    // 16 bytes is the size of the smaller DirectInput mouse state with four buttons. The wrapper
    // refuses it with -1 instead of filling part of the buffer.
    EXPECT_EQ(mouse->GetDeviceState(16, state), static_cast<HRESULT>(0xFFFFFFFF)) << "20-byte layout only";
    EXPECT_EQ(keyboard->GetDeviceState(255, keys), static_cast<HRESULT>(0xFFFFFFFF));

    // No update follows, so capturing takes effect at once on what the game reads, while the
    // polled state stays intact.
    input_->SetCaptured(1);
    EXPECT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
    const uint8_t zeros[256] = {};
    EXPECT_EQ(std::memcmp(keys, zeros, 256), 0) << "the game sees nothing while the overlay has the input";
    EXPECT_EQ(mouse->GetDeviceState(20, state), DI_OK);
    EXPECT_EQ(std::memcmp(state, zeros, 20), 0);
    EXPECT_TRUE(input_->IsKeyDown(0x1E)) << "the service itself still sees the key";
    input_->SetCaptured(0);

    // A second keyboard replaces the first at the service.
    void* first = read.keyboard;
    IDirectInputDevice7A* second = nullptr;
    ASSERT_EQ(
        di->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&second), nullptr),
        DI_OK);
    // The mouse is still known, so the frame polls both devices. The first keyboard is still
    // alive, so the two addresses cannot coincide by reuse.
    void* realSecond = ReadAtNextFrame().keyboard;
    ASSERT_NE(realSecond, nullptr);
    EXPECT_NE(realSecond, first);

    // Release to zero destroys the wrapper and its table entry.
    EXPECT_NE(GlobalWrapperTable::Instance().Find(realSecond), nullptr);
    // A count of 0 shows that neither the service nor the table holds a reference to the wrapper.
    EXPECT_EQ(second->Release(), 0u);
    // A stale entry would hand out a destroyed wrapper if a later object were created at the same
    // address.
    EXPECT_EQ(GlobalWrapperTable::Instance().Find(realSecond), nullptr);
    keyboard->Release();
    mouse->Release();
    di->Release();
}

TEST_F(Wrappers, OtherDevicesAndTheWideObjectForward)
{
    IDirectInput7A* di = Wrapped7A();
    IDirectInputDevice7A* keyboard = nullptr;
    ASSERT_EQ(
        di->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&keyboard), nullptr),
        DI_OK);
    // A device made through CreateDevice is a version 1 wrapper; its reads go
    // to the real device.
    IDirectInputDeviceA* plain = nullptr;
    ASSERT_EQ(di->CreateDevice(GUID_SysMouse, &plain, nullptr), DI_OK);
    EXPECT_TRUE(IsOurWrapper(plain));
    plain->SetDataFormat(&c_dfDIMouse2);
    uint8_t state[16];
    // Whether the real device succeeds does not matter here; the check is only that the answer is
    // not the -1 by which the version 7 mouse wrapper refuses 16 bytes.
    EXPECT_NE(plain->GetDeviceState(16, state), static_cast<HRESULT>(0xFFFFFFFF)) << "the real device answers";
    IDirectInputDevice7A* seven = nullptr;
    ASSERT_EQ(plain->QueryInterface(IID_IDirectInputDevice7A, reinterpret_cast<void**>(&seven)), S_OK);
    // The version 1 and version 7 interfaces of one device have separate wrappers, each with its
    // own reference to release.
    EXPECT_NE(static_cast<void*>(seven), static_cast<void*>(plain));
    seven->Release();
    // Only CreateDeviceEx informs the service: with no mouse it reads nothing.
    const Reads read = ReadAtNextFrame();
    EXPECT_EQ(read.mouse, nullptr) << "only CreateDeviceEx informs the service";
    // The keyboard was made through CreateDeviceEx and is known to the service, but it is not read
    // either, because a poll needs both devices.
    EXPECT_EQ(read.keyboard, nullptr);
    plain->Release();
    keyboard->Release();
    di->Release();
}

} // namespace
