// CInput: the input service. Once per game frame it reads the keyboard and
// mouse the game opened, keeps this and the previous state of both, raises
// "KeyPress", "KeyUp", "MouseButtonPress" and "MouseButtonUp", and decides
// whether the game sees input at all (not while the overlay has it).
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/IContext.h"
#include "sdk/IInput.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"

class CInput final : public PluginSDK::ObjectImpl<PluginSDK::IInput> {
public:
    static constexpr uint32_t kKeyboardStateSize = 256;
    static constexpr uint32_t kMouseStateSize = 20; // X, Y, wheel (signed 32 bits), 8 button bytes

    // The devices are the game's DirectInput devices, read through the
    // platform; tests read fakes.
    struct Platform {
        // GetDeviceState of `device`; the result is not looked at.
        void (*readState)(void* device, uint32_t size, void* buffer);
        // True when the calling thread has a focus window.
        bool (*hasFocusWindow)();
        // ShowCursor: the new display counter.
        int (*showCursor)(bool show);
    };
    static Platform SystemPlatform();

    explicit CInput(PluginSDK::IContext* context);
    CInput(PluginSDK::IContext* context, Platform platform);
    ~CInput() override;

    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override;
    const char* PLUGINSDK_CALL GetInterfaceName() override;

    bool PLUGINSDK_CALL IsKeyDown(int32_t key) override;
    bool PLUGINSDK_CALL IsKeyPressed(int32_t key) override;
    bool PLUGINSDK_CALL IsMouseButtonDown(int32_t button) override;
    bool PLUGINSDK_CALL IsMouseButtonPressed(int32_t button) override;
    int32_t PLUGINSDK_CALL GetMouseDeltaX() override;
    int32_t PLUGINSDK_CALL GetMouseDeltaY() override;
    int32_t PLUGINSDK_CALL GetMouseWheel() override;
    bool PLUGINSDK_CALL IsModifierDown(int32_t modifier) override;
    bool PLUGINSDK_CALL IsModifierPressed(int32_t modifier) override;
    void PLUGINSDK_CALL SetCaptured(int32_t captured) override;
    void PLUGINSDK_CALL SetCursorVisible(int32_t visible) override;
    bool PLUGINSDK_CALL IsCaptured() override;

    // Used by the DirectInput wrappers.
    void SetKeyboardDevice(void* device) { keyboard_ = device; }
    void SetMouseDevice(void* device) { mouse_ = device; }
    // The current states, or zeros while captured.
    void GetKeyboardSnapshot(uint8_t* buffer) const;
    void GetMouseSnapshot(uint8_t* buffer) const;

    // Reads both devices and raises the events: on "GameUpdate", or once per
    // presented frame that had none.
    void Poll();

private:
    static int32_t PLUGINSDK_CALL OnEvent(CInput* self, const char* eventName, PluginSDK::IVariantMap* args);
    static int32_t PLUGINSDK_CALL OnPresent(CInput* self, const char* eventName, PluginSDK::IVariantMap* args);

    static bool KeyDownIn(const uint8_t* state, int32_t key);
    static int ButtonByte(int32_t button);
    bool ButtonDownIn(const uint8_t* mouse, int32_t button) const;
    bool ModifierDownIn(const uint8_t* keys, int32_t modifier) const;
    int32_t Buttons() const;
    int32_t Modifiers() const;
    void Raise(const char* eventName, int32_t button, bool withButton);

    PluginSDK::IContext* context_;
    std::vector<PluginSDK::RefPtr<PluginSDK::EventHandlerImpl<CInput>>> handlers_;
    void* keyboard_ = nullptr;
    void* mouse_ = nullptr;
    uint8_t keys_[kKeyboardStateSize] = {};
    uint8_t previousKeys_[kKeyboardStateSize] = {};
    uint8_t mouseState_[kMouseStateSize] = {};
    uint8_t previousMouseState_[kMouseStateSize] = {};
    uint8_t captured_ = 0;
    uint8_t cursorShown_ = 0;
    bool polledSincePresent_ = false;
    Platform platform_;
};
