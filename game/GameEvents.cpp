/*
 * Translates raw game data into named maps and sends them on the context's bus. A hit is first
 * decoded into plain fields and sent in a separate step, so decoding needs no context. Without a
 * context, or when no map comes back, the events are dropped, but a due frame still runs the
 * game's update.
 */
#include "game/GameEvents.h"

#include <cstring>

#include "sdk/IContext.h"
#include "sdk/PluginHelpers.h"

using namespace PluginSDK;

namespace {

int16_t ReadInt16(const void* base, size_t offset)
{
    int16_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
    return value;
}

RefPtr<IVariantMap> NewMap(IContext* context)
{
    RefPtr<IVariantMap> map;
    if (context)
        context->CreateVariantMap(map.Receive());
    return map;
}

} // namespace

bool DecodeCharacterHit(int32_t kind, const void* object, const void* message, CharacterHitFields* out)
{
    if (kind != kHitMessageKind || !object || !message || !out)
        return false;
    // Copied with memcpy, so the address needs neither alignment nor a matching type.
    int32_t source;
    std::memcpy(&source, static_cast<const uint8_t*>(object) + 24, sizeof(source));
    const int32_t pose = ReadInt16(message, 4);
    out->sourceID = source;
    out->targetID = ReadInt16(message, 0);
    out->sourceWeaponType = ReadInt16(message, 6);
    // A pose of 1100 gives 76 with breakDefense 1; a pose of -5 stays -5 with breakDefense 0.
    out->sourcePose = pose % 1024; // C++ keeps the sign of the pose
    out->breakDefense = pose > 1023 ? 1u : 0u;
    return true;
}

void SendCharacterHit(IContext* context, const CharacterHitFields& hit)
{
    RefPtr<IVariantMap> map = NewMap(context);
    // The map is also empty for a null context, so this check covers the SendEvent call below as
    // well.
    if (!map)
        return;
    MapSetInt(context, map.Get(), "sourceID", hit.sourceID);
    MapSetInt(context, map.Get(), "targetID", hit.targetID);
    MapSetInt(context, map.Get(), "sourceWeaponType", hit.sourceWeaponType);
    MapSetInt(context, map.Get(), "sourcePose", hit.sourcePose);
    MapSetUInt(context, map.Get(), "breakDefense", hit.breakDefense);
    context->SendEvent(nullptr, "CharacterHit", map.Get());
}

void SendPlayerControlled(IContext* context, int32_t id)
{
    RefPtr<IVariantMap> map = NewMap(context);
    if (!map)
        return;
    MapSetInt(context, map.Get(), "id", id);
    context->SendEvent(nullptr, "PlayerCtrled", map.Get());
}

bool RunPacedUpdate(IContext* context, FramePacer& pacer, int32_t maxFps, void (*gameUpdate)(void*), void* data)
{
    // Asked before anything else: a call that comes too early sends no event and does not run the
    // game's routine.
    if (!pacer.FrameDue(maxFps))
        return false;
    RefPtr<IVariantMap> map = NewMap(context);
    if (map) {
        MapSetFloat(context, map.Get(), "delta", pacer.SmoothedFrameTime());
        context->SendEvent(nullptr, "GameUpdate", map.Get());
    }
    gameUpdate(data);
    if (map)
        context->SendEvent(nullptr, "GamePostUpdate", map.Get());
    return true;
}
