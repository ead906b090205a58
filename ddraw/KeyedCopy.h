// The CPU blit rules of the software backing, on 32-bit pixels. Portable:
// no Windows API, so the rules are checked natively.
#pragma once

#include <cstdint>

namespace keyed_copy {

struct Keys {
    bool hasSource = false;
    uint32_t source = 0; // colour bits compared, alpha ignored
    bool hasDestination = false;
    uint32_t destination = 0;
};

constexpr uint32_t kColourBits = 0x00FFFFFF;
constexpr uint32_t kOpaque = 0xFF000000;

// Whether source pixel s replaces destination pixel d. A primary destination
// never takes a pixel that is entirely 0 (the empty parts of the back buffer).
inline bool Takes(uint32_t s, uint32_t d, const Keys& keys, bool primaryDestination)
{
    if (keys.hasSource && (s & kColourBits) == (keys.source & kColourBits))
        return false;
    if (keys.hasDestination && (d & kColourBits) != (keys.destination & kColourBits))
        return false;
    if (primaryDestination && s == 0)
        return false;
    return true;
}

// Combines one row; every written pixel is made opaque.
inline void CombineRow(const uint32_t* source, uint32_t* destination, int count, const Keys& keys,
                       bool primaryDestination)
{
    for (int i = 0; i < count; ++i)
        if (Takes(source[i], destination[i], keys, primaryDestination))
            destination[i] = source[i] | kOpaque;
}

// Nearest-neighbour map from destination index to source index.
inline int SourceIndex(int destinationIndex, int destinationSize, int sourceSize)
{
    if (destinationSize <= 0 || sourceSize <= 0)
        return 0;
    const double step = static_cast<double>(destinationSize) / static_cast<double>(sourceSize);
    int s = static_cast<int>(static_cast<double>(destinationIndex) / step);
    return s >= sourceSize ? sourceSize - 1 : s;
}

} // namespace keyed_copy
