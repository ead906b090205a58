// The stand-in game's routines as the code at their fixed addresses reaches
// them. The game never calls them directly: every call goes through the
// build's address (GameBuilds.h), so a detour placed there by the module is
// what runs. Each routine's own code is a function named standin_<Name>,
// which the entry at the address jumps to.
//
// Calling conventions (what a detour of each must match):
//   cdecl, caller removes the arguments, unless marked thiscall (object in
//   ecx, the callee removes the rest).
#pragma once

#include <cstdint>

#include "host/game/GameBuilds.h"

#define STANDIN_THISCALL __attribute__((thiscall))

namespace game {

// Per-frame update of the game; no arguments.
typedef void (*UpdateFn)();
// Draws a text at (x, y) in 640x480 screen units with its colour; returns 0.
typedef int (*TextFn)(int x, int y, const char* text, int red, int green, int blue);
// Fits the interface to the game's resolution; no arguments.
typedef void (*InterfaceScaleFn)();
// Lays out an interface object whose 32-bit field at offset 12 is the width it is laid out for; returns
// the width it used.
typedef int(STANDIN_THISCALL* CentredWidthFn)(void* object);
// Place an interface element; return the x they placed it at.
typedef int (*OffsetSecondArgFn)(int y, int x);
typedef int (*OffsetFirstArgFn)(int x, int y);
// Advances the game's clock (the object) by a time step in seconds; returns 1.
typedef int(STANDIN_THISCALL* FrameTimeFn)(void* clock, float seconds);
// The interface objects and their rescale and refresh routines.
typedef void* (*InterfaceGetterFn)();
typedef void(STANDIN_THISCALL* InterfaceRescaleFn)(void* object, float factor);
typedef void(STANDIN_THISCALL* InterfaceRefreshFn)(void* object);
// A map scene object draws a run of its map parts; returns the triangles drawn.
typedef int(STANDIN_THISCALL* ObjectDrawnFn)(void* sceneObject, void* parts, int count);
// Releases a map scene object's geometry.
typedef void(STANDIN_THISCALL* ObjectReleasedFn)(void* sceneObject);
// Loads the map into a map scene object; returns 1.
typedef int(STANDIN_THISCALL* MapLoadedFn)(void* sceneObject);
// Draws a model with a cull mode (0 or 1); returns 1.
typedef int(STANDIN_THISCALL* CullModeFn)(void* model, int mode);
// Before the main scene's objects: returns 1.
typedef int(STANDIN_THISCALL* SceneStepFn)(void* scene);
// Renders the 3D scene of a frame with an argument of the frame's; returns 1.
typedef int(STANDIN_THISCALL* SceneRenderFn)(void* scene, int argument);
// A model's vertices for this frame (skinning); returns 0.
typedef int(STANDIN_THISCALL* EffectVertexUpdateFn)(void* model);
// Creation and destruction of a model; per-object arrays resized to its bones.
typedef int(STANDIN_THISCALL* ModelFn)(void* model);
// Draws a map part with its material; returns 1.
typedef int(STANDIN_THISCALL* MaterialDrawFn)(void* object, void* drawArgument);
// The post-processing bracket of a frame; returns its byte.
typedef int(STANDIN_THISCALL* PassBracketFn)(void* scene);
// Animates a map object's vertices; returns true.
typedef bool(STANDIN_THISCALL* EffectVertexAnimationFn)(void* object, void* sceneObject, float frameTime);
// The player takes control of a character; returns the previous one.
typedef int(STANDIN_THISCALL* PlayerControlFn)(void* player, int id);
// A hit message of some kind between characters; returns 1 when handled.
typedef int(STANDIN_THISCALL* HitFn)(void* character, int kind, const void* message, int a, int b);

template <class Fn>
Fn At(uint32_t address)
{
    return reinterpret_cast<Fn>(static_cast<uintptr_t>(address));
}

template <class T>
T* Variable(uint32_t address)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// The version routine: stores the build's triple through three pointers.
typedef void (*VersionFn)(int* major, int* minor, int* build);

} // namespace game
