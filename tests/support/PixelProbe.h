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
#include <vector>

namespace testsupport {

// What ReadPixel answers when the pixel cannot be read.
constexpr DWORD kUnreadable = 0xDEADBEEF;

// The surface itself when it can be locked; a render target through a
// system-memory copy (GetRenderTargetData) held in `copy`. Null when neither.
inline IDirect3DSurface9* LockableView(IDirect3DDevice9* device, IDirect3DSurface9* surface,
                                       const D3DSURFACE_DESC& desc, ComPtr<IDirect3DSurface9>& copy)
{
    if (!(desc.Usage & D3DUSAGE_RENDERTARGET))
        return surface;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                   copy.Receive(), nullptr)) ||
        FAILED(device->GetRenderTargetData(surface, copy.Get())))
        return nullptr;
    return copy.Get();
}

// Pixel (x, y) of a 32-bit surface.
inline DWORD ReadPixel(IDirect3DDevice9* device, IDirect3DSurface9* surface, int x, int y)
{
    D3DSURFACE_DESC desc;
    if (!device || !surface || FAILED(surface->GetDesc(&desc)))
        return kUnreadable;
    ComPtr<IDirect3DSurface9> copy;
    IDirect3DSurface9* readable = LockableView(device, surface, desc, copy);
    DWORD value = kUnreadable;
    D3DLOCKED_RECT locked;
    RECT r = {x, y, x + 1, y + 1};
    if (readable && SUCCEEDED(readable->LockRect(&locked, &r, D3DLOCK_READONLY))) {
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

// Every pixel of a 32-bit surface, row after row; empty when unreadable.
struct Picture {
    UINT width = 0;
    UINT height = 0;
    std::vector<DWORD> pixels;
    DWORD At(int x, int y) const
    {
        if (x < 0 || y < 0 || static_cast<UINT>(x) >= width || static_cast<UINT>(y) >= height)
            return kUnreadable;
        return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
    }
};

// The whole of a 32-bit surface.
inline Picture ReadPicture(IDirect3DDevice9* device, IDirect3DSurface9* surface)
{
    Picture picture;
    D3DSURFACE_DESC desc;
    if (!device || !surface || FAILED(surface->GetDesc(&desc)))
        return picture;
    ComPtr<IDirect3DSurface9> copy;
    IDirect3DSurface9* readable = LockableView(device, surface, desc, copy);
    D3DLOCKED_RECT locked;
    if (!readable || FAILED(readable->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return picture;
    picture.width = desc.Width;
    picture.height = desc.Height;
    picture.pixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
        const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + locked.Pitch * y);
        for (UINT x = 0; x < desc.Width; ++x)
            picture.pixels[static_cast<size_t>(y) * desc.Width + x] = row[x];
    }
    readable->UnlockRect();
    return picture;
}

// Two pictures of one size whose every pixel agrees within `tolerance` a
// channel (alpha not compared); says how many differ and where the first
// ones are. An unread picture never agrees.
inline ::testing::AssertionResult SamePicture(const Picture& actual, const Picture& expected, int tolerance = 0)
{
    if (actual.pixels.empty() || expected.pixels.empty())
        return ::testing::AssertionFailure() << "a picture could not be read";
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << "sizes differ: " << actual.width << "x" << actual.height << " and "
                                             << expected.width << "x" << expected.height;
    size_t differing = 0;
    std::ostringstream first;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        if (CompareColor(actual.pixels[i], expected.pixels[i], tolerance))
            continue;
        if (differing < 5)
            first << " (" << i % actual.width << ", " << i / actual.width << "): " << Hex(actual.pixels[i])
                  << " instead of " << Hex(expected.pixels[i]) << ";";
        ++differing;
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " of " << actual.pixels.size()
                                         << " pixels differ by more than " << tolerance
                                         << " a channel, first:" << first.str();
}

} // namespace testsupport
