// The Direct3D 6 objects on the test bed: one window, the framework context
// with the device context registered as its service, and a DirectDraw
// family per test. Pixels are read back from a render target of our own.
#pragma once

#include "d3d/Direct3D6.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace d3dbed {

constexpr int kTargetSize = 64;

// The shared window, context and device; set up once per program.
class Bed : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static IDirect3DDevice9* Device();
    static HWND Window();
};

// A render target on the real device and the pixel read-back.
struct Target {
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* readBack = nullptr;
    bool Create(IDirect3DDevice9* device);
    ~Target();
    // 0xAARRGGBB at (x, y), or 0xDEADBEEF when the read failed.
    uint32_t Pixel(IDirect3DDevice9* device, int x, int y);
};

// Within `tolerance` per channel (alpha not compared).
bool SameColour(uint32_t a, uint32_t b, int tolerance);

template <class T> void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The reference count of a COM object as AddRef/Release see it.
inline ULONG CountOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

} // namespace d3dbed
