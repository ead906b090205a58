// How much slower than natively the test bed runs this program. The runner
// measures it once per run (scripts/bed-factor) and hands it to every program
// as NEXIL_BED_FACTOR: about 1 where 32-bit code runs natively, several times
// that under emulation. Time limits and waits for something to happen are
// scaled by it; what a test checks is not.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace testsupport {

inline double BedFactor()
{
    const char* text = std::getenv("NEXIL_BED_FACTOR");
    const double factor = text ? std::atof(text) : 1.0;
    return factor > 1.0 && factor < 1000.0 ? factor : 1.0;
}

// `ms` on this bed, never less than `ms`.
inline uint32_t BedMs(uint32_t ms)
{
    const double scaled = static_cast<double>(ms) * BedFactor();
    return scaled >= 4294967295.0 ? 0xFFFFFFFEu : static_cast<uint32_t>(scaled);
}

} // namespace testsupport
