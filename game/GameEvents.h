// The game's own moments as events on the plug-in context's bus: the paced
// frame update ("GameUpdate", the game's update, "GamePostUpdate" with the
// same map), the character the player now controls ("PlayerCtrled") and
// hits between characters ("CharacterHit"). The hooks in the game's code
// call these; everything here runs on the game's main thread.
#pragma once

#include <cstdint>

#include "game/FramePacer.h"

namespace PluginSDK {
struct IContext;
}

// The only hit messages that raise an event.
constexpr int32_t kHitMessageKind = 5;

struct CharacterHitFields {
    int32_t sourceID = 0;
    int32_t targetID = 0;
    int32_t sourceWeaponType = 0;
    int32_t sourcePose = 0;    // the pose with its defence-break bit taken off
    uint32_t breakDefense = 0; // 1 when the pose value is above 1023
};

// Reads a hit from the hit routine's object (the attacker's id at offset 24)
// and the message (target id at 0, pose at 4, weapon at 6, 16-bit signed).
// False, and nothing read, for kinds other than kHitMessageKind.
bool DecodeCharacterHit(int32_t kind, const void* object, const void* message, CharacterHitFields* out);

void SendCharacterHit(PluginSDK::IContext* context, const CharacterHitFields& hit);
void SendPlayerControlled(PluginSDK::IContext* context, int32_t id);

// One call of the game's update routine: paced, and when a frame is due
// wrapped in "GameUpdate" and "GamePostUpdate" with "delta" the smoothed
// frame time. Returns whether the game's routine ran.
bool RunPacedUpdate(PluginSDK::IContext* context, FramePacer& pacer, int32_t maxFps, void (*gameUpdate)(void*),
                    void* data);
