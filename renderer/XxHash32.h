// xxHash32, the 32-bit non-cryptographic hash the renderer keys cached
// values and geometry by.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t XxHash32(const void* data, size_t size, uint32_t seed = 0);
