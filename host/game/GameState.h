// The stand-in game's own state, which its routines work on. The routines
// are reached through fixed addresses with the game's arguments only, so,
// as in the game, what they share lives in one place.
#pragma once

#include <windows.h>
#include <ddraw.h>
#include <d3d.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/game/GameMap.h"

namespace game {

// An interface object the interface-scale routine rescales.
struct InterfaceObject {
    float scale = 1.0f;
    int rescales = 0;
    int refreshes = 0;
};

// A text the game's own text routine draws, in 640x480 units.
struct OwnText {
    int x, y;
    std::string text;
    uint8_t red, green, blue;
};

// A character as the game keeps it: its id at offset 24.
struct Character {
    uint8_t head[24] = {};
    int32_t id = 0;
    uint8_t rest[40] = {};
};

// A model object: bone count at 28, alpha override at 104, alpha at 844.
constexpr size_t kModelSize = 1024;
constexpr size_t kModelBoneCount = 28;
constexpr size_t kModelAlphaOverride = 104;
constexpr size_t kModelAlpha = 844;

// Counts of calls that reached each routine's own code, and what they saw.
struct RoutineLog {
    int updates = 0;
    int texts = 0;
    int interfaceScale = 0;
    int centredWidth = 0;
    int centredWidthSeen = 0;  // the width field while the routine ran
    int centredWidthAfter = 0; // and after it returned
    int markerLeft = 0, markerRight = 0, markerTop = 0;
    float markerSize = 0; // the interface markers, in screen pixels
    int offsetFirst = 0, offsetFirstX = 0;
    int offsetSecond = 0, offsetSecondX = 0;
    int frameTime = 0;
    double frameTimeSum = 0; // the steps the frame-time routine received
    double ownStepSum = 0;   // the steps the game passed it
    int rescales = 0, refreshes = 0;
    int objectDrawn = 0, trianglesDrawn = 0;
    int objectReleased = 0, mapLoaded = 0;
    int cullMode = 0, preDraw = 0, sceneRender = 0, suppressed = 0;
    long sceneArgumentSum = 0; // the arguments the scene render routine received
    int passThrough[3] = {};
    int vertexUpdate = 0, vertexAnimation = 0;
    int created = 0, destroyed = 0, resized = 0;
    int shadowSkipped = 0, materialDraw = 0, passBracket = 0;
    int playerControl = 0, lastControlled = 0;
    int hits = 0;
    float passSwitch = 0; // what the game last read from its pass switch
};

struct GameState {
    IDirect3DDevice3* device = nullptr; // while the screen is open
    int width = 640, height = 480;      // the game's resolution
    double clock = 0;                   // the game's time, advanced by the frame-time routine
    GameMap map;
    std::vector<uint8_t> mapScene; // the map scene object
    std::vector<uint8_t> model;    // the one model object
    std::vector<D3DMATRIX> bones;  // per-object array, sized by the model's bone count
    InterfaceObject firstInterface, secondInterface;
    std::vector<OwnText> ownTexts; // drawn by the game itself this frame
    Character player, hero, enemy;
    bool heroControlled = false; // the player takes the hero, whose hits then count as the player's
    RoutineLog log;
    // The sphere model, drawn by the cull-mode routine.
    std::vector<uint8_t> sphereVertices; // lit vertices
    std::vector<WORD> sphereIndices;
    DWORD sphereVertexCount = 0;
    D3DMATRIX sphereWorld;
};

GameState& State();

} // namespace game
