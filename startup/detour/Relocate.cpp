/*
 * Decodes whole 32-bit x86 instructions from a routine's entry until at least five bytes are
 * covered, and builds bytes that do the same work at another address. An instruction is copied as
 * it is or, when it is a relative branch, re-encoded with a 32-bit displacement counted from its
 * new position. Branch destinations are gathered on the way and checked after the loop, when the
 * extent of the displaced bytes is known. No live code is written here: the result goes to `out`,
 * which is filled on success alone.
 */
#include "startup/detour/Relocate.h"

#include <Zydis/Zydis.h>

#include <cstring>

namespace detour {

namespace {

void PutU32(std::vector<uint8_t>& code, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        code.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A branch with a 32-bit displacement to `target`, emitted at the end of
// `code`, which will sit at `destination`.
void EmitRel32(std::vector<uint8_t>& code, uint32_t destination, std::initializer_list<uint8_t> opcode, uint32_t target)
{
    code.insert(code.end(), opcode);
    // The processor counts the displacement from the end of the branch, so the four bytes still to
    // come are added. A jump emitted at 0x2000 to 0x1005 has next = 0x2005 and stores 0xFFFFF000,
    // which is -0x1000; unsigned wrap-around makes backward branches work.
    const uint32_t next = destination + static_cast<uint32_t>(code.size()) + 4;
    PutU32(code, target - next);
}

bool IsPadding(uint8_t byte)
{
    return byte == 0xCC || byte == 0x90;
}

// Asked about instructions without a relative operand, so the JMP meant here is an indirect or far
// one; a relative jump sets `ended` in the switch instead.
bool IsTerminator(const ZydisDecodedInstruction& insn)
{
    switch (insn.mnemonic) {
    case ZYDIS_MNEMONIC_RET:
    case ZYDIS_MNEMONIC_JMP:
    case ZYDIS_MNEMONIC_INT3: return true;
    default: return false;
    }
}

} // namespace

RelocateResult RelocatePrologue(const uint8_t* code, size_t available, uint32_t source, uint32_t destination,
                                Relocation& out)
{
    out = Relocation();
    ZydisDecoder decoder;
    if (ZYAN_FAILED(ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32)))
        return RelocateResult::Undecodable;

    std::vector<uint8_t> result;
    std::vector<uint32_t> branchTargets;
    std::vector<std::pair<uint8_t, uint8_t>> boundaries;
    size_t offset = 0;
    bool ended = false;
    while (offset < kPatchSize) {
        ZydisDecodedInstruction insn;
        // Passing the bytes that remain makes an instruction cut off by the end of the readable
        // range fail to decode instead of being read past it.
        if (ZYAN_FAILED(ZydisDecoderDecodeInstruction(&decoder, nullptr, code + offset, available - offset, &insn)))
            return RelocateResult::Undecodable;
        const uint32_t here = source + static_cast<uint32_t>(offset);
        const uint32_t next = here + insn.length;
        const uint32_t at = destination + static_cast<uint32_t>(result.size());
        // Must come before the instruction is appended, while result.size() is still the offset
        // where its copy starts.
        boundaries.emplace_back(static_cast<uint8_t>(offset), static_cast<uint8_t>(result.size()));

        if (insn.attributes & ZYDIS_ATTRIB_IS_RELATIVE) {
            // A prefix is refused because op0 would then be the prefix and not the opcode, and the
            // re-encoded branch would lose it.
            if (!insn.raw.imm[0].is_relative || insn.raw.prefix_count != 0)
                return RelocateResult::UnsupportedBranch;
            const uint32_t target = next + static_cast<uint32_t>(insn.raw.imm[0].value.s);
            const uint8_t op0 = code[offset];
            std::vector<uint8_t> one;
            switch (insn.mnemonic) {
            case ZYDIS_MNEMONIC_CALL:
                if (target == next)
                    return RelocateResult::ReadsOwnAddress;
                EmitRel32(one, at, {0xE8}, target);
                break;
            case ZYDIS_MNEMONIC_JMP:
                EmitRel32(one, at, {0xE9}, target);
                ended = true;
                break;
            default:
                if (insn.meta.category != ZYDIS_CATEGORY_COND_BR)
                    return RelocateResult::UnsupportedBranch;
                // Example: 74 (je) gives 0x80 | 4 = 0x84, so the two-byte branch becomes 0F 84 and
                // four displacement bytes.
                if (op0 >= 0x70 && op0 <= 0x7F) // short Jcc: the condition is the low nibble
                    EmitRel32(one, at, {0x0F, static_cast<uint8_t>(0x80 | (op0 & 0x0F))}, target);
                else if (op0 == 0x0F)
                    EmitRel32(one, at, {0x0F, code[offset + 1]}, target);
                else // loop and jecxz have no rel32 encoding
                    return RelocateResult::UnsupportedBranch;
                break;
            }
            branchTargets.push_back(target);
            result.insert(result.end(), one.begin(), one.end());
        } else {
            result.insert(result.end(), code + offset, code + offset + insn.length);
            if (IsTerminator(insn))
                ended = true;
        }
        offset += insn.length;

        if (ended) {
            // Control never falls through; what remains under the patch must
            // be padding, since it may belong to another routine.
            for (size_t i = offset; i < kPatchSize; ++i) {
                // A lone C3 followed by four CC bytes passes; C3 followed by 55 does not.
                if (i >= available || !IsPadding(code[i]))
                    return RelocateResult::TooShort;
            }
            break;
        }
    }

    // Instructions of 3 and 3 bytes displace 6, so byte 5 is off limits too; a routine ending
    // after 1 byte still loses all 5 to the patch. A branch back to the entry itself also counts
    // as internal.
    const uint32_t patchedEnd = source + static_cast<uint32_t>(offset > kPatchSize ? offset : kPatchSize);
    for (uint32_t target : branchTargets) {
        if (target >= source && target < patchedEnd)
            return RelocateResult::InternalBranch;
    }

    // With 3 and 3 bytes displaced, the jump back goes to source + 6, the first instruction left
    // intact. Code that has ended needs no way back.
    if (!ended) {
        boundaries.emplace_back(static_cast<uint8_t>(offset), static_cast<uint8_t>(result.size()));
        EmitRel32(result, destination, {0xE9}, source + static_cast<uint32_t>(offset));
    }
    out.code = std::move(result);
    out.displaced = offset;
    out.boundaries = std::move(boundaries);
    return RelocateResult::Ok;
}

const char* ToString(RelocateResult result)
{
    switch (result) {
    case RelocateResult::Ok: return "ok";
    case RelocateResult::Undecodable: return "undecodable instruction";
    case RelocateResult::TooShort: return "routine shorter than the patch";
    case RelocateResult::InternalBranch: return "branch into the patched bytes";
    case RelocateResult::UnsupportedBranch: return "relative form without a long encoding";
    case RelocateResult::ReadsOwnAddress: return "call to the next instruction";
    }
    return "?";
}

} // namespace detour
