// The detours this module puts on the game's routines. Each reaches the
// game's own code through the trampoline the detour kit keeps for it.
#pragma once

#include "game/HookTables.h"

// The detour for a table row, or null where this module has none (the row
// is then left unhooked).
void* DetourForRole(HookRole role);
// The per-frame update routine (no arguments): paced, wrapped in
// "GameUpdate" and "GamePostUpdate".
void* GameUpdateDetour();
// The game's text-drawing routine (x, y, text, red, green, blue): queued for
// the end of the frame instead of drawn.
void* TextDrawDetour();
