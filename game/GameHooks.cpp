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
// The interface layout routines: the centred-width routine and the scene
// render are this-calls, the two placement routines plain calls with the
// x first or second.
typedef int32_t(__fastcall* CentredWidthFn)(void* self, void* unused);
typedef int32_t(__cdecl* PlacementFn)(int32_t first, int32_t second);
typedef int32_t(__fastcall* SceneRenderFn)(void* scene, void* unused, int32_t argument);
typedef void*(__cdecl* InterfaceGetterFn)();
typedef void(__fastcall* InterfaceRescaleFn)(void* object, void* unused, float factor);
typedef void(__fastcall* InterfaceRefreshFn)(void* object, void* unused);

template <class Fn>
Fn Original(Fn detour)
{
    return reinterpret_cast<Fn>(detour::DetourKit::Instance().TrampolineFor(reinterpret_cast<const void*>(detour)));
}

template <class Fn>
Fn GameRoutine(uint32_t address)
{
    return reinterpret_cast<Fn>(static_cast<uintptr_t>(address));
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

// The game's text routine: the text waits in the widescreen service's queue
// for the end of the frame, where it is drawn with the module's font; the
// game's own drawing does not take place. A plain call, arguments removed by
// the caller.
int32_t __cdecl OnGameText(int32_t x, int32_t y, const char* text, int32_t red, int32_t green, int32_t blue)
{
    if (CWidescreen* widescreen = UpdatingWidescreen())
        widescreen->Texts().Queue().Push(x, y, text, static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                         static_cast<uint8_t>(blue));
    return 0;
}

// The game's own time step gives way to the paced, smoothed one.
int32_t __fastcall OnFrameTime(void* self, void*, float)
{
    const FrameTimeFn original = Original(&OnFrameTime);
    return original ? original(self, nullptr, GameFramePacer().SmoothedFrameTime()) : 0;
}

// Replaces the game's fit of its interface to the screen (which would
// stretch it over the whole width): both interface objects are scaled for
// the centred 4:3 column instead.
void __cdecl OnInterfaceScale()
{
    const LayoutHookTarget& target = LayoutHooks();
    const InterfaceScaleAddresses& at = target.interfaceScale;
    if (!at.firstGetter || !at.firstRescale || !at.scale || !at.secondGetter || !at.secondRefresh || !at.secondRescale)
        return;
    float* gameScale = reinterpret_cast<float*>(static_cast<uintptr_t>(at.scale));
    const float scale = target.layout.Scale();
    void* first = GameRoutine<InterfaceGetterFn>(at.firstGetter)();
    GameRoutine<InterfaceRescaleFn>(at.firstRescale)(first, nullptr, scale / *gameScale);
    const float previous = *gameScale;
    *gameScale = scale;
    void* second = GameRoutine<InterfaceGetterFn>(at.secondGetter)();
    GameRoutine<InterfaceRefreshFn>(at.secondRefresh)(second, nullptr);
    GameRoutine<InterfaceRescaleFn>(at.secondRescale)(second, nullptr, scale / previous);
}

// The object's width field (offset 12) is the game's full width while the
// game lays it out, and the column's width afterwards.
int32_t __fastcall OnCentredWidth(void* self, void*)
{
    const InterfaceLayout& layout = LayoutHooks().layout;
    int32_t* width = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(self) + 12);
    *width = layout.GameWidth();
    const CentredWidthFn original = Original(&OnCentredWidth);
    const int32_t result = original ? original(self, nullptr) : 0;
    *width = layout.ColumnWidth();
    return result;
}

int32_t __cdecl OnOffsetSecondArgument(int32_t first, int32_t x)
{
    const PlacementFn original = Original(&OnOffsetSecondArgument);
    return original ? original(first, LayoutHooks().layout.Shifted(x)) : 0;
}

int32_t __cdecl OnOffsetFirstArgument(int32_t x, int32_t second)
{
    const PlacementFn original = Original(&OnOffsetFirstArgument);
    return original ? original(LayoutHooks().layout.Shifted(x), second) : 0;
}

// A frame that renders a 3D scene is no longer a menu frame.
int32_t __fastcall OnSceneRender(void* scene, void*, int32_t argument)
{
    SetInGameUpdate(false);
    const SceneRenderFn original = Original(&OnSceneRender);
    return original ? original(scene, nullptr, argument) : 0;
}

} // namespace

void* DetourForRole(HookRole role)
{
    switch (role) {
    case HookRole::InterfaceScale: return reinterpret_cast<void*>(&OnInterfaceScale);
    case HookRole::CentredWidth: return reinterpret_cast<void*>(&OnCentredWidth);
    case HookRole::OffsetSecondArgument: return reinterpret_cast<void*>(&OnOffsetSecondArgument);
    case HookRole::OffsetFirstArgument: return reinterpret_cast<void*>(&OnOffsetFirstArgument);
    case HookRole::SceneRender: return reinterpret_cast<void*>(&OnSceneRender);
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
    return reinterpret_cast<void*>(&OnGameText);
}
