/*
 * Runs each message for the game's window ahead of the game's own code. The detour fetches the
 * trampoline to that code and gives it to Handle, which offers the message to the overlay, answers
 * sizing itself, adjusts the cursor clip on activation and drops input while it is captured. What
 * remains goes on to the game through the trampoline.
 */
#include "startup/GameWindowProc.h"

#include "startup/detour/Detour.h"

namespace startup {

namespace {

bool IsWithheldWhileCaptured(UINT message)
{
    switch (message) {
    case WM_SETCURSOR:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: return true;
    // The mouse messages are numbered in one run, so a range check takes in moves, the left, right
    // and middle buttons with their double-clicks, and the wheel.
    default: return message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL;
    }
}

// The client rectangle in screen coordinates.
RECT ClientRectOnScreen(HWND window)
{
    RECT client = {};
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    // GetClientRect starts at (0, 0), so adding the origin is enough: an 800 by 600 client area at
    // (100, 50) becomes (100, 50, 900, 650).
    OffsetRect(&client, origin.x, origin.y);
    return client;
}

} // namespace

LRESULT GameWindowProcedure::Handle(Procedure game, HWND window, UINT message, WPARAM wParam, LPARAM lParam) const
{
    if (services_.overlayHandler && services_.overlayHandler(window, message, wParam, lParam))
        return 1;

    if (message == WM_SIZE)
        return 1;
    if (message == WM_SIZING) {
        // The proposed rectangle becomes the current one: the size never changes.
        RECT current;
        if (lParam && GetWindowRect(window, &current))
            *reinterpret_cast<RECT*>(lParam) = current;
        return 0;
    }
    if (message == WM_ACTIVATE) {
        if (services_.lockMouse && services_.lockMouse()) {
            // The high word of wParam tells whether the window is minimized, so it must be cut off
            // before comparing.
            const WORD state = LOWORD(wParam);
            if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
                const RECT clip = ClientRectOnScreen(window);
                services_.clipCursor(&clip);
            } else if (state == WA_INACTIVE) {
                // A null rectangle lets the cursor roam the whole screen again. The activation
                // message itself still reaches the game.
                services_.clipCursor(nullptr);
            }
        }
    } else if (IsWithheldWhileCaptured(message)) {
        if (services_.inputCaptured && services_.inputCaptured())
            return 0;
    }
    return game(window, message, wParam, lParam);
}

LRESULT CALLBACK GameWindowProcDetour(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto game = reinterpret_cast<GameWindowProcedure::Procedure>(
        detour::DetourKit::Instance().TrampolineFor(reinterpret_cast<void*>(GameWindowProcDetour)));
    if (!game)
        return DefWindowProcA(window, message, wParam, lParam);
    return ModuleWindowProcedure().Handle(game, window, message, wParam, lParam);
}

const GameWindowProcedure& ModuleWindowProcedure()
{
    static const GameWindowProcedure procedure(GameWindowProcedure::ModuleServices());
    return procedure;
}

} // namespace startup
