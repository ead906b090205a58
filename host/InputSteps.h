// The turns of a stand-in program driven from outside (a user, or a test
// sending X events): program and driver take turns through empty files in
// the working folder. For step k the program writes "input-want-k"; the
// driver does its part and writes "input-sent-k"; the program then runs
// frames until the input has settled and prints what the game read during
// the step ("input: step k keys ... buttons ... motion ..."). The driver ends
// the run with "input-end". Shared by the stand-in host and the stand-in game.
#pragma once

#include <windows.h>
#include <dinput.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/BedTime.h"

namespace host {

inline bool FileExists(const std::string& name)
{
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool CreateEmptyFile(const std::string& name)
{
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// What the game read in one step: the keys and buttons down at its last
// read, and the mouse motion of all its reads together.
struct StepReading {
    uint8_t keys[256] = {};
    DIMOUSESTATE2 mouse = {};
    long motionX = 0, motionY = 0;

    void Add(const uint8_t* frameKeys, const DIMOUSESTATE2& frameMouse)
    {
        std::memcpy(keys, frameKeys, sizeof(keys));
        mouse = frameMouse;
        motionX += frameMouse.lX;
        motionY += frameMouse.lY;
    }

    // "keys 1E 2A buttons 1 motion 40 -25": key codes down (or "none"),
    // buttons as 1 left, 2 right, 4 middle, and the motion.
    std::string Describe() const
    {
        std::string text = "keys";
        char part[48];
        for (int key = 0; key < 256; ++key) {
            if (keys[key] & 0x80) {
                std::snprintf(part, sizeof(part), " %02X", key);
                text += part;
            }
        }
        if (text == "keys")
            text += " none";
        const int buttons = ((mouse.rgbButtons[0] & 0x80) ? 1 : 0) + ((mouse.rgbButtons[1] & 0x80) ? 2 : 0) +
            ((mouse.rgbButtons[2] & 0x80) ? 4 : 0);
        std::snprintf(part, sizeof(part), " buttons %d motion %ld %ld", buttons, motionX, motionY);
        return text + part;
    }
};

// The turns of the driven scene.
class StepPlayer {
public:
    // Called once per frame with what the game read; false when the driver
    // left the scene waiting too long.
    bool Frame(const uint8_t* keys, const DIMOUSESTATE2& mouse)
    {
        const DWORD now = GetTickCount();
        if (finished_)
            return true;
        if (!asked_) {
            if (!CreateEmptyFile(StepFile("input-want-")))
                return Fail("cannot write the step file");
            asked_ = true;
            sent_ = false;
            askedAt_ = now;
            settleFrames_ = 0;
            reading_ = StepReading();
        }
        reading_.Add(keys, mouse);
        if (!sent_) {
            if (FileExists("input-end")) {
                finished_ = true;
                std::printf("input: driver ended after %d steps\n", step_ - 1);
                std::fflush(stdout);
                return true;
            }
            if (FileExists(StepFile("input-sent-"))) {
                sent_ = true;
                sentAt_ = now;
            } else if (now - askedAt_ > testsupport::BedMs(kDriverWaitMs))
                return Fail("the driver did not answer");
            return true;
        }
        // The platform delivers X events to the game's thread as it takes its
        // messages, between frames: a few frames and some time let them land.
        // (On a slow bed the frames take longer by themselves.)
        if (++settleFrames_ < kSettleFrames || now - sentAt_ < kSettleMs)
            return true;
        std::printf("input: step %d %s\n", step_, reading_.Describe().c_str());
        // Whether the system shows the cursor over the game after the step.
        CURSORINFO cursor = {};
        cursor.cbSize = sizeof(cursor);
        const bool shown = GetCursorInfo(&cursor) && (cursor.flags & CURSOR_SHOWING);
        std::printf("input: cursor %d %s\n", step_, shown ? "shown" : "hidden");
        std::fflush(stdout);
        ++step_;
        asked_ = false;
        return true;
    }

    bool Finished() const { return finished_; }
    // Steps whose reading has been printed.
    int StepsDone() const { return step_ - 1; }

private:
    static constexpr DWORD kDriverWaitMs = 30000;
    static constexpr DWORD kSettleMs = 400;
    static constexpr int kSettleFrames = 10;

    std::string StepFile(const char* prefix) const { return prefix + std::to_string(step_); }

    bool Fail(const char* why)
    {
        std::printf("input: step %d: %s\n", step_, why);
        return false;
    }

    int step_ = 1;
    bool asked_ = false, sent_ = false, finished_ = false;
    DWORD askedAt_ = 0, sentAt_ = 0;
    int settleFrames_ = 0;
    StepReading reading_;
};

} // namespace host
