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

CInput::CInput(IContext* context, Platform platform) : m_context(context), m_platform(platform)
{
    RefPtr<EventHandlerImpl<CInput>> handler(new EventHandlerImpl<CInput>(this, &CInput::OnEvent));
    if (Subscribe(m_context, handler.Get(), "GameUpdate"))
        m_handlers.push_back(handler);
    // A build without the update hook raises no "GameUpdate": there the
    // input is read once per presented frame instead.
    RefPtr<EventHandlerImpl<CInput>> present(new EventHandlerImpl<CInput>(this, &CInput::OnPresent));
    if (Subscribe(m_context, present.Get(), "AboutToPresentScreen"))
        m_handlers.push_back(present);
}

CInput::~CInput()
{
    m_handlers.clear();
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

bool CInput::KeyDownIn(const uint8_t* state, int32_t key)
{
    return (state[key & 0xFF] & kDown) != 0;
}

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

bool CInput::ModifierDownIn(const uint8_t* keys, int32_t modifier) const
{
    switch (modifier) {
    case 1: return KeyDownIn(keys, 0x2A) || KeyDownIn(keys, 0x36);
    case 2: return KeyDownIn(keys, 0x1D) || KeyDownIn(keys, 0x9D);
    default: return false;
    }
}

bool CInput::IsKeyDown(int32_t key) { return KeyDownIn(m_keys, key); }
bool CInput::IsKeyPressed(int32_t key) { return KeyDownIn(m_keys, key) && !KeyDownIn(m_previousKeys, key); }
bool CInput::IsMouseButtonDown(int32_t button) { return ButtonDownIn(m_mouseState, button); }
bool CInput::IsMouseButtonPressed(int32_t button)
{
    return ButtonDownIn(m_mouseState, button) && !ButtonDownIn(m_previousMouseState, button);
}
int32_t CInput::GetMouseDeltaX() { return ReadInt32(m_mouseState, 0); }
int32_t CInput::GetMouseDeltaY() { return ReadInt32(m_mouseState, 4); }
int32_t CInput::GetMouseWheel() { return ReadInt32(m_mouseState, 8); }
bool CInput::IsModifierDown(int32_t modifier) { return ModifierDownIn(m_keys, modifier); }
bool CInput::IsModifierPressed(int32_t modifier)
{
    return ModifierDownIn(m_keys, modifier) && !ModifierDownIn(m_previousKeys, modifier);
}
void CInput::SetCaptured(int32_t captured) { m_captured = captured ? 1 : 0; }
bool CInput::IsCaptured() { return m_captured != 0; }

void CInput::SetCursorVisible(int32_t visible)
{
    const uint8_t wanted = visible ? 1 : 0;
    if (wanted == m_cursorShown)
        return;
    m_cursorShown = wanted;
    if (!m_platform.showCursor)
        return;
    // The display counter is shared with the game; step it until the cursor
    // is in the wanted state whatever the game left it at.
    if (wanted) {
        while (m_platform.showCursor(true) < 0) {
        }
    } else {
        while (m_platform.showCursor(false) >= 0) {
        }
    }
}

void CInput::GetKeyboardSnapshot(uint8_t* buffer) const
{
    if (m_captured)
        std::memset(buffer, 0, kKeyboardStateSize);
    else
        std::memcpy(buffer, m_keys, kKeyboardStateSize);
}

void CInput::GetMouseSnapshot(uint8_t* buffer) const
{
    if (m_captured)
        std::memset(buffer, 0, kMouseStateSize);
    else
        std::memcpy(buffer, m_mouseState, kMouseStateSize);
}

int32_t CInput::Buttons() const
{
    return (ButtonDownIn(m_mouseState, 1) ? 1 : 0) + (ButtonDownIn(m_mouseState, 2) ? 2 : 0) +
           (ButtonDownIn(m_mouseState, 4) ? 4 : 0);
}

int32_t CInput::Modifiers() const
{
    return (ModifierDownIn(m_keys, 1) ? 1 : 0) + (ModifierDownIn(m_keys, 2) ? 2 : 0);
}

int32_t CInput::OnEvent(CInput* self, const char*, IVariantMap*)
{
    self->Poll();
    self->m_polledSincePresent = true;
    return 1;
}

int32_t CInput::OnPresent(CInput* self, const char*, IVariantMap*)
{
    // Never twice in one frame: a frame that had its "GameUpdate" was read.
    if (!self->m_polledSincePresent)
        self->Poll();
    self->m_polledSincePresent = false;
    return 1;
}

void CInput::Poll()
{
    if (!m_keyboard || !m_mouse || !m_platform.readState || !m_platform.hasFocusWindow ||
        !m_platform.hasFocusWindow())
        return;
    std::memcpy(m_previousKeys, m_keys, kKeyboardStateSize);
    std::memcpy(m_previousMouseState, m_mouseState, kMouseStateSize);
    m_platform.readState(m_keyboard, kKeyboardStateSize, m_keys);
    m_platform.readState(m_mouse, kMouseStateSize, m_mouseState);

    bool pressed = false, released = false;
    for (int key = 0; key < 256; ++key) {
        pressed = pressed || IsKeyPressed(key);
        released = released || (KeyDownIn(m_previousKeys, key) && !KeyDownIn(m_keys, key));
    }
    if (pressed || released) {
        RefPtr<IVariantMap> args;
        if (m_context && m_context->CreateVariantMap(args.Receive())) {
            MapSetInt(m_context, args.Get(), "MouseButtons", Buttons());
            MapSetInt(m_context, args.Get(), "Modifiers", Modifiers());
            if (pressed)
                m_context->SendEvent(this, "KeyPress", args.Get());
            if (released)
                m_context->SendEvent(this, "KeyUp", args.Get());
        }
    }

    int32_t pressedButton = 0, releasedButton = 0;
    for (int32_t button : {1, 2, 4}) {
        if (!pressedButton && IsMouseButtonPressed(button))
            pressedButton = button;
        if (!releasedButton && ButtonDownIn(m_previousMouseState, button) && !ButtonDownIn(m_mouseState, button))
            releasedButton = button;
    }
    if (pressedButton || releasedButton) {
        RefPtr<IVariantMap> args;
        if (m_context && m_context->CreateVariantMap(args.Receive())) {
            MapSetInt(m_context, args.Get(), "Button", 0);
            MapSetInt(m_context, args.Get(), "Buttons", Buttons());
            MapSetInt(m_context, args.Get(), "Modifiers", Modifiers());
            if (pressedButton) {
                MapSetInt(m_context, args.Get(), "Button", pressedButton);
                m_context->SendEvent(this, "MouseButtonPress", args.Get());
            }
            if (releasedButton) {
                MapSetInt(m_context, args.Get(), "Button", releasedButton);
                m_context->SendEvent(this, "MouseButtonUp", args.Get());
            }
        }
    }
}
