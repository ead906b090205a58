// State the game's hooks share with the rest of the module, program-wide
// because the hooks are plain routines the game calls. Everything here is
// used on the game's main thread only.
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "game/FramePacer.h"
#include "game/HookTables.h"
#include "game/InterfaceLayout.h"

class CWidescreen;

// Set at every call of the game's update hook; the renderer's scene hook
// clears it when the game starts rendering a 3D scene, so it stays set in
// frames without one, such as the main menu.
bool IsInGameUpdate();
void SetInGameUpdate(bool inUpdate);

// The widescreen service as of the latest update hook call (not counted):
// the text hook queues into it.
CWidescreen* UpdatingWidescreen();
void SetUpdatingWidescreen(CWidescreen* widescreen);

// What the interface layout hooks work with: the game's resolution and,
// for the interface scale routine they replace, the build's interface
// routines. Set when the patcher switches the layout hooks on.
struct LayoutHookTarget {
    InterfaceLayout layout{640, 480};
    InterfaceScaleAddresses interfaceScale = {};
};
LayoutHookTarget& LayoutHooks();

// The performance counter (or the multimedia clock) and Sleep, with the
// system timer at its 1 ms period from the first sleep on.
std::unique_ptr<PacerClock> MakeSystemPacerClock();

// The pacer of the game's update routine, on the system clock; its rate
// history is the overlay's FPS plot.
FramePacer& GameFramePacer();

// Reads and writes of the game's own state for the renderer, installed by
// the patcher's render hooks. Until then (and for an unrecognised build)
// they are the neutral ones: the origin, the identity view, a pass switch
// that does nothing, and no texture information.
struct GameStateAccessors {
    std::function<D3DXVECTOR3()> cameraPosition;
    std::function<D3DXMATRIX()> viewMatrix;
    std::function<void(bool)> setPassSwitch; // true: the game's own pass is switched off
    std::function<const void*(int32_t)> textureInfo;
};
GameStateAccessors& GameState();
