/*
 * Identifies the running build by searching the host's code for the routine that reports its
 * version. DetectGameBuild fetches the section, and FindKnownBuild looks for each table row's byte
 * pattern in turn. The row found carries the patch addresses and the hook table column, so a wrong
 * match would select wrong addresses.
 */
#include "game/VersionDetection.h"

#include <cstring>

#include "sdk/IContext.h"

namespace {

const KnownBuild kBuilds[] = {
    {"CGamePatcher90716", 9, 7, 16, 0x4B8B39, 0x48B646, 0x421D00, 0x403F42, 0x403F10, 0x4E8435, BuildColumn::B90716},
    {"CGamePatcher10716", 1, 7, 16, 0x4B8B39, 0x48B646, 0x421D00, 0x403F42, 0x403F10, 0x4E8425, BuildColumn::B10716},
    {"CGamePatcher1083", 1, 8, 3, 0x4B8EC9, 0x48B9C6, 0x421C20, 0x403E62, 0x403E30, 0x4E92E5, BuildColumn::B1083},
    {"CGamePatcher1081", 1, 8, 1, 0x4B8C99, 0x48B716, 0x421C50, 0x403E92, 0x403E60, 0x4E8C45, BuildColumn::B1081},
    {"CGamePatcher9081", 9, 8, 1, 0x4B8E29, 0x48B756, 0x421C50, 0x403E92, 0x403E60, 0x4E8DC5, BuildColumn::B9081},
};

} // namespace

const KnownBuild* KnownBuilds(size_t* count)
{
    *count = sizeof(kBuilds) / sizeof(kBuilds[0]);
    return kBuilds;
}

std::array<uint8_t, kVersionPatternSize> VersionRoutinePattern(uint8_t major, uint8_t minor, uint8_t build)
{
    // Each number is the low byte of a little-endian 32-bit constant, followed by three zero
    // bytes. They sit at offsets 14, 20 and 26; 1.7.16 gives 01, 07 and 10 hex there.
    return {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x4C,  0x24, 0x08, 0x8B, 0x54, 0x24, 0x0C,  0xC7, 0x00, major,
            0x00, 0x00, 0x00, 0xC7, 0x01, minor, 0x00, 0x00, 0x00, 0xC7, 0x02, build, 0x00, 0x00, 0x00};
}

const KnownBuild* FindKnownBuild(const uint8_t* section, size_t size)
{
    if (!section || size < kVersionPatternSize)
        return nullptr;
    for (const KnownBuild& candidate : kBuilds) {
        const auto pattern = VersionRoutinePattern(candidate.major, candidate.minor, candidate.build);
        // The bound keeps the comparison inside the section: 30 bytes allow offset 0 only. The
        // whole section is scanned for one build before the next, so table order outranks
        // position.
        for (size_t at = 0; at + kVersionPatternSize <= size; ++at)
            if (section[at] == pattern[0] && std::memcmp(section + at, pattern.data(), kVersionPatternSize) == 0)
                return &candidate;
    }
    return nullptr;
}

const KnownBuild* DetectGameBuild(PluginSDK::IContext* context)
{
    void* address = nullptr;
    uint32_t size = 0;
    if (!context || !context->GetModuleSection(".text", &address, &size))
        return nullptr;
    return FindKnownBuild(static_cast<const uint8_t*>(address), size);
}
