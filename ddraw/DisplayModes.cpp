/*
 * Answers the emulated object's display questions from plain numbers. Enumeration and the
 * current-mode query both take a reader function, pull DEVMODEA records through it and turn bit
 * depth and size into a DDSURFACEDESC2 with DescribeDisplayMode. Capabilities come from constants
 * and need no reader. Nothing is kept between calls, and records are copied out no further than
 * the size the caller put in dwSize.
 */
#include "ddraw/DisplayModes.h"

#include <cstring>
#include <new>

namespace {

constexpr DWORD kCapsMaxSize = 380;
constexpr DWORD kCapsMinSize = 316;
static_assert(sizeof(DDCAPS) == kCapsMaxSize, "DDCAPS is the DirectX 7 record");
static_assert(sizeof(DDSURFACEDESC2) == 124, "DDSURFACEDESC2 size");
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT size");

struct ModeKey {
    DWORD bits, width, height, refresh;
    // Ignores the refresh rate: 640x480x16 at 60 Hz and at 75 Hz are the same mode here but differ
    // under operator==. Enumeration picks between the two by its flags.
    bool SameMode(const ModeKey& o) const { return bits == o.bits && width == o.width && height == o.height; }
    bool operator==(const ModeKey& o) const { return SameMode(o) && refresh == o.refresh; }
};

} // namespace

bool ReadSystemDisplaySettings(DWORD index, DEVMODEA* mode)
{
    std::memset(mode, 0, sizeof(*mode));
    // EnumDisplaySettingsA needs dmSize set before the call.
    mode->dmSize = sizeof(*mode);
    return EnumDisplaySettingsA(nullptr, index, mode) != FALSE;
}

DDSURFACEDESC2 DescribeDisplayMode(DWORD bits, DWORD width, DWORD height, DWORD refreshRate)
{
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    d.dwWidth = width;
    d.dwHeight = height;
    // Bits divided by 8 would round 15 down to one byte per pixel and 4 down to none, so both have
    // their own formula. A width of 640 gives 1280 at 15 bits, 320 at 4 bits and 2560 at 32 bits.
    // No row padding is added.
    if (bits == 15)
        d.lPitch = static_cast<LONG>(2 * width);
    else if (bits == 4)
        d.lPitch = static_cast<LONG>(width / 2);
    else
        d.lPitch = static_cast<LONG>((bits / 8) * width);
    d.dwRefreshRate = refreshRate;
    DDPIXELFORMAT& pf = d.ddpfPixelFormat;
    pf.dwRGBBitCount = bits;
    switch (bits) {
    case 8: pf.dwFlags = DDPF_PALETTEINDEXED8 | DDPF_RGB; break;
    case 4:
        pf.dwFlags = DDPF_PALETTEINDEXED4 | DDPF_RGB;
        pf.dwRBitMask = 0xFF0000;
        pf.dwGBitMask = 0xFF00;
        pf.dwBBitMask = 0xFF;
        break;
    case 15:
        pf.dwFlags = DDPF_RGB;
        pf.dwRBitMask = 0x7C00;
        pf.dwGBitMask = 0x3E0;
        pf.dwBBitMask = 0x1F;
        break;
    case 16:
        pf.dwFlags = DDPF_RGB;
        pf.dwRBitMask = 0xF800;
        pf.dwGBitMask = 0x7E0;
        pf.dwBBitMask = 0x1F;
        break;
    // Takes 24 and 32 bits, and also a depth of 0 from a current-mode read that failed.
    default:
        pf.dwFlags = DDPF_RGB;
        pf.dwRBitMask = 0xFF0000;
        pf.dwGBitMask = 0xFF00;
        pf.dwBBitMask = 0xFF;
        break;
    }
    return d;
}

HRESULT FillEmulatedCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps)
{
    if (!driverCaps && !emulationCaps)
        return E_INVALIDARG;
    // The driver record's size decides when both records are given. It is capped before the
    // minimum test, so an oversized record is accepted while one below 316 bytes is refused.
    DWORD size = driverCaps ? driverCaps->dwSize : emulationCaps->dwSize;
    if (size > kCapsMaxSize)
        size = kCapsMaxSize;
    if (size < kCapsMinSize)
        return E_INVALIDARG;

    DDCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = size;
    caps.dwCaps = 0xF4428641;
    caps.dwCaps2 = 0x00681A00;
    caps.dwCKeyCaps = DDCKEYCAPS_DESTBLT | DDCKEYCAPS_SRCBLT;
    caps.dwFXCaps = 0x000156C0;
    caps.dwPalCaps = DDPCAPS_8BIT | DDPCAPS_PRIMARYSURFACE | DDPCAPS_ALLOW256;
    caps.ddsOldCaps.dwCaps = 0x3040797C;
    caps.ddsCaps.dwCaps = 0x3040797C;
    caps.ddsCaps.dwCaps2 = DDSCAPS2_MIPMAPSUBLEVEL;

    for (DDCAPS* target : {driverCaps, emulationCaps}) {
        if (!target)
            continue;
        // Taken before the copy, because the copy overwrites the target's dwSize.
        DWORD own = target->dwSize > kCapsMaxSize ? kCapsMaxSize : target->dwSize;
        std::memcpy(target, &caps, own);
    }
    return DD_OK;
}

HRESULT EnumerateDisplayModes(DisplaySettingsReader read, DWORD flags, const DDSURFACEDESC2* filter, void* context,
                              LPDDENUMMODESCALLBACK2 callback)
{
    // The two flags are the lowest bits, so a value above their union carries an unknown bit.
    if (!callback || flags > (DDEDM_REFRESHRATES | DDEDM_STANDARDVGAMODES))
        return E_INVALIDARG;
    const bool withRates = (flags & DDEDM_REFRESHRATES) != 0;

    std::vector<ModeKey> settings;
    try {
        DEVMODEA mode;
        // The whole list is read before the first callback, so running out of memory is reported
        // before the caller has seen a mode.
        for (DWORD i = 0; read(i, &mode); ++i) {
            if (settings.size() == settings.capacity())
                settings.reserve(settings.size() + 128);
            settings.push_back({mode.dmBitsPerPel, mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency});
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }

    for (size_t i = 0; i < settings.size(); ++i) {
        const ModeKey& s = settings[i];
        bool skip = false;
        // Looks through all earlier settings, since equal modes need not be neighbours. The first
        // one met is the one that stays.
        for (size_t j = 0; j < i && !skip; ++j)
            skip = settings[j] == s || (!withRates && settings[j].SameMode(s));
        if (skip)
            continue;
        if (filter) {
            if ((filter->dwFlags & DDSD_WIDTH) && filter->dwWidth != s.width)
                continue;
            if ((filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight != s.height)
                continue;
            if ((filter->dwFlags & DDSD_PIXELFORMAT) && filter->ddpfPixelFormat.dwRGBBitCount != s.bits)
                continue;
            if ((filter->dwFlags & DDSD_REFRESHRATE) && filter->dwRefreshRate != s.refresh)
                continue;
        }
        DDSURFACEDESC2 d = DescribeDisplayMode(s.bits, s.width, s.height, withRates ? s.refresh : 0);
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        // Cancelling is a normal end: the caller still gets DD_OK.
        if (callback(&d, context) == DDENUMRET_CANCEL)
            break;
    }
    return DD_OK;
}

HRESULT DescribeCurrentDisplayMode(DisplaySettingsReader read, DDSURFACEDESC2* out)
{
    if (!out)
        return E_INVALIDARG;
    DEVMODEA mode;
    // A failed read is not an error to the caller: it yields a mode with zero size and depth.
    if (!read(ENUM_CURRENT_SETTINGS, &mode))
        std::memset(&mode, 0, sizeof(mode));
    DDSURFACEDESC2 d = DescribeDisplayMode(mode.dmBitsPerPel, mode.dmPelsWidth, mode.dmPelsHeight, 0);
    DWORD size = out->dwSize;
    if (size < 108)
        return E_INVALIDARG;
    if (size > sizeof(d))
        size = sizeof(d);
    std::memcpy(out, &d, size);
    return DD_OK;
}
