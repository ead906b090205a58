// The procedure in front of the game's window procedure, on a real window,
// with the overlay handler, the input service's capture and the lockMouse
// setting replaced by switches.
#include "startup/GameWindowProc.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

using startup::GameWindowProcedure;

struct Switches {
    bool overlayConsumes = false;
    bool captured = false;
    bool lockMouse = false;
    std::vector<UINT> overlaySaw;
    std::vector<UINT> gameSaw;
    std::vector<RECT> clips; // {-1,-1,-1,-1} stands for a released confinement
};
Switches* g_switches = nullptr;

LRESULT Overlay(HWND, UINT message, WPARAM, LPARAM)
{
    g_switches->overlaySaw.push_back(message);
    return g_switches->overlayConsumes ? 1 : 0;
}
bool Captured()
{
    return g_switches->captured;
}
bool LockMouse()
{
    return g_switches->lockMouse;
}
// A null rectangle is stored as the marker rather than skipped, so each call leaves one entry and
// the order of confining and releasing can be checked.
BOOL Clip(const RECT* rect)
{
    g_switches->clips.push_back(rect ? *rect : RECT{-1, -1, -1, -1});
    return TRUE;
}
// 77 differs from the 0 of a withheld message and the 1 of a consumed one, so the result alone
// tells which path a message took.
LRESULT CALLBACK Game(HWND, UINT message, WPARAM, LPARAM)
{
    g_switches->gameSaw.push_back(message);
    return 77;
}

class WindowProcedure : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_switches = &switches_;
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        // Messages that Windows itself sends to the window end in DefWindowProcA, so the records
        // hold only what Send passes in.
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "WindowProcTestClass";
        // The result is not checked because the class outlives each test: from the second test on,
        // registration fails as a duplicate and the window is made from the existing class.
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, wc.lpszClassName, "t", WS_OVERLAPPEDWINDOW, 40, 30, 320, 240, nullptr, nullptr,
                                  wc.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(window_);
        g_switches = nullptr;
    }
    // Calls Handle directly, without the message queue, so the result and the records are complete
    // on return. The procedure is a parameter so that one built with other services can be sent
    // through the same path.
    LRESULT Send(const GameWindowProcedure& procedure, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return procedure.Handle(Game, window_, message, wParam, lParam);
    }

    Switches switches_;
    HWND window_ = nullptr;
    GameWindowProcedure procedure_{GameWindowProcedure::Services{Overlay, Captured, LockMouse, Clip}};
};

// Messages withheld from the game while the overlay has the input, and
// some that never are.
const UINT kWithheld[] = {WM_SETCURSOR, WM_KEYDOWN,     WM_KEYUP,     WM_CHAR,        WM_SYSKEYDOWN,    WM_SYSKEYUP,
                          WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MBUTTONDBLCLK, WM_MOUSEWHEEL};
// WM_SYSCHAR, WM_DEADCHAR and WM_MOUSEHWHEEL are keyboard and mouse messages too, yet they pass
// during capture. The withheld set is therefore a list of particular messages, not the whole input
// range.
const UINT kAlwaysPassed[] = {WM_SYSCHAR, WM_DEADCHAR, WM_MOUSEHWHEEL, WM_PAINT, WM_TIMER, WM_USER + 5};

TEST_F(WindowProcedure, CaptureWithholdsKeyboardAndMouseOnly)
{
    for (bool captured : {false, true}) {
        switches_.captured = captured;
        for (UINT message : kWithheld) {
            switches_.gameSaw.clear();
            const LRESULT result = Send(procedure_, message);
            EXPECT_EQ(result, captured ? 0 : 77) << std::hex << message;
            EXPECT_EQ(switches_.gameSaw.size(), captured ? 0u : 1u) << std::hex << message;
        }
        for (UINT message : kAlwaysPassed) {
            switches_.gameSaw.clear();
            EXPECT_EQ(Send(procedure_, message), 77) << std::hex << message;
            EXPECT_EQ(switches_.gameSaw.size(), 1u) << std::hex << message;
        }
    }
    // overlaySaw is not cleared between messages, unlike gameSaw, so it adds up over both passes:
    // 2 * (12 + 6) = 36. Withheld messages count as well, which shows that the overlay is asked
    // before capture is applied.
    EXPECT_EQ(switches_.overlaySaw.size(), 2 * (std::size(kWithheld) + std::size(kAlwaysPassed)))
        << "the overlay sees every message first";
}

TEST_F(WindowProcedure, OverlayConsumedMessagesNeverReachTheGame)
{
    switches_.overlayConsumes = true;
    for (bool captured : {false, true}) {
        switches_.captured = captured;
        // With capture on, a result of 1 and not 0 shows that the overlay's answer wins.
        // WM_SYSCHAR is not withheld by capture, so only the overlay can stop it here.
        for (UINT message : {UINT(WM_SETCURSOR), UINT(WM_LBUTTONDOWN), UINT(WM_KEYDOWN), UINT(WM_SYSCHAR)})
            EXPECT_EQ(Send(procedure_, message), 1) << std::hex << message;
    }
    EXPECT_TRUE(switches_.gameSaw.empty());
}

TEST_F(WindowProcedure, SizeIsFixed)
{
    EXPECT_EQ(Send(procedure_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 100)), 1);
    // WM_SIZING passes a pointer to the proposed screen rectangle, which the receiver may change.
    // The 1000 by 900 proposal has to come back as the window's present rectangle, so dragging a
    // border has no effect.
    RECT proposed = {0, 0, 1000, 900};
    EXPECT_EQ(Send(procedure_, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&proposed)), 0);
    RECT current;
    GetWindowRect(window_, &current);
    EXPECT_TRUE(EqualRect(&proposed, &current));
    EXPECT_TRUE(switches_.gameSaw.empty()) << "neither reaches the game";
}

TEST_F(WindowProcedure, ActivationConfinesTheCursorOnlyWithLockMouse)
{
    for (WPARAM state : {WPARAM(WA_ACTIVE), WPARAM(WA_CLICKACTIVE), WPARAM(WA_INACTIVE)})
        EXPECT_EQ(Send(procedure_, WM_ACTIVATE, state), 77);
    EXPECT_TRUE(switches_.clips.empty()) << "lockMouse off: confinement untouched";
    EXPECT_EQ(switches_.gameSaw.size(), 3u);

    switches_.lockMouse = true;
    RECT client;
    GetClientRect(window_, &client);
    // GetClientRect starts at 0,0 while a clip rectangle is in screen coordinates. With a client
    // area of 300 by 200 whose corner is at 48,61 on the screen, the expected rectangle becomes
    // 48,61,348,261.
    POINT origin = {0, 0};
    ClientToScreen(window_, &origin);
    OffsetRect(&client, origin.x, origin.y);
    Send(procedure_, WM_ACTIVATE, WA_ACTIVE);
    // The activation state is only the low word of wParam; the high word is the minimised flag.
    // Comparing all of wParam, here 0x10002, with WA_CLICKACTIVE would miss this activation.
    Send(procedure_, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 1));
    Send(procedure_, WM_ACTIVATE, WA_INACTIVE);
    ASSERT_EQ(switches_.clips.size(), 3u);
    EXPECT_TRUE(EqualRect(&switches_.clips[0], &client));
    EXPECT_TRUE(EqualRect(&switches_.clips[1], &client));
    EXPECT_EQ(switches_.clips[2].left, -1) << "released";
    EXPECT_EQ(switches_.gameSaw.size(), 6u) << "activation always reaches the game";
}

TEST_F(WindowProcedure, WithoutAnInputServiceEverythingPasses)
{
    // Null stands for a service that is absent, so the procedure must test each pointer before
    // calling it. Messages from the withheld list then reach the game, as nothing can report a
    // capture.
    GameWindowProcedure alone(GameWindowProcedure::Services{nullptr, nullptr, nullptr, Clip});
    for (UINT message : kWithheld)
        EXPECT_EQ(Send(alone, message), 77);
    EXPECT_EQ(switches_.gameSaw.size(), std::size(kWithheld));
}

} // namespace
