// The stand-in game's input, read as the game reads it: DirectInput from
// dinput.dll with its version 7 interfaces, the system keyboard and mouse
// polled once per frame. What went down, and how far the mouse moved, is
// kept for the report; driven by a test, the readings go step by step to
// the shared step player instead (host/InputSteps.h).
#pragma once

#include <windows.h>
#include <dinput.h>

#include "host/InputSteps.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {

class GameInput {
public:
    ~GameInput();
    // False when DirectInput or a device cannot be had; the game then runs without input.
    bool Open(HINSTANCE instance, HWND window);
    void DriveBySteps() { driven_ = true; }
    void Poll();
    // Driven: the driver has ended the run, or left a step waiting too long.
    bool Finished() const { return driven_ && steps_.Finished(); }
    bool Failed() const { return failed_; }
    int StepsDone() const { return steps_.StepsDone(); }
    // "keys down 0x2A 0x3C; buttons down 0; mouse moved 12 -3; reads 60/60".
    std::string Describe() const;

private:
    IDirectInput7A* input_ = nullptr;
    IDirectInputDevice7A* keyboard_ = nullptr;
    IDirectInputDevice7A* mouse_ = nullptr;
    uint8_t keys_[256] = {};
    uint8_t buttons_[8] = {};
    std::vector<int> keysDown_;    // scan codes, in the order they went down
    std::vector<int> buttonsDown_; // button numbers, likewise
    long moveX_ = 0, moveY_ = 0;
    int polls_ = 0, keyboardReads_ = 0, mouseReads_ = 0;
    bool driven_ = false, failed_ = false;
    host::StepPlayer steps_;
};

} // namespace game
