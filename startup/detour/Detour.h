// Code detours: a routine's entry is overwritten with a jump to a detour,
// and the detour reaches the routine's own code through a trampoline that
// holds the displaced instructions. Hooks are addressed by the routine they
// patch; the trampoline is also found by the detour's address, so a detour
// needs no variable of its own to call the original.
//
// The kit is used from one thread at a time (start-up and the game's main
// thread). While it writes a patch the process's other threads are
// suspended, and one stopped inside the bytes being replaced is moved to the
// same instruction in the trampoline (or back), so a routine can be patched
// while other threads run it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "startup/detour/Relocate.h"

namespace detour {

enum class Status {
    Ok,
    AlreadyCreated, // the routine already has a hook
    DetourInUse,    // the detour already serves another routine
    NotCreated,     // no hook on this routine (or for this detour)
    AlreadyEnabled,
    AlreadyDisabled,
    NotExecutable,       // routine or detour is not committed executable memory
    UnsupportedPrologue, // the entry cannot be relocated; nothing was written
    MemoryAlloc,
    MemoryProtect,
    ModuleNotFound,
    FunctionNotFound,
};

const char* ToString(Status status);

class DetourKit {
public:
    // The process-wide kit. It is never destroyed: hooks stay valid until the
    // process is gone, even while other libraries detach.
    static DetourKit& Instance();

    DetourKit() = default;
    ~DetourKit();
    DetourKit(const DetourKit&) = delete;
    DetourKit& operator=(const DetourKit&) = delete;

    // Prepares a hook (disabled). `original`, when given, receives the trampoline.
    Status Create(void* target, void* detour, void** original = nullptr);
    // The same for an exported function of a loaded module; `target`, when
    // given, receives the function's address.
    Status CreateApi(HMODULE module, const char* function, void* detour, void** original = nullptr,
                     void** target = nullptr);
    Status Enable(void* target);
    // Enables several hooks with one suspension of the other threads (each
    // write suspends them all, which is the expensive part). Enables what it
    // can and returns the first failure, or Ok.
    Status EnableGroup(const std::vector<void*>& targets);
    Status Disable(void* target);
    // Disables the hook and forgets it; the routine's bytes are back as they
    // were before Create. Its trampoline keeps working for callers still on
    // their way through it, and is not reused.
    Status Remove(void* target);
    Status RemoveByDetour(void* detour);
    // Removes every hook, the last made first; returns the first failure, or Ok.
    Status RemoveAll();

    // The trampoline of the hook whose detour is `detour`, or null.
    void* TrampolineFor(const void* detour) const;
    bool IsEnabled(const void* target) const;
    size_t Count() const { return hooks_.size(); }

private:
    struct Hook {
        uint8_t* target = nullptr;
        void* detour = nullptr;
        uint8_t* trampoline = nullptr;
        uint8_t saved[kPatchSize] = {};
        bool enabled = false;
        std::vector<std::pair<uint8_t, uint8_t>> boundaries; // see Relocation
    };

    Hook* FindByTarget(const void* target);
    const Hook* FindByTarget(const void* target) const;
    Hook* FindByDetour(const void* detour);
    const Hook* FindByDetour(const void* detour) const;
    struct PatchWrite {
        Hook* hook;
        bool enable;
        uint8_t bytes[kPatchSize];
        DWORD previousProtection;
    };
    // Writes each patch (enable) or saved bytes (disable) with the other
    // threads suspended and moved out of the way; sets the hooks' state.
    Status Write(std::vector<PatchWrite>& writes);
    static PatchWrite MakeWrite(Hook& hook, bool enable);
    uint8_t* AllocateSlot();
    void FreeSlot(uint8_t* slot);

    std::vector<Hook> hooks_;
    std::vector<uint8_t*> blocks_; // executable blocks trampolines are carved from
    std::vector<uint8_t*> freeSlots_;
};

} // namespace detour
