// The surface descriptions the DirectDraw and Direct3D tests ask for, as the
// game fills them in.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <cstring>

namespace testsupport {

// Caps, and a size when one is given.
inline DDSURFACEDESC2 SurfaceDescription(DWORD caps, DWORD width = 0, DWORD height = 0)
{
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | (width ? DDSD_WIDTH | DDSD_HEIGHT : 0);
    d.dwWidth = width;
    d.dwHeight = height;
    d.ddsCaps.dwCaps = caps;
    return d;
}

// A primary with `backBuffers` back buffers to flip through, for 3D drawing.
inline DDSURFACEDESC2 FlipChainDescription(DWORD backBuffers)
{
    DDSURFACEDESC2 d = SurfaceDescription(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE);
    d.dwFlags |= DDSD_BACKBUFFERCOUNT;
    d.dwBackBufferCount = backBuffers;
    return d;
}

} // namespace testsupport
