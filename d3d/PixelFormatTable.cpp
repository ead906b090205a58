/*
 * Builds a constant table of DirectDraw pixel formats with two helpers, which zero a
 * DDPIXELFORMAT, set its size and fill the union members that suit the kind of format.
 */
#include "d3d/PixelFormatTable.h"

namespace {

// Also serves luminance and alpha-only formats: DDPIXELFORMAT overlays their bit count and masks
// on the RGB members, so L8 passes its 0xFF mask as `r`.
DDPIXELFORMAT Rgb(DWORD flags, DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a)
{
    DDPIXELFORMAT f = {};
    f.dwSize = sizeof(DDPIXELFORMAT);
    f.dwFlags = flags;
    f.dwRGBBitCount = bits;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    f.dwRGBAlphaBitMask = a;
    return f;
}

DDPIXELFORMAT Depth(DWORD bits, DWORD mask, DWORD stencilMask)
{
    DDPIXELFORMAT f = {};
    f.dwSize = sizeof(DDPIXELFORMAT);
    // A zero stencil mask means no stencil: Depth(16, 0xFFFE, 0x0001) gets both flags, Depth(16,
    // 0xFFFF, 0) only DDPF_ZBUFFER.
    f.dwFlags = DDPF_ZBUFFER | (stencilMask ? DDPF_STENCILBUFFER : 0);
    f.dwZBufferBitDepth = bits;
    f.dwZBitMask = mask;
    f.dwStencilBitMask = stencilMask;
    return f;
}

} // namespace

// Positions matter: IsOfferedTextureFormat leaves out A8R3G3B2 by its index 7, so inserting or
// moving an entry before it would hide the wrong format.
const DDPIXELFORMAT kPixelFormats[kPixelFormatCount] = {
    Rgb(DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0),
    Rgb(DDPF_RGB, 8, 0xE0, 0x1C, 0x03, 0),                                           // R3G3B2
    Rgb(DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0),                                    // X1R5G5B5
    Rgb(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0),                                    // R5G6B5
    Rgb(DDPF_RGB, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0),                              // R8G8B8
    Rgb(DDPF_RGB, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0),                              // X8R8G8B8
    Rgb(DDPF_RGB, 32, 0x0000FF, 0x00FF00, 0xFF0000, 0),                              // X8B8G8R8
    Rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xE0, 0x1C, 0x03, 0xFF00),                  // A8R3G3B2
    Rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000),            // A4R4G4B4
    Rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000),            // A1R5G5B5
    Rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000u), // A8R8G8B8
    Rgb(DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0),                                           // L8
    Rgb(DDPF_ALPHA, 8, 0, 0, 0, 0),                                                  // A8 (depth in the bit count)
    Rgb(DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00),                  // A8L8
    Depth(16, 0xFFFF, 0),
    Depth(24, 0xFFFFFF00u, 0),
    Depth(32, 0xFFFFFF00u, 0),
    Depth(32, 0xFFFFFFFFu, 0),
    Depth(32, 0xFFFFFF00u, 0x000000FF),
    Depth(16, 0xFFFE, 0x0001),
};
