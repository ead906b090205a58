// Copies the first instructions of a routine into a trampoline so they can
// run from another address. A detour overwrites the routine's first five
// bytes with a jump; the instructions it covers must run elsewhere, with
// every relative branch pointed back at its original destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace detour {

// Size of the jump written over a routine's entry (E9 rel32).
constexpr size_t kPatchSize = 5;
// Room a trampoline may need: the displaced instructions grow at most by the
// longer branch forms, and the jump back follows them.
constexpr size_t kTrampolineCapacity = 64;

enum class RelocateResult {
    Ok,
    Undecodable,       // the decoder does not know an instruction
    TooShort,          // the routine ends before five bytes, followed by code
    InternalBranch,    // a branch lands inside the bytes the jump overwrites
    UnsupportedBranch, // loop/jecxz and other relative forms with no long encoding
    ReadsOwnAddress,   // call to the next instruction (the return address is the code's own position)
};

struct Relocation {
    std::vector<uint8_t> code; // trampoline bytes, jump back included
    size_t displaced = 0;      // bytes of the routine the trampoline replaces
    // Start of each displaced instruction (and of the jump back, paired with
    // the first byte after the displaced ones): offset in the routine, offset
    // in the trampoline. A thread stopped at one of them can be moved across.
    std::vector<std::pair<uint8_t, uint8_t>> boundaries;
};

// Relocates the instructions covering the first kPatchSize bytes of `code`
// (readable for `available` bytes, located at `source`) to run at
// `destination`. On failure `out` is left empty.
RelocateResult RelocatePrologue(const uint8_t* code, size_t available, uint32_t source, uint32_t destination,
                                Relocation& out);

const char* ToString(RelocateResult result);

} // namespace detour
