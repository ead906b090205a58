/*
 * Opens the system keyboard and mouse through DirectInput and turns their polled states into a
 * record of presses and movement. Open must come before Poll for there to be anything to read;
 * Poll copes with either device missing. Each poll compares the new state with the last one read
 * successfully, so a held key is recorded once, and a driven run also hands the raw readings to
 * the step player.
 */
#include "host/game/GameInput.h"

#include <cstdio>

namespace game {

namespace {

typedef HRESULT(WINAPI* DirectInputCreateExFn)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);

template <class T>
void ReleaseAndClear(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Returns a device the caller must release, or null. The data format and cooperative level are set
// before Acquire because DirectInput refuses to change them on an acquired device.
IDirectInputDevice7A* OpenDevice(IDirectInput7A* input, HWND window, REFGUID guid, LPCDIDATAFORMAT format)
{
    IDirectInputDevice7A* device = nullptr;
    if (FAILED(input->CreateDeviceEx(guid, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&device), nullptr)))
        return nullptr;
    device->SetDataFormat(format);
    device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    device->Acquire();
    return device;
}

} // namespace

GameInput::~GameInput()
{
    // The devices go before the DirectInput object that created them.
    ReleaseAndClear(keyboard_);
    ReleaseAndClear(mouse_);
    ReleaseAndClear(input_);
}

bool GameInput::Open(HINSTANCE instance, HWND window)
{
    HMODULE dinput = LoadLibraryA("dinput.dll");
    auto create = dinput ? reinterpret_cast<DirectInputCreateExFn>(
                               reinterpret_cast<void*>(GetProcAddress(dinput, "DirectInputCreateEx")))
                         : nullptr;
    if (!create || FAILED(create(instance, 0x0700, IID_IDirectInput7A, reinterpret_cast<void**>(&input_), nullptr)))
        return false;
    keyboard_ = OpenDevice(input_, window, GUID_SysKeyboard, &c_dfDIKeyboard);
    mouse_ = OpenDevice(input_, window, GUID_SysMouse, &c_dfDIMouse2);
    return keyboard_ && mouse_;
}

void GameInput::Poll()
{
    ++polls_;
    uint8_t keys[256] = {};
    if (keyboard_) {
        HRESULT hr = keyboard_->GetDeviceState(sizeof(keys), keys);
        // A foreground device is lost when the window loses the focus, so it is acquired again and
        // read once more in the same poll.
        if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
            keyboard_->Acquire();
            hr = keyboard_->GetDeviceState(sizeof(keys), keys);
        }
        if (SUCCEEDED(hr)) {
            ++keyboardReads_;
            for (int k = 0; k < 256; ++k) {
                // The high bit means down. Only a change from up to down is recorded: 0x00 then
                // 0x80 adds the key, 0x80 then 0x80 does not.
                if ((keys[k] & 0x80) && !(keys_[k] & 0x80))
                    keysDown_.push_back(k);
                keys_[k] = keys[k];
            }
        }
    }
    DIMOUSESTATE2 mouse = {};
    if (mouse_) {
        HRESULT hr = mouse_->GetDeviceState(sizeof(mouse), &mouse);
        if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
            mouse_->Acquire();
            hr = mouse_->GetDeviceState(sizeof(mouse), &mouse);
        }
        if (SUCCEEDED(hr)) {
            ++mouseReads_;
            // The mouse format reports relative movement, so the readings are summed.
            moveX_ += mouse.lX;
            moveY_ += mouse.lY;
            for (int b = 0; b < 8; ++b) {
                if ((mouse.rgbButtons[b] & 0x80) && !(buttons_[b] & 0x80))
                    buttonsDown_.push_back(b);
                buttons_[b] = mouse.rgbButtons[b];
            }
        }
    }
    // A failed step marks the run for good; nothing here clears the flag.
    if (driven_ && !steps_.Frame(keys, mouse))
        failed_ = true;
}

std::string GameInput::Describe() const
{
    std::string out = "keys down";
    char b[32];
    for (int k : keysDown_) {
        std::snprintf(b, sizeof(b), " 0x%02X", k);
        out += b;
    }
    out += "; buttons down";
    for (int k : buttonsDown_) {
        std::snprintf(b, sizeof(b), " %d", k);
        out += b;
    }
    std::snprintf(b, sizeof(b), "; mouse moved %ld %ld", moveX_, moveY_);
    out += b;
    // Keyboard reads, mouse reads, then polls: 58/60/60 means two polls got no keyboard state.
    std::snprintf(b, sizeof(b), "; reads %d/%d/%d", keyboardReads_, mouseReads_, polls_);
    return out + b;
}

} // namespace game
