// The window every Windows test and benchmark draws into: a visible pop-up
// of the given size at the top-left corner of the screen.
#pragma once

#include <windows.h>

namespace testsupport {

inline HWND CreateTestWindow(int width, int height)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "NexilTestWindow";
    RegisterClassA(&wc); // fails harmlessly once the class exists
    return CreateWindowA(wc.lpszClassName, "test", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

// Owns one test window; destroyed with it.
class TestWindow {
public:
    TestWindow() = default;
    TestWindow(int width, int height) : window_(CreateTestWindow(width, height)) {}
    ~TestWindow() { Destroy(); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool Create(int width, int height)
    {
        Destroy();
        window_ = CreateTestWindow(width, height);
        return window_ != nullptr;
    }
    void Destroy()
    {
        if (window_)
            DestroyWindow(window_);
        window_ = nullptr;
    }
    HWND Get() const { return window_; }

private:
    HWND window_ = nullptr;
};

} // namespace testsupport
