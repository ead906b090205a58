// Where the stand-in game keeps what the module touches, build by build.
// This is the one table the images are made from: make_layout.py reads it
// to place the routines, patch bytes and variables of a build at their
// addresses, and the game's code reads it (through the STANDIN_BUILD column)
// to call its own routines through those addresses.
//
// Columns of every row: 1081, 1083, 9081, 10716, 90716; 0 means "not in this
// build". Rows are one per line so that the layout tool can read them.
// Calling conventions are those of GameRoutines.h.
#pragma once

// Build, version triple.
#define STANDIN_VERSIONS(X)                                                                                            \
    X(1081, 1, 8, 1)                                                                                                   \
    X(1083, 1, 8, 3)                                                                                                   \
    X(9081, 9, 8, 1)                                                                                                   \
    X(10716, 1, 7, 16)                                                                                                 \
    X(90716, 9, 7, 16)

// Where the version routine sits (any place in the code would do); the image
// with two routines holds a 1.7.16 routine at VersionRoutineEarly as well.
#define STANDIN_VERSION_ROUTINE 0x4012A0
#define STANDIN_VERSION_ROUTINE_EARLY 0x401200

// Callable routines: name, then the address per build.
#define STANDIN_ROUTINES(X)                                                                                            \
    X(UpdateRoutine, 0x403E60, 0x403E30, 0x403E60, 0x403F10, 0x403F10)                                                 \
    X(TextRoutine, 0x421C50, 0x421C20, 0x421C50, 0x421D00, 0x421D00)                                                   \
    X(InterfaceScaleRoutine, 0x461A90, 0x461C50, 0x461A90, 0x461850, 0x461850)                                         \
    X(CentredWidthRoutine, 0x41A350, 0x41A320, 0x41A350, 0x41A400, 0x41A400)                                           \
    X(OffsetSecondArgRoutine, 0x429C50, 0x429C20, 0x429C50, 0x429D00, 0x429D00)                                        \
    X(OffsetFirstArgRoutine, 0x5489B0, 0x548F40, 0x548CB0, 0x547F80, 0x547F80)                                         \
    X(FrameTimeRoutine, 0x474CA0, 0x474E20, 0x474CE0, 0x474880, 0x474880)                                              \
    X(FirstInterfaceGetter, 0x4636A0, 0x463860, 0x4636B0, 0x463450, 0x463450)                                          \
    X(FirstInterfaceRescale, 0x44DFE0, 0x44DDD0, 0x44DFE0, 0x44DED0, 0x44DED0)                                         \
    X(SecondInterfaceGetter, 0x44F020, 0x44EE10, 0x44F020, 0x44EF10, 0x44EF10)                                         \
    X(SecondInterfaceRefresh, 0x470BB0, 0x470D30, 0x470BF0, 0x4708E0, 0x4708E0)                                        \
    X(SecondInterfaceRescale, 0x470B60, 0x470CE0, 0x470BA0, 0x470890, 0x470890)                                        \
    X(ObjectDrawnRoutine, 0x56B3C0, 0x56B8A0, 0x56B6C0, 0x56A990, 0x56A990)                                            \
    X(ObjectReleasedRoutine, 0x567F30, 0x568410, 0x568230, 0x567500, 0x567500)                                         \
    X(MapLoadedRoutine, 0x4934D0, 0x493780, 0x493560, 0x493400, 0x493400)                                              \
    X(CullModeRoutine, 0x56E6E0, 0x56EA30, 0x56E870, 0x56D9B0, 0x56D9B0)                                               \
    X(MainScenePreDrawRoutine, 0x56B450, 0x56B930, 0x56B750, 0x56AA20, 0x56AA20)                                       \
    X(PassThroughRoutine1, 0x563460, 0x563940, 0x563760, 0x562A30, 0x562A30)                                           \
    X(SceneRenderRoutine, 0x562FF0, 0x5634D0, 0x5632F0, 0x5625C0, 0x5625C0)                                            \
    X(SuppressedDrawRoutine, 0x565B70, 0x566050, 0x565E70, 0x565140, 0x565140)                                         \
    X(EffectVertexUpdateRoutine, 0x559D20, 0x55A260, 0x55A020, 0x559480, 0x559480)                                     \
    X(ObjectCreatedRoutine, 0x557B70, 0x5580B0, 0x557E70, 0x5572D0, 0x5572D0)                                          \
    X(ObjectDestroyedRoutine, 0x5743B0, 0x574700, 0x574530, 0x573650, 0x573650)                                        \
    X(ArrayResizeRoutine, 0x4DC450, 0x4DCB20, 0x4DC5D0, 0x4DBC20, 0x4DBC30)                                            \
    X(PassThroughRoutine2, 0, 0, 0, 0x568AB0, 0x568AB0)                                                                \
    X(PassThroughRoutine3, 0, 0, 0, 0x568F80, 0x568F80)                                                                \
    X(ShadowSkippedRoutine, 0x56B2D0, 0x56B7B0, 0x56B5D0, 0x56A8A0, 0x56A8A0)                                          \
    X(MaterialDrawRoutine, 0x56B760, 0x56BC40, 0x56BA60, 0x56AD30, 0x56AD30)                                           \
    X(PassBracketRoutine, 0x4C1200, 0x4C1530, 0x4C1360, 0x4C0820, 0x4C0820)                                            \
    X(EffectVertexAnimationRoutine, 0x57F790, 0x57F9A0, 0x57F750, 0x57ED70, 0x57ED70)                                  \
    X(PlayerControlRoutine, 0x4BB770, 0x4BB9A0, 0x4BB8F0, 0x4BAD20, 0x4BAD20)                                          \
    X(HitRoutine, 0x54B0F0, 0x54B680, 0x54B3F0, 0x54A6C0, 0x54A6C0)

// Bytes the module patches, as the game has them: name, byte count, the
// bytes, then the address per build.
#define STANDIN_PATCH_BYTES(X)                                                                                         \
    X(FlagByte1, 1, 0x01, 0x00, 0x4B8C99, 0x4B8EC9, 0x4B8E29, 0x4B8B39, 0x4B8B39)                                      \
    X(FlagByte2, 1, 0x02, 0x00, 0x48B716, 0x48B9C6, 0x48B756, 0x48B646, 0x48B646)                                      \
    X(SkipBranch, 2, 0x74, 0x36, 0x403E92, 0x403E62, 0x403E92, 0x403F42, 0x403F42)                                     \
    X(JumpBranch, 1, 0x75, 0x00, 0x4E8C45, 0x4E92E5, 0x4E8DC5, 0x4E8425, 0x4E8435)

// Variables: name, 1 read-only or 0 writable, size in bytes, the first
// float's initial value, then the address per build.
#define STANDIN_VARIABLES(X)                                                                                           \
    X(PassSwitch, 1, 4, 250.0, 0x5AE1A8, 0x5AE1A8, 0x5AE1A8, 0x5AE1A8, 0x5AE1A8)                                       \
    X(InterfaceScale, 0, 4, 1.0, 0x5C7B88, 0x5C7B88, 0x5C7B88, 0x5C7B60, 0x5C7B60)                                     \
    X(CameraPosition, 0, 12, 0.0, 0x5E058C, 0x5E058C, 0x5E058C, 0x5E0804, 0x5E0804)                                    \
    X(ViewMatrix, 0, 64, 0.0, 0x5E059C, 0x5E059C, 0x5E059C, 0x5E0814, 0x5E0814)                                        \
    X(TextureInfo, 0, 768, 0.0, 0x5E0D20, 0x5E0D20, 0x5E0D20, 0x5E0D20, 0x5E0D20)

// Bytes per texture information record, and how many there are.
#define STANDIN_TEXTURE_INFO_SIZE 48
#define STANDIN_TEXTURE_INFO_COUNT 16

// The image's fixed regions: code from the first page, the game's read-only
// and writable data below, each section at its fixed start.
#define STANDIN_IMAGE_BASE 0x400000
#define STANDIN_CODE_START 0x401000
#define STANDIN_CODE_END 0x580000
#define STANDIN_RODATA_START 0x5AE000
#define STANDIN_DATA_START 0x5C7000

#ifndef STANDIN_LAYOUT_ONLY

#include <cstdint>

#if STANDIN_BUILD == 1081
#define STANDIN_COLUMN(a, b, c, d, e) a
#elif STANDIN_BUILD == 1083
#define STANDIN_COLUMN(a, b, c, d, e) b
#elif STANDIN_BUILD == 9081
#define STANDIN_COLUMN(a, b, c, d, e) c
#elif STANDIN_BUILD == 10716
#define STANDIN_COLUMN(a, b, c, d, e) d
#elif STANDIN_BUILD == 90716
#define STANDIN_COLUMN(a, b, c, d, e) e
#else
#error "STANDIN_BUILD names none of the five builds"
#endif

namespace game {
namespace at {

#define STANDIN_ROUTINE_ADDRESS(name, a, b, c, d, e) constexpr uint32_t name = STANDIN_COLUMN(a, b, c, d, e);
STANDIN_ROUTINES(STANDIN_ROUTINE_ADDRESS)
#undef STANDIN_ROUTINE_ADDRESS

#define STANDIN_PATCH_ADDRESS(name, n, b0, b1, a, b, c, d, e) constexpr uint32_t name = STANDIN_COLUMN(a, b, c, d, e);
STANDIN_PATCH_BYTES(STANDIN_PATCH_ADDRESS)
#undef STANDIN_PATCH_ADDRESS

#define STANDIN_VARIABLE_ADDRESS(name, ro, size, init, a, b, c, d, e)                                                  \
    constexpr uint32_t name = STANDIN_COLUMN(a, b, c, d, e);
STANDIN_VARIABLES(STANDIN_VARIABLE_ADDRESS)
#undef STANDIN_VARIABLE_ADDRESS

} // namespace at

struct VersionTriple {
    int major, minor, build;
};

constexpr VersionTriple ThisBuildVersion()
{
#define STANDIN_VERSION_OF(b, ma, mi, bu)                                                                              \
    if (b == STANDIN_BUILD)                                                                                            \
        return {ma, mi, bu};
    STANDIN_VERSIONS(STANDIN_VERSION_OF)
#undef STANDIN_VERSION_OF
    return {0, 0, 0};
}

} // namespace game

#endif
