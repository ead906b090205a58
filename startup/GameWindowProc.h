// The procedure placed in front of the game's window procedure: the
// overlay's input handling sees every message first, keyboard and mouse
// messages are withheld from the game while the overlay has the input, the
// cursor is kept inside the window on request, and the size is fixed.
#pragma once

#include <windows.h>

namespace startup {

class GameWindowProcedure {
public:
    struct Services {
        // The overlay library's message handler; non-zero: consumed.
        LRESULT (*overlayHandler)(HWND, UINT, WPARAM, LPARAM);
        // The input service's answer; false when there is no input service.
        bool (*inputCaptured)();
        // The lockMouse setting.
        bool (*lockMouse)();
        BOOL (*clipCursor)(const RECT*);
    };
    typedef LRESULT(CALLBACK* Procedure)(HWND, UINT, WPARAM, LPARAM);

    explicit GameWindowProcedure(Services services) : services_(services) {}

    // Runs one message; `game` is the game's own procedure (the trampoline).
    LRESULT Handle(Procedure game, HWND window, UINT message, WPARAM wParam, LPARAM lParam) const;

    // The services of the running module: the overlay library, the "IInput"
    // service of the process-wide context, and the settings.
    static Services ModuleServices();

private:
    Services services_;
};

// The process-wide procedure the detour runs.
const GameWindowProcedure& ModuleWindowProcedure();
// The detour placed on the game's window procedure; reaches the game's code
// through its trampoline.
LRESULT CALLBACK GameWindowProcDetour(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace startup
