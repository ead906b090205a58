/*
 * Holds the fixed addresses that differ from one game build to another and picks them by build
 * column. Hooks sit in one table with a row per role and an address per build, while the state and
 * interface addresses are chosen by a switch. Nothing here touches the process; the functions only
 * return numbers or a pointer to the constant table.
 */
#include "game/HookTables.h"

namespace {

using T = HookTable;
using R = HookRole;

// Address columns: 1081, 1083, 9081, 10716, 90716.
const HookRow kRows[] = {
    {T::Layout, R::InterfaceScale, {0x461A90, 0x461C50, 0x461A90, 0x461850, 0x461850}},
    {T::Layout, R::CentredWidth, {0x41A350, 0x41A320, 0x41A350, 0x41A400, 0x41A400}},
    {T::Layout, R::OffsetSecondArgument, {0x429C50, 0x429C20, 0x429C50, 0x429D00, 0x429D00}},
    {T::Layout, R::OffsetFirstArgument, {0x5489B0, 0x548F40, 0x548CB0, 0x547F80, 0x547F80}},
    {T::Layout, R::FrameTimeArgument, {0x474CA0, 0x474E20, 0x474CE0, 0x474880, 0x474880}},
    {T::Scene, R::ObjectDrawn, {0x56B3C0, 0x56B8A0, 0x56B6C0, 0x56A990, 0x56A990}},
    {T::Scene, R::ObjectReleased, {0x567F30, 0x568410, 0x568230, 0x567500, 0x567500}},
    {T::Scene, R::MapLoaded, {0x4934D0, 0x493780, 0x493560, 0x493400, 0x493400}},
    {T::Render, R::CullModeAroundDraw, {0x56E6E0, 0x56EA30, 0x56E870, 0x56D9B0, 0x56D9B0}},
    {T::Render, R::MainScenePreDraw, {0x56B450, 0x56B930, 0x56B750, 0x56AA20, 0x56AA20}},
    {T::Render, R::PassThrough, {0x563460, 0x563940, 0x563760, 0x562A30, 0x562A30}},
    {T::Render, R::SceneRender, {0x562FF0, 0x5634D0, 0x5632F0, 0x5625C0, 0x5625C0}},
    {T::Render, R::SuppressedGameDraw, {0x565B70, 0x566050, 0x565E70, 0x565140, 0x565140}},
    {T::Render, R::EffectVertexUpdate, {0x559D20, 0x55A260, 0x55A020, 0x559480, 0x559480}},
    {T::Render, R::ObjectCreated, {0x557B70, 0x5580B0, 0x557E70, 0x5572D0, 0x5572D0}},
    {T::Render, R::ObjectDestroyed, {0x5743B0, 0x574700, 0x574530, 0x573650, 0x573650}},
    {T::Render, R::PerObjectArrayResize, {0x4DC450, 0x4DCB20, 0x4DC5D0, 0x4DBC20, 0x4DBC30}},
    {T::Render, R::PassThroughSecond, {0, 0, 0, 0x568AB0, 0x568AB0}},
    {T::Render, R::PassThroughThird, {0, 0, 0, 0x568F80, 0x568F80}},
    {T::Render, R::SkippedDuringShadowPass, {0x56B2D0, 0x56B7B0, 0x56B5D0, 0x56A8A0, 0x56A8A0}},
    {T::Render, R::MaterialDrawRedirect, {0x56B760, 0x56BC40, 0x56BA60, 0x56AD30, 0x56AD30}},
    {T::Render, R::RendererPassBracket, {0x4C1200, 0x4C1530, 0x4C1360, 0x4C0820, 0x4C0820}},
    {T::Render, R::EffectVertexAnimation, {0x57F790, 0x57F9A0, 0x57F750, 0x57ED70, 0x57ED70}},
    {T::Events, R::PlayerControl, {0x4BB770, 0x4BB9A0, 0x4BB8F0, 0x4BAD20, 0x4BAD20}},
    {T::Events, R::CharacterHit, {0x54B0F0, 0x54B680, 0x54B3F0, 0x54A6C0, 0x54A6C0}},
};

// These two addresses are the same in both sets of state addresses below, so they apply to all
// five builds.
constexpr uint32_t kPassSwitch = 0x5AE1A8;
constexpr uint32_t kTextureInfo = 0x5E0D20;

} // namespace

const HookRow* HookRows(size_t* count)
{
    *count = sizeof(kRows) / sizeof(kRows[0]);
    // The table has static storage, so the pointer stays valid and the caller must not free it.
    return kRows;
}

uint32_t HookAddress(HookRole role, BuildColumn column)
{
    // The column is used directly as an index, so the enumerators' values must follow the order of
    // the address columns. A role without a hook in a build yields 0, as does a role not in the
    // table: PassThroughSecond gives 0 for 1081 but 0x568AB0 for 10716. Callers must therefore
    // treat 0 as no address.
    for (const HookRow& row : kRows)
        if (row.role == role)
            return row.address[static_cast<size_t>(column)];
    return 0;
}

GameStateAddresses LaterStateAddresses()
{
    // The values fill the structure by position, so their order must match its member
    // declarations.
    return {0x5E0804, 0x5E0814, kPassSwitch, kTextureInfo};
}

GameStateAddresses StateAddresses(BuildColumn column)
{
    switch (column) {
    case BuildColumn::B10716:
    case BuildColumn::B90716: return LaterStateAddresses();
    // Serves 1081, 1083 and 9081. The first two addresses lie 0x278 below those of the later
    // builds, 0x5E058C against 0x5E0804, and the other two are shared.
    default: return {0x5E058C, 0x5E059C, kPassSwitch, kTextureInfo};
    }
}

InterfaceScaleAddresses InterfaceAddresses(BuildColumn column)
{
    // 1081 and 9081 agree in the second, third and fourth address but not in the others, so
    // neither can stand in for the other.
    switch (column) {
    case BuildColumn::B1081: return {0x4636A0, 0x44DFE0, 0x5C7B88, 0x44F020, 0x470BB0, 0x470B60};
    case BuildColumn::B9081: return {0x4636B0, 0x44DFE0, 0x5C7B88, 0x44F020, 0x470BF0, 0x470BA0};
    case BuildColumn::B1083: return {0x463860, 0x44DDD0, 0x5C7B88, 0x44EE10, 0x470D30, 0x470CE0};
    case BuildColumn::B10716:
    case BuildColumn::B90716: break;
    }
    // Shared by 10716 and 90716, and also the answer for a column outside the five, so an
    // unexpected value gets these addresses and not zeros.
    return {0x463450, 0x44DED0, 0x5C7B60, 0x44EF10, 0x4708E0, 0x470890};
}
