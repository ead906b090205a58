// The input service against scripted devices and a real context.
#include "input/CInput.h"

#include "framework/Context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace PluginSDK;

namespace {

// What the fake devices report at the next read, and what was asked.
struct FakeDevices {
    // Indexed by scan code; the high bit of a byte (0x80) means held, as DirectInput reports it.
    uint8_t keys[256] = {};
    // Three 4-byte axes (X, Y, wheel) fill bytes 0 to 11, and one byte for each of eight buttons
    // fills bytes 12 to 19.
    uint8_t mouse[20] = {};
    bool focus = true;
    // A full poll adds 2, one read for each device, so the tests count polls in steps of two.
    int reads = 0;
    // Models the display counter of the Windows ShowCursor: the cursor is visible while the
    // counter is 0 or more.
    int cursorCounter = 0;
    int cursorCalls = 0;
};
// The platform functions take no user argument, so they reach the running test's devices through
// this pointer. It is valid only between SetUp and TearDown.
FakeDevices* g_fake = nullptr;
// Only the addresses matter: they serve as device pointers that FakeRead can tell apart and that
// nothing dereferences.
int g_keyboardTag, g_mouseTag;

void FakeRead(void* device, uint32_t size, void* buffer)
{
    // Counted before the device and size are checked, so even a read with a wrong pairing shows up
    // in the count. Such a read leaves the buffer as it was.
    ++g_fake->reads;
    if (device == &g_keyboardTag && size == 256)
        std::memcpy(buffer, g_fake->keys, 256);
    else if (device == &g_mouseTag && size == 20)
        std::memcpy(buffer, g_fake->mouse, 20);
}
bool FakeFocus()
{
    return g_fake->focus;
}
int FakeShowCursor(bool show)
{
    ++g_fake->cursorCalls;
    // Returns the counter after the change, as ShowCursor does, so a caller can repeat the call
    // until the sign is right.
    return show ? ++g_fake->cursorCounter : --g_fake->cursorCounter;
}

struct Seen {
    std::string name;
    // -1 marks an argument that the event did not carry; 0 is a real value, meaning no button or
    // modifier held.
    int32_t button = -1, buttons = -1, modifiers = -1;
    bool senderIsService = false;
};

class InputEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the service is built, because each platform function dereferences it.
        g_fake = &fake_;
        input_ = RefPtr<CInput>(new CInput(&context_, CInput::Platform{FakeRead, FakeFocus, FakeShowCursor}));
        recorder_ =
            RefPtr<EventHandlerImpl<InputEvents>>(new EventHandlerImpl<InputEvents>(this, &InputEvents::Record));
        for (const char* name : {"KeyPress", "KeyUp", "MouseButtonPress", "MouseButtonUp"})
            ASSERT_TRUE(Subscribe(&context_, recorder_.Get(), name));
    }
    void TearDown() override
    {
        // The recorder and the service go first and the pointer last, so a platform call made
        // during their release would still find the devices.
        recorder_.Reset();
        input_.Reset();
        g_fake = nullptr;
    }

    static int32_t PLUGINSDK_CALL Record(InputEvents* self, const char* name, IVariantMap* args)
    {
        Seen seen;
        seen.name = name;
        MapGetInt(args, "Button", &seen.button);
        // Mouse events name the held buttons "Buttons" and key events "MouseButtons". Both go into
        // one field, which relies on the lookup of an absent key leaving the field unchanged.
        MapGetInt(args, "Buttons", &seen.buttons);
        MapGetInt(args, "MouseButtons", &seen.buttons);
        MapGetInt(args, "Modifiers", &seen.modifiers);
        // The sender is asked for inside the handler because it belongs to the event being
        // dispatched.
        RefPtr<IObject> sender = RefPtr<IObject>::Adopt(self->context_.GetEventSender());
        seen.senderIsService = sender.Get() == static_cast<IObject*>(self->input_.Get());
        self->seen_.push_back(seen);
        return 1;
    }

    // One "GameUpdate" through the context, as the frame hook raises it.
    void Frame() { context_.SendEvent(nullptr, "GameUpdate", nullptr); }
    // Changes only what the next read will return; the service knows nothing of it until a poll,
    // so a test calls Frame() or raises a present afterwards.
    void Key(int code, bool down) { fake_.keys[code] = down ? 0x80 : 0; }
    void Button(int index, bool down) { fake_.mouse[12 + index] = down ? 0x80 : 0; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Seen& s : seen_)
            names.push_back(s.name);
        return names;
    }

    FakeDevices fake_;
    // Declared before the service and the recorder, so it is destroyed after them; the service was
    // given its address.
    CContext context_;
    RefPtr<CInput> input_;
    RefPtr<EventHandlerImpl<InputEvents>> recorder_;
    std::vector<Seen> seen_;
};

TEST_F(InputEvents, NothingIsReadUntilBothDevicesAreKnown)
{
    Key(0x1E, true);
    Frame();
    input_->SetKeyboardDevice(&g_keyboardTag);
    Frame();
    // The update with only the keyboard known skips the whole poll rather than reading half of it.
    EXPECT_EQ(fake_.reads, 0);
    EXPECT_FALSE(input_->IsKeyDown(0x1E));
    EXPECT_TRUE(seen_.empty());
    input_->SetMouseDevice(&g_mouseTag);
    Frame();
    EXPECT_EQ(fake_.reads, 2);
    EXPECT_TRUE(input_->IsKeyDown(0x1E));
}

TEST_F(InputEvents, HeldKeyGivesOnePressAndOneRelease)
{
    input_->SetKeyboardDevice(&g_keyboardTag);
    input_->SetMouseDevice(&g_mouseTag);
    Key(0x2A, true); // left Shift
    Key(0x3C, true); // F2
    Frame();
    EXPECT_TRUE(input_->IsKeyPressed(0x3C));
    EXPECT_TRUE(input_->IsModifierDown(1));
    EXPECT_TRUE(input_->IsModifierPressed(1));
    // After the first of these two polls the previous state equals the current one, so the key is
    // still down but no longer newly pressed.
    Frame();
    Frame();
    EXPECT_TRUE(input_->IsKeyDown(0x3C));
    EXPECT_FALSE(input_->IsKeyPressed(0x3C));
    EXPECT_FALSE(input_->IsModifierPressed(1));
    Key(0x3C, false);
    Frame();
    // Shift and F2 went down in the same poll, yet only one KeyPress is recorded.
    ASSERT_EQ(Names(), (std::vector<std::string>{"KeyPress", "KeyUp"}));
    EXPECT_EQ(seen_[0].modifiers, 1);
    EXPECT_EQ(seen_[0].buttons, 0);
    EXPECT_TRUE(seen_[0].senderIsService);
    EXPECT_EQ(seen_[1].modifiers, 1) << "Shift still held at the release";
}

// Without the update hook no "GameUpdate" comes: each presented frame reads
// the devices once. With the hook the frame's "GameUpdate" has read them, and
// its present reads nothing more.
TEST_F(InputEvents, FramesWithoutAnUpdateAreReadAtTheirPresent)
{
    input_->SetKeyboardDevice(&g_keyboardTag);
    input_->SetMouseDevice(&g_mouseTag);
    auto present = [this] { context_.SendEvent(nullptr, "AboutToPresentScreen", nullptr); };
    Key(0x3B, true); // F1
    present();
    EXPECT_EQ(fake_.reads, 2) << "keyboard and mouse read at the present";
    EXPECT_TRUE(input_->IsKeyPressed(0x3B));
    present();
    EXPECT_EQ(fake_.reads, 4);
    EXPECT_FALSE(input_->IsKeyPressed(0x3B)) << "held, not pressed again";

    // An update covers just the one present after it: the count goes from 4 to 6 here and stays at
    // 6 through the present.
    Frame();
    present();
    EXPECT_EQ(fake_.reads, 6) << "the update read them; the present did not";
    Frame();
    Key(0x3B, false);
    present();
    EXPECT_EQ(fake_.reads, 8);
    EXPECT_TRUE(input_->IsKeyDown(0x3B)) << "the release waits for the next read";
    Frame();
    EXPECT_EQ(Names(), (std::vector<std::string>{"KeyPress", "KeyUp"}));
}

TEST_F(InputEvents, PressAndReleaseInOnePollGiveBothEvents)
{
    input_->SetKeyboardDevice(&g_keyboardTag);
    input_->SetMouseDevice(&g_mouseTag);
    Key(0x10, true);
    Frame();
    // The second poll finds 0x10 released and two other keys pressed. The press is raised before
    // the release, and both carry the modifiers of the new state, 2 for Ctrl.
    Key(0x10, false);
    Key(0x11, true);
    Key(0x9D, true); // right Ctrl
    Frame();
    ASSERT_EQ(Names(), (std::vector<std::string>{"KeyPress", "KeyPress", "KeyUp"}));
    EXPECT_EQ(seen_[1].modifiers, 2);
    EXPECT_EQ(seen_[2].modifiers, 2);
}

TEST_F(InputEvents, ButtonsReportOnePressAndOneReleaseByPriority)
{
    input_->SetKeyboardDevice(&g_keyboardTag);
    input_->SetMouseDevice(&g_mouseTag);
    Button(0, true);
    Button(1, true);
    Frame();
    ASSERT_EQ(Names(), std::vector<std::string>{"MouseButtonPress"});
    // Codes are single bits, 1 left, 2 right and 4 middle, while the held buttons come as their
    // sum: 1 + 2 = 3. With two presses in one poll the left one is reported.
    EXPECT_EQ(seen_[0].button, 1);
    EXPECT_EQ(seen_[0].buttons, 3);
    EXPECT_TRUE(input_->IsMouseButtonPressed(2)) << "the right press is only not reported";
    seen_.clear();

    Button(0, false);
    Button(1, false);
    Button(2, true);
    Frame();
    ASSERT_EQ(Names(), (std::vector<std::string>{"MouseButtonPress", "MouseButtonUp"}));
    EXPECT_EQ(seen_[0].button, 4);
    EXPECT_EQ(seen_[1].button, 1);
    // The mask describes the state after the poll: left and right are up and the middle is down,
    // which leaves 4.
    EXPECT_EQ(seen_[1].buttons, 4);
}

TEST_F(InputEvents, NoFocusWindowKeepsTheLastTwoPolls)
{
    input_->SetKeyboardDevice(&g_keyboardTag);
    input_->SetMouseDevice(&g_mouseTag);
    Key(0x1E, true);
    Frame();
    ASSERT_TRUE(input_->IsKeyPressed(0x1E));
    fake_.focus = false;
    const int reads = fake_.reads;
    // Released while the focus is away: as no poll runs, neither the state nor the events show it.
    Key(0x1E, false);
    Frame();
    Frame();
    EXPECT_EQ(fake_.reads, reads);
    EXPECT_TRUE(input_->IsKeyPressed(0x1E)) << "previous state not overwritten";
    EXPECT_EQ(Names(), std::vector<std::string>{"KeyPress"});
}

TEST_F(InputEvents, MouseMotionAndSnapshotsWhileCaptured)
{
    input_->SetKeyboardDevice(&g_keyboardTag);
    input_->SetMouseDevice(&g_mouseTag);
    const int32_t motion[3] = {-7, 12, 120};
    std::memcpy(fake_.mouse, motion, sizeof(motion));
    Key(0x1E, true);
    Button(1, true);
    Frame();
    EXPECT_EQ(input_->GetMouseDeltaX(), -7);
    EXPECT_EQ(input_->GetMouseDeltaY(), 12);
    EXPECT_EQ(input_->GetMouseWheel(), 120);

    uint8_t keys[256], mouse[20];
    input_->GetKeyboardSnapshot(keys);
    input_->GetMouseSnapshot(mouse);
    EXPECT_EQ(std::memcmp(keys, fake_.keys, 256), 0);
    EXPECT_EQ(std::memcmp(mouse, fake_.mouse, 20), 0);

    // A value other than 1 counts as captured too.
    input_->SetCaptured(5);
    EXPECT_TRUE(input_->IsCaptured());
    // No frame runs in between, so the blanking happens when the snapshot is taken and not at the
    // poll. The buffers still hold the earlier states, so zeros prove that they were written.
    input_->GetKeyboardSnapshot(keys);
    input_->GetMouseSnapshot(mouse);
    const uint8_t zeros[256] = {};
    EXPECT_EQ(std::memcmp(keys, zeros, 256), 0);
    EXPECT_EQ(std::memcmp(mouse, zeros, 20), 0);
    EXPECT_TRUE(input_->IsKeyDown(0x1E)) << "the service still sees the keys";
    input_->SetCaptured(0);
    EXPECT_FALSE(input_->IsCaptured());
}

TEST(InputQueries, ButtonAndModifierCodes)
{
    CContext context;
    // No device is set and no update is raised, so the queries answer from the initial state
    // without needing platform functions.
    RefPtr<CInput> input(new CInput(&context, CInput::Platform{nullptr, nullptr, nullptr}));
    EXPECT_FALSE(input->IsModifierDown(4));
    EXPECT_FALSE(input->IsModifierDown(0));
    EXPECT_FALSE(input->IsMouseButtonDown(1));
    // Interface names.
    void* out = nullptr;
    for (const char* name : {"CInput", "IInput", "IObject"}) {
        ASSERT_EQ(input->QueryInterface(name, &out), 1) << name;
        // A successful query adds a reference; without this release the service would outlive its
        // RefPtr.
        static_cast<IObject*>(static_cast<IInput*>(input.Get()))->Release();
    }
    EXPECT_EQ(input->QueryInterface("IWidescreen", &out), 0);
    EXPECT_STREQ(input->GetInterfaceName(), "CInput");
}

TEST_F(InputEvents, UnknownButtonMeansTheFirstAndKeyUsesItsLowByte)
{
    input_->SetKeyboardDevice(&g_keyboardTag);
    input_->SetMouseDevice(&g_mouseTag);
    Button(0, true);
    Key(0x1E, true);
    Frame();
    // 3 is not taken as left plus right: like 8, 0 and -1 it is no known code and falls back to
    // the left button.
    for (int32_t code : {1, 3, 8, 0, -1})
        EXPECT_TRUE(input_->IsMouseButtonDown(code)) << code;
    EXPECT_FALSE(input_->IsMouseButtonDown(2));
    // 0x11E & 0xFF is 0x1E, the key held above.
    EXPECT_TRUE(input_->IsKeyDown(0x11E));
}

TEST_F(InputEvents, CursorCounterChangesOnlyOnAChangeOfVisibility)
{
    fake_.cursorCounter = -3;
    input_->SetCursorVisible(1);
    // Showing repeats the call until the counter reaches 0: from -3 through -2 and -1, three
    // calls.
    EXPECT_EQ(fake_.cursorCounter, 0);
    const int calls = fake_.cursorCalls;
    input_->SetCursorVisible(1);
    EXPECT_EQ(fake_.cursorCalls, calls);
    input_->SetCursorVisible(0);
    EXPECT_EQ(fake_.cursorCounter, -1);
    fake_.cursorCounter = 2; // the game showed it meanwhile
    input_->SetCursorVisible(1);
    // The last request was to hide, so this is a change and makes at least one call, even though
    // the counter is already above 0: 2 becomes 3.
    EXPECT_EQ(fake_.cursorCounter, 3) << "one call when the counter is already shown";
}

} // namespace
