// The display-scaling fix: the game draws at a fixed pixel size, so on a
// scaled desktop it is marked as aware of high DPI in the per-user
// compatibility layers and the player is asked to start it again.
#pragma once

#include <windows.h>

#include <string>

namespace startup {

class DisplayScalingFix {
public:
    // What the check needs from the system; replaced by tests.
    struct Platform {
        // HORZRES and DESKTOPHORZRES of the screen.
        void (*screenWidths)(int* scaled, int* physical);
        void (*exitProcess)(UINT code);
    };
    static Platform SystemPlatform();

    // `key` is the opened compatibility key (owned from here on; null when it
    // could not be opened: the check is then skipped); `valueName` is the
    // game executable's full file name.
    DisplayScalingFix(HKEY key, std::wstring valueName, Platform platform = SystemPlatform());
    ~DisplayScalingFix();
    DisplayScalingFix(const DisplayScalingFix&) = delete;
    DisplayScalingFix& operator=(const DisplayScalingFix&) = delete;

    // Opens (or creates) HKCU\...\AppCompatFlags\Layers for the running
    // executable.
    static DisplayScalingFix& Instance();

    // Returns when nothing has to be done; otherwise tells the player, sets
    // the mark and ends the process.
    void CheckDisplayScaling();
    bool IsHighDpiAwareSet();
    bool SetHighDpiAware();

private:
    // False with `error` set on a registry failure; a missing value reads
    // as empty.
    bool ReadValue(std::wstring& value, std::string& error);

    HKEY key_;
    std::wstring valueName_;
    Platform platform_;
};

} // namespace startup
