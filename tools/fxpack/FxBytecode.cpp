/*
 * Walks a shader's 32-bit words from the version word to the end marker, tracking the largest
 * register number a float constant definition writes; a second function maps a profile name to its
 * register count, so a caller can compare the two.
 */
#include "tools/fxpack/FxBytecode.h"

#include <cstring>

namespace fxpack {
namespace {

constexpr uint32_t kOpcodeMask = 0xFFFF;
constexpr uint32_t kOpDef = 0x51;
constexpr uint32_t kOpComment = 0xFFFE;
constexpr uint32_t kOpEnd = 0xFFFF;
constexpr uint32_t kRegisterConst = 2;

uint32_t RegisterType(uint32_t token)
{
    // The five-bit type is split: bits 28-30 give its low three bits and bits 11-12 its high two.
    // For 0xA00F0003 that is 2 | 0 = 2, a float constant, and the low 11 bits give register 3.
    return ((token >> 28) & 0x7) | ((token >> 8) & 0x18);
}

} // namespace

int HighestDefinedConstant(const uint8_t* code, size_t size)
{
    if (!code || size < 8 || size % 4 != 0)
        return -1;
    const size_t count = size / 4;
    auto word = [&](size_t i) {
        uint32_t w;
        std::memcpy(&w, code + i * 4, 4);
        return w;
    };
    // Shader model 2 and later give every instruction its length in bits 24-27.
    if (((word(0) >> 8) & 0xFF) < 2)
        return -1;
    int highest = -1;
    size_t i = 1;
    while (i < count) {
        const uint32_t token = word(i);
        const uint32_t opcode = token & kOpcodeMask;
        if (opcode == kOpEnd)
            return highest;
        if (opcode == kOpComment) {
            i += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        const size_t length = (token >> 24) & 0xF;
        if (opcode == kOpDef && length >= 1 && i + 1 < count && RegisterType(word(i + 1)) == kRegisterConst) {
            int reg = static_cast<int>(word(i + 1) & 0x7FF);
            if (reg > highest)
                highest = reg;
        }
        i += 1 + length;
    }
    // Reached when a length steps past the last word or no end marker appears; what was found so
    // far is discarded.
    return -1;
}

int ConstantRegisterCount(const std::string& profile)
{
    static const struct {
        const char* profile;
        int registers;
    } kProfiles[] = {{"ps_2_0", 32},  {"ps_2_a", 32},  {"ps_2_b", 32}, {"ps_3_0", 224},
                     {"vs_2_0", 256}, {"vs_2_a", 256}, {"vs_3_0", 256}};
    for (const auto& p : kProfiles)
        if (profile == p.profile)
            return p.registers;
    return 0;
}

} // namespace fxpack
