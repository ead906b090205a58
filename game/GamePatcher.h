// The patchers of the known builds. They share one implementation and
// differ in their data: version, patch addresses, hook tables and where the
// game keeps the state the accessors read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "game/HookTables.h"
#include "game/IGamePatcher.h"

class CWidescreen;
struct KnownBuild;

// What a patcher touches in the game's process. The known builds' layouts
// come from their tables; a test gives one of its own.
struct BuildLayout {
    uint8_t major = 0, minor = 0, build = 0;
    uintptr_t a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0;
    struct Hook {
        HookRole role;
        uintptr_t address;
    };
    std::vector<Hook> layoutHooks, sceneHooks, renderHooks, eventHooks;
    InterfaceScaleAddresses interfaceScale = {}; // what the interface scale replacement calls
    GameStateAddresses state = {};               // what the render hooks install first
    GameStateAddresses ownCamera = {};           // replaces camera position and view when enabled
    bool cameraElsewhere = false;                // whether ownCamera applies
};

BuildLayout LayoutOf(const KnownBuild& build);

// The last value applied by each switch; a call with the same value does
// nothing. One set serves the process, so at most one patcher patches.
struct PatchSwitches {
    bool jump = false, flag = false, nop = false, layout = false, text = false, update = false, scene = false,
         render = false, events = false;
    static PatchSwitches& Process();
};

class CGamePatcher : public IGamePatcher {
public:
    CGamePatcher(CWidescreen* owner, BuildLayout layout, PatchSwitches& switches = PatchSwitches::Process());

    void EnableJumpPatch(bool on) override;
    void EnableFlagPatch(bool on) override;
    void EnableNopPatch(bool on) override;
    void EnableLayoutHooks(bool on) override;
    void EnableTextHook(bool on) override;
    void EnableUpdateHook(bool on) override;
    void EnableSceneHooks(bool on) override;
    void GetVersion(uint8_t* major, uint8_t* minor, uint8_t* build) override;
    void EnableRenderHooks(bool on) override;
    void EnableEventHooks(bool on) override;

    CWidescreen* Owner() const { return owner_; }

private:
    // Host address -> detour, for the rows this module has a detour for.
    typedef std::map<uintptr_t, void*> HookMap;
    static HookMap MapOf(const std::vector<BuildLayout::Hook>& hooks);
    static void Apply(const HookMap& hooks, bool on);
    static void InstallStateAccessors(const GameStateAddresses& at);
    static void InstallCameraAccessors(const GameStateAddresses& at);

    CWidescreen* owner_;
    BuildLayout layout_;
    PatchSwitches& switches_;
    std::unique_ptr<HookMap> layoutMap_, sceneMap_, renderMap_, eventMap_; // built on first use
};

class CGamePatcher90716 final : public CGamePatcher {
public:
    explicit CGamePatcher90716(CWidescreen* owner);
};
class CGamePatcher10716 final : public CGamePatcher {
public:
    explicit CGamePatcher10716(CWidescreen* owner);
};
class CGamePatcher1083 final : public CGamePatcher {
public:
    explicit CGamePatcher1083(CWidescreen* owner);
};
class CGamePatcher1081 final : public CGamePatcher {
public:
    explicit CGamePatcher1081(CWidescreen* owner);
};
class CGamePatcher9081 final : public CGamePatcher {
public:
    explicit CGamePatcher9081(CWidescreen* owner);
};

// The patcher of a detected build; DummyGamePatcher for none.
std::shared_ptr<IGamePatcher> CreateGamePatcher(const KnownBuild* build, CWidescreen* owner);
