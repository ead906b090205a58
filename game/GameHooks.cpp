#include "game/GameHooks.h"

#include <windows.h>

#include "framework/ProcessContext.h"
#include "game/CWidescreen.h"
#include "game/GameEvents.h"
#include "game/GameLoop.h"
#include "overlay/NexilConfig.h"
#include "startup/detour/Detour.h"

using PluginSDK::RefPtr;

namespace {

// The player-control, hit and frame-time routines are this-calls (the object
// in ecx, arguments on the stack, popped by the callee). A fast-call with an
// unused second register argument has the same shape and is written the same
// way by every compiler. The update routine is a plain call.
typedef int32_t(__fastcall* PlayerControlFn)(void* self, void* unused, int32_t id);
typedef int32_t(__fastcall* CharacterHitFn)(void* self, void* unused, int32_t kind, const void* message, int32_t third,
                                            int32_t fourth);
typedef int32_t(__fastcall* FrameTimeFn)(void* self, void* unused, float step);
typedef void(__cdecl* GameUpdateFn)();

template <class Fn>
Fn Original(Fn detour)
{
    return reinterpret_cast<Fn>(detour::DetourKit::Instance().TrampolineFor(reinterpret_cast<const void*>(detour)));
}

void __cdecl OnGameUpdate()
{
    SetInGameUpdate(true);
    PluginSDK::CContext* context = nexil::ProcessContext::Get();
    RefPtr<CWidescreen> widescreen = nexil::ProcessContext::FindService<CWidescreen>("IWidescreen", "CWidescreen");
    SetUpdatingWidescreen(widescreen.Get());
    const GameUpdateFn original = Original(&OnGameUpdate);
    if (!original)
        return;
    RunPacedUpdate(
        context, GameFramePacer(), NexilConfig::GetConfig().main.maxFPS,
        [](void* routine) { reinterpret_cast<GameUpdateFn>(routine)(); }, reinterpret_cast<void*>(original));
}

int32_t __fastcall OnPlayerControl(void* self, void*, int32_t id)
{
    const PlayerControlFn original = Original(&OnPlayerControl);
    const int32_t result = original ? original(self, nullptr, id) : 0;
    SendPlayerControlled(nexil::ProcessContext::Get(), id);
    return result;
}

int32_t __fastcall OnCharacterHit(void* self, void*, int32_t kind, const void* message, int32_t third, int32_t fourth)
{
    CharacterHitFields hit;
    if (DecodeCharacterHit(kind, self, message, &hit))
        SendCharacterHit(nexil::ProcessContext::Get(), hit);
    const CharacterHitFn original = Original(&OnCharacterHit);
    return original ? original(self, nullptr, kind, message, third, fourth) : 0;
}

// The game's own time step gives way to the paced, smoothed one.
int32_t __fastcall OnFrameTime(void* self, void*, float)
{
    const FrameTimeFn original = Original(&OnFrameTime);
    return original ? original(self, nullptr, GameFramePacer().SmoothedFrameTime()) : 0;
}

} // namespace

void* DetourForRole(HookRole role)
{
    switch (role) {
    case HookRole::FrameTimeArgument: return reinterpret_cast<void*>(&OnFrameTime);
    case HookRole::PlayerControl: return reinterpret_cast<void*>(&OnPlayerControl);
    case HookRole::CharacterHit: return reinterpret_cast<void*>(&OnCharacterHit);
    default: return nullptr;
    }
}

void* GameUpdateDetour()
{
    return reinterpret_cast<void*>(&OnGameUpdate);
}

void* TextDrawDetour()
{
    return nullptr;
}
