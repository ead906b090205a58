// Pixels read back one at a time and compared per channel with a tolerance;
// a filled rectangle is checked by probing either side of each of its edges.
#pragma once

#include "framework/ComPtr.h"

#include <windows.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <sstream>

namespace testsupport {

// What ReadPixel answers when the pixel cannot be read.
constexpr DWORD kUnreadable = 0xDEADBEEF;

// Pixel (x, y) of a 32-bit surface: render targets through a system-memory
// copy (GetRenderTargetData), lockable ones directly.
inline DWORD ReadPixel(IDirect3DDevice9* device, IDirect3DSurface9* surface, int x, int y)
{
    if (!device || !surface)
        return kUnreadable;
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc)))
        return kUnreadable;
    ComPtr<IDirect3DSurface9> copy;
    IDirect3DSurface9* readable = surface;
    if (desc.Usage & D3DUSAGE_RENDERTARGET) {
        if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                       copy.Receive(), nullptr)) ||
            FAILED(device->GetRenderTargetData(surface, copy.Get())))
            return kUnreadable;
        readable = copy.Get();
    }
    DWORD value = kUnreadable;
    D3DLOCKED_RECT locked;
    RECT r = {x, y, x + 1, y + 1};
    if (SUCCEEDED(readable->LockRect(&locked, &r, D3DLOCK_READONLY))) {
        value = *static_cast<const DWORD*>(locked.pBits);
        readable->UnlockRect();
    }
    return value;
}

// Red, green and blue each within `tolerance` steps; alpha is not compared
// (X8 formats leave it undefined).
inline bool CompareColor(DWORD actual, DWORD expected, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return false;
    }
    return true;
}

inline std::string Hex(DWORD colour)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(8) << std::setfill('0') << colour;
    return s.str();
}

// CompareColor for EXPECT_TRUE, saying both colours when they differ.
inline ::testing::AssertionResult ColourNear(DWORD actual, DWORD expected, int tolerance = 0)
{
    if (CompareColor(actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << Hex(actual) << ", expected " << Hex(expected) << " within "
                                         << tolerance << " a channel";
}

// Reads the pixel at (x, y) of whatever a test draws into.
using PixelReader = std::function<DWORD(int x, int y)>;

// A rectangle [left, right) x [top, bottom) filled with `inside` on a
// background of `outside`: the pixels just inside and just outside each edge,
// at the middle of that edge. Probes that would fall off `bounds` are skipped.
inline ::testing::AssertionResult RectangleEdges(const PixelReader& read, const RECT& r, DWORD inside, DWORD outside,
                                                 int tolerance, SIZE bounds)
{
    const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    struct Probe {
        const char* where;
        int x, y;
        bool in;
    };
    const Probe probes[] = {
        {"left edge, inside", r.left, midY, true},         {"left edge, outside", r.left - 1, midY, false},
        {"right edge, inside", r.right - 1, midY, true},   {"right edge, outside", r.right, midY, false},
        {"top edge, inside", midX, r.top, true},           {"top edge, outside", midX, r.top - 1, false},
        {"bottom edge, inside", midX, r.bottom - 1, true}, {"bottom edge, outside", midX, r.bottom, false},
    };
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    bool failed = false;
    for (const Probe& p : probes) {
        if (p.x < 0 || p.y < 0 || p.x >= bounds.cx || p.y >= bounds.cy)
            continue;
        const DWORD expected = p.in ? inside : outside;
        const DWORD got = read(p.x, p.y);
        if (!CompareColor(got, expected, tolerance)) {
            if (!failed)
                result = ::testing::AssertionFailure();
            failed = true;
            result << p.where << " (" << p.x << ", " << p.y << "): " << Hex(got) << ", expected " << Hex(expected)
                   << "; ";
        }
    }
    return result;
}

} // namespace testsupport
