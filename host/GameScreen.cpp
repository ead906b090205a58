/*
 * Sets up the DirectDraw screen and describes the surfaces that go with it, and handles the
 * window's messages. OpenGameScreen runs once its window and DirectDraw object exist in the
 * environment; PumpMessages then passes waiting messages on to the window procedure.
 */
#include "host/GameScreen.h"

#include <cstring>

namespace host {

const GUID kIidDirectDraw4 = {0x9C59509A, 0x39BD, 0x11D1, {0x8C, 0x4A, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};

// Stops at the first failure. Outputs of later steps are not written, so the caller should start
// all four pointers at null to know what to release.
const char* OpenGameScreen(HostEnv& env, IDirectDraw4** dd, IDirectDrawSurface4** primary, IDirectDrawSurface4** back,
                           IDirectDrawClipper** clipper)
{
    if (FAILED(env.ddraw->QueryInterface(kIidDirectDraw4, reinterpret_cast<void**>(dd))))
        return "QueryInterface(IDirectDraw4)";
    // Exclusive mode has to come before the display mode change and the flipping primary, which
    // both depend on it.
    if (FAILED((*dd)->SetCooperativeLevel(env.window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)))
        return "SetCooperativeLevel";
    if (FAILED((*dd)->SetDisplayMode(static_cast<DWORD>(env.width), static_cast<DWORD>(env.height), 32, 0, 0)))
        return "SetDisplayMode";

    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof(d));
    // DirectDraw checks the size field and rejects a structure without it.
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    d.dwBackBufferCount = 1;
    if (FAILED((*dd)->CreateSurface(&d, primary, nullptr)))
        return "CreateSurface(primary chain)";
    // The back buffer was created with the primary and is only looked up here; the lookup adds a
    // reference that the caller must release.
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    if (FAILED((*primary)->GetAttachedSurface(&caps, back)))
        return "GetAttachedSurface(back buffer)";
    if (FAILED((*dd)->CreateClipper(0, clipper, nullptr)) || FAILED((*clipper)->SetHWnd(0, env.window)) ||
        FAILED((*primary)->SetClipper(*clipper)))
        return "clipper";
    return nullptr;
}

DDSURFACEDESC2 PlainSurfaceDescription(DWORD width, DWORD height, DWORD memory)
{
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = width;
    d.dwHeight = height;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | memory;
    // The nested pixel format has a size field of its own to fill in.
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = 32;
    // Eight bits each for red, green and blue; the top byte of a pixel belongs to no mask.
    d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
    d.ddpfPixelFormat.dwGBitMask = 0xFF00;
    d.ddpfPixelFormat.dwBBitMask = 0xFF;
    return d;
}

LRESULT CALLBACK GameWindowProc(HWND window, UINT message, WPARAM wp, LPARAM lp)
{
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcA(window, message, wp, lp);
}

void PumpMessages()
{
    MSG msg;
    // Returns as soon as the queue is empty instead of waiting, so it can be called between
    // frames.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace host
