// A Direct3D 9 device made straight on the platform, with no module code in
// between: for the test bed's own checks, the effect tests and the floors the
// benchmarks measure the module against. Windowed, hardware vertex
// processing, multithreaded (as the module makes its own), presents at once.
#pragma once

#include "framework/ComPtr.h"
#include "tests/support/TestWindow.h"

#include <windows.h>
#include <d3d9.h>

#include <cstdio>
#include <string>

namespace testsupport {

struct BareDeviceOptions {
    int width = 64;
    int height = 64;
    bool depthBuffer = false; // a D24X8 depth-stencil surface with the back buffer
};

class BareDevice {
public:
    // Makes a window of the back buffer's size (or uses `window`) and the
    // device on it. False, with Reason() saying which step failed, when the
    // test bed cannot give one.
    bool Create(const BareDeviceOptions& options, HWND window = nullptr)
    {
        Release();
        if (!window) {
            if (!ownWindow_.Create(options.width, options.height))
                return Fail("no test window", 0);
            window = ownWindow_.Get();
        }
        window_ = window;
        d3d_ = ComPtr<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        if (!d3d_)
            return Fail("Direct3DCreate9 failed", 0);
        parameters_ = D3DPRESENT_PARAMETERS{};
        parameters_.BackBufferWidth = options.width;
        parameters_.BackBufferHeight = options.height;
        parameters_.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters_.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters_.hDeviceWindow = window;
        parameters_.Windowed = TRUE;
        parameters_.EnableAutoDepthStencil = options.depthBuffer ? TRUE : FALSE;
        parameters_.AutoDepthStencilFormat = options.depthBuffer ? D3DFMT_D24X8 : D3DFMT_UNKNOWN;
        parameters_.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        const HRESULT hr = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                              &parameters_, device_.Receive());
        if (FAILED(hr))
            return Fail("IDirect3D9::CreateDevice failed", hr);
        return true;
    }

    // The device first, then the Direct3D object and the window of our own.
    void Release()
    {
        device_.Reset();
        d3d_.Reset();
        ownWindow_.Destroy();
        window_ = nullptr;
    }

    IDirect3DDevice9* Device() const { return device_.Get(); }
    IDirect3D9* Direct3D() const { return d3d_.Get(); }
    HWND Window() const { return window_; }
    const D3DPRESENT_PARAMETERS& Parameters() const { return parameters_; }
    const std::string& Reason() const { return reason_; }

private:
    bool Fail(const char* what, HRESULT hr)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "%s (0x%08lx): the test bed gives no Direct3D 9 device", what,
                      static_cast<unsigned long>(hr));
        reason_ = text;
        device_.Reset();
        d3d_.Reset();
        return false;
    }

    TestWindow ownWindow_;
    HWND window_ = nullptr;
    ComPtr<IDirect3D9> d3d_;
    ComPtr<IDirect3DDevice9> device_;
    D3DPRESENT_PARAMETERS parameters_ = {};
    std::string reason_;
};

} // namespace testsupport

namespace testsupport {

// Hands the window's pending messages to it, once a frame.
inline void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// Milliseconds from the performance counter.
inline double NowMs()
{
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The floors' figure, as the benchmark scripts read it.
inline void PrintFrames(int frames, double ms)
{
    std::printf("bare: %d frames in %.1f ms (%.1f fps)\n", frames, ms, ms > 0 ? 1000.0 * frames / ms : 0.0);
}

// The same for the frames after the first `skipped` (started at
// `steadyStartMs`), printed only when there are any: the figure the
// benchmarks compare, as the module's start-up costs are not frame time.
inline void PrintSteadyFrames(int frames, int skipped, double steadyStartMs)
{
    if (skipped <= 0 || frames <= skipped || steadyStartMs <= 0)
        return;
    const double ms = NowMs() - steadyStartMs;
    std::printf("bare: steady %d frames in %.1f ms (%.1f fps)\n", frames - skipped, ms,
                ms > 0 ? 1000.0 * (frames - skipped) / ms : 0.0);
}

} // namespace testsupport
