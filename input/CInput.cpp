/*
 * Keeps two generations of keyboard and mouse state and answers questions from them. Poll moves
 * the current state into the previous one, reads both devices through the platform callbacks and
 * sends events for what changed. The key, button and modifier queries only look at these buffers,
 * so their answers hold until the next poll. "GameUpdate" normally drives the poll, and
 * "AboutToPresentScreen" does so for a frame that had none. Capture affects only the snapshots
 * handed to the game's device wrappers; queries and events go on seeing the real input.
 */
#include "input/CInput.h"

#include <cstring>

using namespace PluginSDK;

namespace {

constexpr int kButtonOffset = 12; // after X, Y and wheel motion
constexpr uint8_t kDown = 0x80;

int32_t ReadInt32(const uint8_t* state, int at)
{
    int32_t value;
    std::memcpy(&value, state + at, sizeof(value));
    return value;
}

} // namespace

CInput::CInput(IContext* context) : CInput(context, SystemPlatform()) {}

CInput::CInput(IContext* context, Platform platform) : context_(context), platform_(platform)
{
    // The handlers carry a plain pointer to this object, and only those that could be subscribed
    // are kept in handlers_.
    RefPtr<EventHandlerImpl<CInput>> handler(new EventHandlerImpl<CInput>(this, &CInput::OnEvent));
    if (Subscribe(context_, handler.Get(), "GameUpdate"))
        handlers_.push_back(handler);
    // A build without the update hook raises no "GameUpdate": there the
    // input is read once per presented frame instead.
    RefPtr<EventHandlerImpl<CInput>> present(new EventHandlerImpl<CInput>(this, &CInput::OnPresent));
    if (Subscribe(context_, present.Get(), "AboutToPresentScreen"))
        handlers_.push_back(present);
}

CInput::~CInput()
{
    handlers_.clear();
}

int32_t CInput::QueryInterface(const char* name, void** out)
{
    if (!name || !out)
        return 0;
    if (std::strcmp(name, "CInput") == 0)
        return Answer(this, out);
    if (std::strcmp(name, "IInput") == 0)
        return Answer(static_cast<IInput*>(this), out);
    if (std::strcmp(name, "IObject") == 0)
        return Answer(static_cast<IObject*>(this), out);
    return 0;
}

const char* CInput::GetInterfaceName()
{
    return "CInput";
}

// The mask keeps the index inside the 256-byte state: 0x12A reads entry 0x2A and -1 reads entry
// 0xFF.
bool CInput::KeyDownIn(const uint8_t* state, int32_t key)
{
    return (state[key & 0xFF] & kDown) != 0;
}

// Buttons are named by flag, not by index: 1, 2 and 4 map to bytes 12, 13 and 14, and any other
// value falls back to byte 12.
int CInput::ButtonByte(int32_t button)
{
    switch (button) {
    case 2: return kButtonOffset + 1;
    case 4: return kButtonOffset + 2;
    default: return kButtonOffset;
    }
}

bool CInput::ButtonDownIn(const uint8_t* mouse, int32_t button) const
{
    return (mouse[ButtonByte(button)] & kDown) != 0;
}

// Takes one modifier at a time: 1 is either Shift key and 2 either Ctrl key, by their DirectInput
// key codes. A combined value such as 3 gives false.
bool CInput::ModifierDownIn(const uint8_t* keys, int32_t modifier) const
{
    switch (modifier) {
    case 1: return KeyDownIn(keys, 0x2A) || KeyDownIn(keys, 0x36);
    case 2: return KeyDownIn(keys, 0x1D) || KeyDownIn(keys, 0x9D);
    default: return false;
    }
}

bool CInput::IsKeyDown(int32_t key)
{
    return KeyDownIn(keys_, key);
}
bool CInput::IsKeyPressed(int32_t key)
{
    return KeyDownIn(keys_, key) && !KeyDownIn(previousKeys_, key);
}
bool CInput::IsMouseButtonDown(int32_t button)
{
    return ButtonDownIn(mouseState_, button);
}
bool CInput::IsMouseButtonPressed(int32_t button)
{
    return ButtonDownIn(mouseState_, button) && !ButtonDownIn(previousMouseState_, button);
}
int32_t CInput::GetMouseDeltaX()
{
    return ReadInt32(mouseState_, 0);
}
int32_t CInput::GetMouseDeltaY()
{
    return ReadInt32(mouseState_, 4);
}
int32_t CInput::GetMouseWheel()
{
    return ReadInt32(mouseState_, 8);
}
bool CInput::IsModifierDown(int32_t modifier)
{
    return ModifierDownIn(keys_, modifier);
}
// Compares the modifier as a whole, so pressing right Shift while left Shift was already held is
// not a new press.
bool CInput::IsModifierPressed(int32_t modifier)
{
    return ModifierDownIn(keys_, modifier) && !ModifierDownIn(previousKeys_, modifier);
}
void CInput::SetCaptured(int32_t captured)
{
    captured_ = captured ? 1 : 0;
}
bool CInput::IsCaptured()
{
    return captured_ != 0;
}

void CInput::SetCursorVisible(int32_t visible)
{
    const uint8_t wanted = visible ? 1 : 0;
    if (wanted == cursorShown_)
        return;
    cursorShown_ = wanted;
    if (!platform_.showCursor)
        return;
    // The display counter is shared with the game; step it until the cursor
    // is in the wanted state whatever the game left it at.
    if (wanted) {
        // Each call returns the counter after the step, and Windows shows the cursor at 0 or more:
        // from -3 showing takes three calls, and from 1 hiding takes two, ending at -1.
        while (platform_.showCursor(true) < 0) {}
    } else {
        while (platform_.showCursor(false) >= 0) {}
    }
}

void CInput::GetKeyboardSnapshot(uint8_t* buffer) const
{
    if (captured_)
        std::memset(buffer, 0, kKeyboardStateSize);
    else
        std::memcpy(buffer, keys_, kKeyboardStateSize);
}

void CInput::GetMouseSnapshot(uint8_t* buffer) const
{
    if (captured_)
        std::memset(buffer, 0, kMouseStateSize);
    else
        std::memcpy(buffer, mouseState_, kMouseStateSize);
}

int32_t CInput::Buttons() const
{
    return (ButtonDownIn(mouseState_, 1) ? 1 : 0) + (ButtonDownIn(mouseState_, 2) ? 2 : 0) +
        (ButtonDownIn(mouseState_, 4) ? 4 : 0);
}

int32_t CInput::Modifiers() const
{
    return (ModifierDownIn(keys_, 1) ? 1 : 0) + (ModifierDownIn(keys_, 2) ? 2 : 0);
}

int32_t CInput::OnEvent(CInput* self, const char*, IVariantMap*)
{
    self->Poll();
    self->polledSincePresent_ = true;
    return 1;
}

int32_t CInput::OnPresent(CInput* self, const char*, IVariantMap*)
{
    // Never twice in one frame: a frame that had its "GameUpdate" was read.
    if (!self->polledSincePresent_)
        self->Poll();
    self->polledSincePresent_ = false;
    return 1;
}

void CInput::Poll()
{
    // Without focus, a device or a callback nothing is read and no event is sent; both generations
    // stay as they were.
    if (!keyboard_ || !mouse_ || !platform_.readState || !platform_.hasFocusWindow || !platform_.hasFocusWindow())
        return;
    // The old state has to be saved before the read overwrites it, or no change could be detected.
    std::memcpy(previousKeys_, keys_, kKeyboardStateSize);
    std::memcpy(previousMouseState_, mouseState_, kMouseStateSize);
    platform_.readState(keyboard_, kKeyboardStateSize, keys_);
    platform_.readState(mouse_, kMouseStateSize, mouseState_);

    bool pressed = false, released = false;
    for (int key = 0; key < 256; ++key) {
        pressed = pressed || IsKeyPressed(key);
        released = released || (KeyDownIn(previousKeys_, key) && !KeyDownIn(keys_, key));
    }
    // One event stands for all the keys that changed in this poll, and its arguments carry no key
    // code; a listener can ask IsKeyPressed. If one key went down while another came up, both
    // events go out with the same map.
    if (pressed || released) {
        RefPtr<IVariantMap> args;
        if (context_ && context_->CreateVariantMap(args.Receive())) {
            MapSetInt(context_, args.Get(), "MouseButtons", Buttons());
            MapSetInt(context_, args.Get(), "Modifiers", Modifiers());
            if (pressed)
                context_->SendEvent(this, "KeyPress", args.Get());
            if (released)
                context_->SendEvent(this, "KeyUp", args.Get());
        }
    }

    int32_t pressedButton = 0, releasedButton = 0;
    for (int32_t button : {1, 2, 4}) {
        // Only the first changed button in the order 1, 2, 4 is named: if 2 and 4 go down together
        // while 1 is up, "Button" is 2 and "Buttons" is 6.
        if (!pressedButton && IsMouseButtonPressed(button))
            pressedButton = button;
        if (!releasedButton && ButtonDownIn(previousMouseState_, button) && !ButtonDownIn(mouseState_, button))
            releasedButton = button;
    }
    if (pressedButton || releasedButton) {
        RefPtr<IVariantMap> args;
        if (context_ && context_->CreateVariantMap(args.Receive())) {
            MapSetInt(context_, args.Get(), "Button", 0);
            MapSetInt(context_, args.Get(), "Buttons", Buttons());
            MapSetInt(context_, args.Get(), "Modifiers", Modifiers());
            if (pressedButton) {
                MapSetInt(context_, args.Get(), "Button", pressedButton);
                context_->SendEvent(this, "MouseButtonPress", args.Get());
            }
            if (releasedButton) {
                MapSetInt(context_, args.Get(), "Button", releasedButton);
                context_->SendEvent(this, "MouseButtonUp", args.Get());
            }
        }
    }
}
