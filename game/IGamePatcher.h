// The one object through which the module touches the game's own code: one
// class per known build of the game, DummyGamePatcher for any other build.
// Each switch is idempotent and remembers its last value program-wide, so at
// most one patcher applies patches.
#pragma once

#include <cstdint>

class IGamePatcher {
public:
    virtual ~IGamePatcher() = default;                                           // 0
    virtual void EnableJumpPatch(bool on) = 0;                                   // 1
    virtual void EnableFlagPatch(bool on) = 0;                                   // 2
    virtual void EnableNopPatch(bool on) = 0;                                    // 3
    virtual void EnableLayoutHooks(bool on) = 0;                                 // 4
    virtual void EnableTextHook(bool on) = 0;                                    // 5
    virtual void EnableUpdateHook(bool on) = 0;                                  // 6
    virtual void EnableSceneHooks(bool on) = 0;                                  // 7
    virtual void GetVersion(uint8_t* major, uint8_t* minor, uint8_t* build) = 0; // 8
    virtual void EnableRenderHooks(bool on) = 0;                                 // 9
    virtual void EnableEventHooks(bool on) = 0;                                  // 10
};

// An unrecognised build: nothing is patched or hooked, the version is
// 0.0.0, and the game-state accessors it would install are the neutral ones.
class DummyGamePatcher final : public IGamePatcher {
public:
    void EnableJumpPatch(bool) override {}
    void EnableFlagPatch(bool) override {}
    void EnableNopPatch(bool) override {}
    void EnableLayoutHooks(bool) override {}
    void EnableTextHook(bool) override {}
    void EnableUpdateHook(bool) override {}
    void EnableSceneHooks(bool) override {}
    void GetVersion(uint8_t* major, uint8_t* minor, uint8_t* build) override
    {
        if (major)
            *major = 0;
        if (minor)
            *minor = 0;
        if (build)
            *build = 0;
    }
    void EnableRenderHooks(bool) override {}
    void EnableEventHooks(bool) override {}
};
