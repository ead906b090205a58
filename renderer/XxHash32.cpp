/*
 * Hashes a byte range: blocks of 16 bytes feed four running values, the rest goes in as 4-byte
 * words and then single bytes, and a last mix spreads each bit over the result. 23 bytes make one
 * block, one word and three bytes. The sums and products rely on unsigned wrap-around.
 */
#include "renderer/XxHash32.h"

#include <cstring>

namespace {

constexpr uint32_t kPrime1 = 2654435761u;
constexpr uint32_t kPrime2 = 2246822519u;
constexpr uint32_t kPrime3 = 3266489917u;
constexpr uint32_t kPrime4 = 668265263u;
constexpr uint32_t kPrime5 = 374761393u;

uint32_t RotateLeft(uint32_t value, int bits)
{
    // `bits` has to be 1 ... 31; a shift by 32 would be undefined.
    return (value << bits) | (value >> (32 - bits));
}

// Little-endian, whatever the alignment.
uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
}

uint32_t Round(uint32_t accumulator, uint32_t input)
{
    accumulator += input * kPrime2;
    return RotateLeft(accumulator, 13) * kPrime1;
}

} // namespace

uint32_t XxHash32(const void* data, size_t size, uint32_t seed)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* const end = p + size;
    uint32_t hash;
    if (size >= 16) {
        uint32_t v1 = seed + kPrime1 + kPrime2, v2 = seed + kPrime2, v3 = seed, v4 = seed - kPrime1;
        for (; end - p >= 16; p += 16) {
            v1 = Round(v1, Read32(p));
            v2 = Round(v2, Read32(p + 4));
            v3 = Round(v3, Read32(p + 8));
            v4 = Round(v4, Read32(p + 12));
        }
        hash = RotateLeft(v1, 1) + RotateLeft(v2, 7) + RotateLeft(v3, 12) + RotateLeft(v4, 18);
    } else {
        // Under 16 bytes the four running values are skipped.
        hash = seed + kPrime5;
    }
    // Lengths beyond 32 bits count modulo 2^32.
    hash += static_cast<uint32_t>(size);
    for (; end - p >= 4; p += 4)
        hash = RotateLeft(hash + Read32(p) * kPrime3, 17) * kPrime4;
    for (; p < end; ++p)
        hash = RotateLeft(hash + *p * kPrime5, 11) * kPrime1;
    hash ^= hash >> 15;
    hash *= kPrime2;
    hash ^= hash >> 13;
    hash *= kPrime3;
    hash ^= hash >> 16;
    return hash;
}
