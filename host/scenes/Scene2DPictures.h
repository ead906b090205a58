// The pictures and sprite paths of the 2D screen, shared by the stand-in
// host's scene and the plain Direct3D 9 program that draws the same sprites
// for comparison. Pixels are 0x00RRGGBB.
#pragma once

#include <windows.h>

#include <cstdint>

namespace scene2d {

constexpr DWORD kKey = 0x00FF00FF; // magenta: transparent in the sprite sheet
constexpr int kSpriteSize = 32;
constexpr int kSpriteKinds = 4;
constexpr int kPictureW = 128, kPictureH = 96;

// A smooth picture (scaled without visible filter differences) with a frame.
inline uint32_t PicturePixel(int x, int y)
{
    if (x < 2 || y < 2 || x >= kPictureW - 2 || y >= kPictureH - 2)
        return 0x00F0F0F0;
    const uint32_t r = static_cast<uint32_t>(x * 255 / kPictureW);
    const uint32_t g = static_cast<uint32_t>(y * 255 / kPictureH);
    const uint32_t b = 160;
    return (r << 16) | (g << 8) | b;
}

// Four 32x32 sprites side by side, each a shape on the key colour.
inline uint32_t SpritePixel(int x, int y)
{
    const int kind = x / kSpriteSize;
    const int sx = x % kSpriteSize - kSpriteSize / 2, sy = y - kSpriteSize / 2;
    static const uint32_t colours[kSpriteKinds] = {0x00E0C020, 0x0020D060, 0x00D04080, 0x004080F0};
    bool inside = false;
    switch (kind) {
    case 0: inside = sx * sx + sy * sy < 14 * 14; break;                    // disc
    case 1: inside = (sx < 0 ? -sx : sx) + (sy < 0 ? -sy : sy) < 15; break; // diamond
    case 2: inside = (sx > -12 && sx < 12 && sy > -12 && sy < 12) && !(sx > -5 && sx < 5 && sy > -5 && sy < 5); break;
    default: inside = sy > -13 && sy < 13 && (sx < 0 ? -sx : sx) < (sy + 14) / 2; break; // triangle
    }
    if (!inside)
        return kKey;
    // A darker rim so edges are checked, not just flat colour.
    const bool rim = (sx * sx + sy * sy) % 37 == 0;
    return rim ? colours[kind] / 2 : colours[kind];
}

// Deterministic sprite path: a small linear congruential sequence per index.
inline void SpritePosition(int frame, int index, int width, int height, int* x, int* y)
{
    uint32_t s = static_cast<uint32_t>(index) * 2654435761u + 12345u;
    s = s * 1664525u + 1013904223u;
    const int baseX = static_cast<int>(s % static_cast<uint32_t>(width - kSpriteSize));
    s = s * 1664525u + 1013904223u;
    const int baseY = static_cast<int>(s % static_cast<uint32_t>(height - kSpriteSize));
    const int span = width - kSpriteSize;
    *x = (baseX + frame * (1 + index % 5)) % span;
    *y = (baseY + frame * (1 + index % 3)) % (height - kSpriteSize);
}

} // namespace scene2d
