// Where each known build keeps the routines and variables the module hooks
// or reads. One row per host routine, one address column per build; 0 means
// the build has no such routine. The detours themselves live with the code
// that hooks (GamePatcher.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// Address columns, in the order the rows list them.
enum class BuildColumn : uint8_t { B1081, B1083, B9081, B10716, B90716 };
constexpr size_t kBuildColumns = 5;

enum class HookTable : uint8_t {
    Layout, // screen layout and the frame-time argument
    Scene,  // scene load and objects, for the renderer
    Render, // draws, for the renderer
    Events, // player control and hits
};

enum class HookRole : uint8_t {
    InterfaceScale,
    CentredWidth,
    OffsetSecondArgument,
    OffsetFirstArgument,
    FrameTimeArgument,
    ObjectDrawn,
    ObjectReleased,
    MapLoaded,
    CullModeAroundDraw,
    MainScenePreDraw,
    PassThrough,
    SceneRender,
    SuppressedGameDraw,
    EffectVertexUpdate,
    ObjectCreated,
    ObjectDestroyed,
    PerObjectArrayResize,
    PassThroughSecond,
    PassThroughThird,
    SkippedDuringShadowPass,
    MaterialDrawRedirect,
    RendererPassBracket,
    EffectVertexAnimation,
    PlayerControl,
    CharacterHit,
};

struct HookRow {
    HookTable table;
    HookRole role;
    uint32_t address[kBuildColumns]; // by BuildColumn
};

// Every row, tables in the order L, S, R, E.
const HookRow* HookRows(size_t* count);
// The row's address in a build (0: not hooked there); 0 for a role without a row.
uint32_t HookAddress(HookRole role, BuildColumn column);

// Host variables the game-state accessors read or write.
struct GameStateAddresses {
    uint32_t cameraPosition; // 3 floats
    uint32_t viewMatrix;     // 16 floats
    uint32_t passSwitch;     // 1 float, in a read-only page
    uint32_t textureInfo;    // array of kTextureInfoStride-byte records
};
constexpr uint32_t kTextureInfoStride = 48;

// The accessors' addresses of a build; 1081, 1083 and 9081 keep the camera
// elsewhere than 10716 and 90716, which the column of 10716 does not say.
GameStateAddresses StateAddresses(BuildColumn column);
// The 10716 column, which every build's render hooks start from.
GameStateAddresses LaterStateAddresses();

// What the replacement of the game's interface scale routine calls and
// writes: two interface objects, each reached through a getter (no
// arguments, returns the object), rescaled by a factor (object and one
// float); the second also refreshed (object only); and the game's
// interface scale, a float.
struct InterfaceScaleAddresses {
    uint32_t firstGetter;
    uint32_t firstRescale;
    uint32_t scale;
    uint32_t secondGetter;
    uint32_t secondRefresh;
    uint32_t secondRescale;
};
InterfaceScaleAddresses InterfaceAddresses(BuildColumn column);
