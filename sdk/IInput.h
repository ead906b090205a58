#pragma once
// The input service, registered as "IInput": keyboard and mouse as the game
// reads them once per frame, and whether the overlay has the input (the
// game then sees none).

#include "sdk/IObject.h"

namespace PluginSDK {

// Buttons by bit: 1 left, 2 right, 4 middle (any other value means 1).
// Modifiers by bit: 1 Shift, 2 Ctrl (any other value is never down).
struct IInput : IObject {
    virtual bool PLUGINSDK_CALL IsKeyDown(int32_t key) = 0;               // 4  DirectInput key code
    virtual bool PLUGINSDK_CALL IsKeyPressed(int32_t key) = 0;            // 5  down now, up at the poll before
    virtual bool PLUGINSDK_CALL IsMouseButtonDown(int32_t button) = 0;    // 6
    virtual bool PLUGINSDK_CALL IsMouseButtonPressed(int32_t button) = 0; // 7
    virtual int32_t PLUGINSDK_CALL GetMouseDeltaX() = 0;                  // 8
    virtual int32_t PLUGINSDK_CALL GetMouseDeltaY() = 0;                  // 9
    virtual int32_t PLUGINSDK_CALL GetMouseWheel() = 0;                   // 10
    virtual bool PLUGINSDK_CALL IsModifierDown(int32_t modifier) = 0;     // 11
    virtual bool PLUGINSDK_CALL IsModifierPressed(int32_t modifier) = 0;  // 12
    virtual void PLUGINSDK_CALL SetCaptured(int32_t captured) = 0;        // 13
    virtual void PLUGINSDK_CALL SetCursorVisible(int32_t visible) = 0;    // 14
    virtual bool PLUGINSDK_CALL IsCaptured() = 0;                         // 15

protected:
    ~IInput() = default;
};

static_assert(sizeof(IInput) == sizeof(void*), "an interface is its table pointer only");

} // namespace PluginSDK
