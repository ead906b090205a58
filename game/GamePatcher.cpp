/*
 * Switches changes to the game on and off: bytes overwritten in its code or data, and detours put
 * on its routines. A build's table rows and addresses are gathered into one layout that the
 * patcher works from, so the build classes differ only in the column they pick. Each switch goes
 * through a stored flag and acts only on a change. Hook groups become address-to-detour maps at
 * first use. The render switch also installs the functions through which the game's camera, pass
 * switch and texture information are reached.
 */
#include "game/GamePatcher.h"

#include <windows.h>

#include <cstring>

#include "game/CWidescreen.h"
#include "game/GameHooks.h"
#include "game/GameLoop.h"
#include "game/VersionDetection.h"
#include "startup/detour/Detour.h"

namespace {

// The game's code is read-only: each write opens the bytes for a moment.
void WriteBytes(uintptr_t address, std::initializer_list<uint8_t> bytes)
{
    // Address 0 means there is nothing to patch, so callers need no check of their own.
    if (address == 0)
        return;
    void* at = reinterpret_cast<void*>(address);
    DWORD previous = 0;
    // Four bytes cover the one or two written by the callers here. If the protection cannot be
    // changed, nothing is written, since the copy would fault.
    if (!VirtualProtect(at, 4, PAGE_EXECUTE_READWRITE, &previous))
        return;
    std::memcpy(at, bytes.begin(), bytes.size());
    DWORD ignored = 0;
    VirtualProtect(at, 4, previous, &ignored);
    // Makes sure the processor does not go on running the old instructions from its cache.
    FlushInstructionCache(GetCurrentProcess(), at, bytes.size());
}

// Runs `apply(on)` only when `on` differs from the switch's last value.
template <class Apply>
void Switch(bool& state, bool on, Apply apply)
{
    // Asking twice for the same state does nothing, so hooks are not created a second time and
    // bytes are not rewritten.
    if (state == on)
        return;
    state = on;
    apply(on);
}

std::vector<BuildLayout::Hook> RowsOf(HookTable table, BuildColumn column)
{
    std::vector<BuildLayout::Hook> hooks;
    size_t count = 0;
    const HookRow* rows = HookRows(&count);
    for (size_t i = 0; i < count; ++i) {
        // The build's column picks the address within the row; a zero there leaves the row out for
        // this build.
        const uint32_t address = rows[i].address[static_cast<size_t>(column)];
        if (rows[i].table == table && address != 0)
            hooks.push_back({rows[i].role, address});
    }
    return hooks;
}

void SingleHook(uintptr_t address, void* detour, bool on)
{
    if (!address || !detour)
        return;
    detour::DetourKit& kit = detour::DetourKit::Instance();
    if (on) {
        kit.Create(reinterpret_cast<void*>(address), detour);
        kit.Enable(reinterpret_cast<void*>(address));
    } else {
        // Removal looks the hook up by its detour, the reverse of creation, which goes by address.
        kit.RemoveByDetour(detour);
    }
}

const KnownBuild& Known(BuildColumn column)
{
    size_t count = 0;
    const KnownBuild* builds = KnownBuilds(&count);
    for (size_t i = 0; i < count; ++i)
        if (builds[i].column == column)
            return builds[i];
    // A column without an entry falls back to the first build, so the table must hold at least
    // one.
    return builds[0];
}

} // namespace

BuildLayout LayoutOf(const KnownBuild& build)
{
    BuildLayout layout;
    layout.major = build.major;
    layout.minor = build.minor;
    layout.build = build.build;
    layout.a1 = build.a1;
    layout.a2 = build.a2;
    layout.a3 = build.a3;
    layout.a4 = build.a4;
    layout.a5 = build.a5;
    layout.a6 = build.a6;
    layout.layoutHooks = RowsOf(HookTable::Layout, build.column);
    layout.sceneHooks = RowsOf(HookTable::Scene, build.column);
    layout.renderHooks = RowsOf(HookTable::Render, build.column);
    layout.eventHooks = RowsOf(HookTable::Events, build.column);
    layout.interfaceScale = InterfaceAddresses(build.column);
    // The state addresses are the same for every build, while ownCamera comes from the build's
    // column. Comparing the camera positions tells whether the build needs its own camera
    // functions on top.
    layout.state = LaterStateAddresses();
    layout.ownCamera = StateAddresses(build.column);
    layout.cameraElsewhere = layout.ownCamera.cameraPosition != layout.state.cameraPosition;
    return layout;
}

PatchSwitches& PatchSwitches::Process()
{
    // Built at the first call; every caller gets the same object.
    static PatchSwitches switches;
    return switches;
}

CGamePatcher::CGamePatcher(CWidescreen* owner, BuildLayout layout, PatchSwitches& switches)
    : owner_(owner), layout_(std::move(layout)), switches_(switches)
{}

CGamePatcher::HookMap CGamePatcher::MapOf(const std::vector<BuildLayout::Hook>& hooks)
{
    HookMap map;
    // Roles without a detour are left out, and if two rows share an address the later one replaces
    // the earlier.
    for (const BuildLayout::Hook& hook : hooks)
        if (void* detour = DetourForRole(hook.role))
            map[hook.address] = detour;
    return map;
}

void CGamePatcher::Apply(const HookMap& hooks, bool on)
{
    detour::DetourKit& kit = detour::DetourKit::Instance();
    if (on) {
        std::vector<void*> targets;
        for (const auto& hook : hooks) {
            void* target = reinterpret_cast<void*>(hook.first);
            // Only hooks that could be created are collected, and they are enabled together after
            // the loop, so one failure does not hold back the others.
            if (kit.Create(target, hook.second) == detour::Status::Ok)
                targets.push_back(target);
        }
        kit.EnableGroup(targets);
    } else {
        for (const auto& hook : hooks)
            kit.RemoveByDetour(hook.second);
    }
}

void CGamePatcher::EnableJumpPatch(bool on)
{
    // On x86, 0x75 is a short jump taken if not zero and 0xEB one that is always taken. Both are
    // followed by a one-byte distance, so changing the first byte alone keeps the target.
    Switch(switches_.jump, on, [this](bool enable) { WriteBytes(layout_.a6, {uint8_t(enable ? 0xEB : 0x75)}); });
}

void CGamePatcher::EnableFlagPatch(bool on)
{
    Switch(switches_.flag, on, [this](bool enable) {
        // Switching off writes back 1 at the first address and 2 at the second, so the two values
        // must not be swapped.
        WriteBytes(layout_.a1, {uint8_t(enable ? 0x00 : 0x01)});
        WriteBytes(layout_.a2, {uint8_t(enable ? 0x00 : 0x02)});
    });
}

void CGamePatcher::EnableNopPatch(bool on)
{
    Switch(switches_.nop, on, [this](bool enable) {
        // Two one-byte no-ops cover the whole two-byte conditional jump, opcode 0x74 and distance
        // 0x36, so execution falls through. Switching off puts both bytes back.
        if (enable)
            WriteBytes(layout_.a4, {0x90, 0x90});
        else
            WriteBytes(layout_.a4, {0x74, 0x36});
    });
}

void CGamePatcher::EnableLayoutHooks(bool on)
{
    Switch(switches_.layout, on, [this](bool enable) {
        if (enable) {
            // The game's resolution is the owner's, read before the hooks go on.
            int32_t width = 640, height = 480;
            if (owner_)
                owner_->GetGameResolution(&width, &height);
            // Filled in before Apply, because the layout detours read it as soon as they are
            // enabled. Without an owner it holds 640 x 480.
            LayoutHooks() = LayoutHookTarget{InterfaceLayout(width, height), layout_.interfaceScale};
        }
        // Built once and kept, so switching off removes the same detours that switching on
        // installed.
        if (!layoutMap_)
            layoutMap_.reset(new HookMap(MapOf(layout_.layoutHooks)));
        Apply(*layoutMap_, enable);
    });
}

void CGamePatcher::EnableTextHook(bool on)
{
    Switch(switches_.text, on, [this](bool enable) { SingleHook(layout_.a3, TextDrawDetour(), enable); });
}

void CGamePatcher::EnableUpdateHook(bool on)
{
    Switch(switches_.update, on, [this](bool enable) { SingleHook(layout_.a5, GameUpdateDetour(), enable); });
}

void CGamePatcher::EnableSceneHooks(bool on)
{
    Switch(switches_.scene, on, [this](bool enable) {
        if (!sceneMap_)
            sceneMap_.reset(new HookMap(MapOf(layout_.sceneHooks)));
        Apply(*sceneMap_, enable);
    });
}

void CGamePatcher::GetVersion(uint8_t* major, uint8_t* minor, uint8_t* build)
{
    if (major)
        *major = layout_.major;
    if (minor)
        *minor = layout_.minor;
    if (build)
        *build = layout_.build;
}

void CGamePatcher::EnableRenderHooks(bool on)
{
    Switch(switches_.render, on, [this](bool enable) {
        if (!renderMap_)
            renderMap_.reset(new HookMap(MapOf(layout_.renderHooks)));
        Apply(*renderMap_, enable);
        InstallStateAccessors(layout_.state);
        // Must follow InstallStateAccessors, which sets the camera functions too and would
        // otherwise overwrite the build's own.
        if (enable && layout_.cameraElsewhere)
            InstallCameraAccessors(layout_.ownCamera);
    });
}

void CGamePatcher::EnableEventHooks(bool on)
{
    Switch(switches_.events, on, [this](bool enable) {
        if (!eventMap_)
            eventMap_.reset(new HookMap(MapOf(layout_.eventHooks)));
        Apply(*eventMap_, enable);
    });
}

void CGamePatcher::InstallCameraAccessors(const GameStateAddresses& at)
{
    GameStateAccessors& state = GameState();
    // The addresses are copied into the functions, which therefore do not depend on this patcher
    // or its layout staying alive. The memory itself is read anew at each call.
    const uintptr_t position = at.cameraPosition;
    const uintptr_t view = at.viewMatrix;
    state.cameraPosition = [position] {
        D3DXVECTOR3 v;
        std::memcpy(&v, reinterpret_cast<const void*>(position), sizeof(v));
        return v;
    };
    state.viewMatrix = [view] {
        D3DXMATRIX m;
        std::memcpy(&m, reinterpret_cast<const void*>(view), sizeof(m));
        return m;
    };
}

void CGamePatcher::InstallStateAccessors(const GameStateAddresses& at)
{
    InstallCameraAccessors(at);
    GameStateAccessors& state = GameState();
    const uintptr_t passSwitch = at.passSwitch;
    // The switch lives in the game's read-only data: opened once, kept open.
    auto writable = std::make_shared<bool>(false);
    // The flag sits behind a shared pointer so that copies of this function agree on whether the
    // page is open. If opening fails, the value stays as it was and the next call tries again.
    state.setPassSwitch = [passSwitch, writable](bool off) {
        float* value = reinterpret_cast<float*>(passSwitch);
        if (!*writable) {
            DWORD previous = 0;
            *writable = VirtualProtect(value, sizeof(float), PAGE_EXECUTE_READWRITE, &previous) != 0;
            if (!*writable)
                return;
        }
        *value = off ? -1.0f : 250.0f;
    };
    const uintptr_t textures = at.textureInfo;
    state.textureInfo = [textures](int32_t index) {
        // Only computes an address and reads nothing: index 3 gives the base plus three strides.
        // The index is widened before the multiplication, so the product is formed at pointer
        // width.
        return reinterpret_cast<const void*>(textures + static_cast<intptr_t>(index) * kTextureInfoStride);
    };
}

CGamePatcher90716::CGamePatcher90716(CWidescreen* owner) : CGamePatcher(owner, LayoutOf(Known(BuildColumn::B90716))) {}
CGamePatcher10716::CGamePatcher10716(CWidescreen* owner) : CGamePatcher(owner, LayoutOf(Known(BuildColumn::B10716))) {}
CGamePatcher1083::CGamePatcher1083(CWidescreen* owner) : CGamePatcher(owner, LayoutOf(Known(BuildColumn::B1083))) {}
CGamePatcher1081::CGamePatcher1081(CWidescreen* owner) : CGamePatcher(owner, LayoutOf(Known(BuildColumn::B1081))) {}
CGamePatcher9081::CGamePatcher9081(CWidescreen* owner) : CGamePatcher(owner, LayoutOf(Known(BuildColumn::B9081))) {}

std::shared_ptr<IGamePatcher> CreateGamePatcher(const KnownBuild* build, CWidescreen* owner)
{
    // A null build or a column not listed below gets the dummy patcher, so the result is never
    // null.
    if (!build)
        return std::make_shared<DummyGamePatcher>();
    switch (build->column) {
    case BuildColumn::B90716: return std::make_shared<CGamePatcher90716>(owner);
    case BuildColumn::B10716: return std::make_shared<CGamePatcher10716>(owner);
    case BuildColumn::B1083: return std::make_shared<CGamePatcher1083>(owner);
    case BuildColumn::B1081: return std::make_shared<CGamePatcher1081>(owner);
    case BuildColumn::B9081: return std::make_shared<CGamePatcher9081>(owner);
    }
    return std::make_shared<DummyGamePatcher>();
}
