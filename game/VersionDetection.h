// Recognising the game's build by its version routine, which stores three
// constants through three pointer arguments:
//   mov eax,[esp+4]; mov ecx,[esp+8]; mov edx,[esp+12];
//   mov dword [eax],M; mov dword [ecx],m; mov dword [edx],b
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "game/HookTables.h"
#include "game/IGamePatcher.h"

namespace PluginSDK {
struct IContext;
}

struct KnownBuild {
    const char* name; // the patcher class of the build
    uint8_t major, minor, build;
    uint32_t a1, a2, a3, a4, a5, a6; // flag, flag, text, nop, update, jump patch addresses
    BuildColumn column;              // its addresses in the hook tables
};

// In search order: the first build whose routine is found wins.
const KnownBuild* KnownBuilds(size_t* count);

constexpr size_t kVersionPatternSize = 30;
std::array<uint8_t, kVersionPatternSize> VersionRoutinePattern(uint8_t major, uint8_t minor, uint8_t build);

// The first known build whose routine occurs in the section, or null. A
// section shorter than the pattern matches nothing.
const KnownBuild* FindKnownBuild(const uint8_t* section, size_t size);

// Looks in the host's ".text" section through the context.
const KnownBuild* DetectGameBuild(PluginSDK::IContext* context);
