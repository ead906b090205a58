/*
 * Redirects functions by overwriting their first bytes with a jump to a detour, and keeps the
 * displaced instructions callable in a trampoline. Create relocates the prologue into a slot of
 * executable memory and records a hook, without touching the target. Enable, EnableGroup and
 * Disable prepare patch writes, which Write applies while the other threads are suspended. Remove
 * disables a hook and forgets it. Detours find their way back through TrampolineFor, keyed by
 * their own address.
 */
#include "startup/detour/Detour.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

namespace detour {

namespace {

// Slots are cut from blocks of this size. VirtualAlloc places reservations on 64 KB boundaries, so
// smaller blocks would waste address space.
constexpr size_t kBlockSize = 64 * 1024;

bool IsExecutable(const void* address)
{
    MEMORY_BASIC_INFORMATION info;
    if (!address || VirtualQuery(address, &info, sizeof(info)) != sizeof(info))
        return false;
    const DWORD exec = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // A guard page is refused although its protection includes execution, because the first access
    // to it raises an exception.
    return info.State == MEM_COMMIT && (info.Protect & exec) != 0 && (info.Protect & PAGE_GUARD) == 0;
}

// Bytes readable from `address` within its region, at most `limit`.
size_t ReadableBytes(const void* address, size_t limit)
{
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(address, &info, sizeof(info)) != sizeof(info))
        return 0;
    const uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    // Keeps the prologue decoder from running past the region: with 10 bytes left and a limit of
    // 32, it may look at 10.
    const size_t left = end - reinterpret_cast<uintptr_t>(address);
    return std::min(left, limit);
}

// Addresses are handled as 32-bit values, matching the Eip register and the jump's displacement.
uint32_t Address(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Every other thread of the process, suspended for the life of the object.
class OtherThreadsSuspended {
public:
    // Nothing is allocated once the first thread is suspended: a suspended
    // thread may hold the heap's lock.
    OtherThreadsSuspended()
    {
        std::vector<DWORD> ids;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return;
        THREADENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self)
                ids.push_back(entry.th32ThreadID);
        CloseHandle(snapshot);
        // Room for all ids is taken now, so the push_back calls below cannot reach the heap once
        // threads are suspended.
        threads_.reserve(ids.size());
        for (DWORD id : ids) {
            HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, id);
            // A thread may have ended since the snapshot was taken, or may refuse access; it is
            // passed over.
            if (!thread)
                continue;
            if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
                CloseHandle(thread);
                continue;
            }
            threads_.push_back(thread);
        }
    }
    ~OtherThreadsSuspended()
    {
        for (HANDLE thread : threads_) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
    }
    OtherThreadsSuspended(const OtherThreadsSuspended&) = delete;
    OtherThreadsSuspended& operator=(const OtherThreadsSuspended&) = delete;

    // Moves each thread whose next instruction is `from + a` to `to + b`
    // for the pairs (a, b) of `moves`.
    void Move(const uint8_t* from, const uint8_t* to, const std::vector<std::pair<uint8_t, uint8_t>>& moves)
    {
        for (HANDLE thread : threads_) {
            CONTEXT context = {};
            context.ContextFlags = CONTEXT_CONTROL;
            if (!GetThreadContext(thread, &context))
                continue;
            for (const auto& move : moves) {
                // Only an exact instruction start matches, as the pairs list nothing else. Leaving
                // the loop after a hit keeps a moved thread from being matched again against its
                // new position.
                if (context.Eip == Address(from + move.first)) {
                    context.Eip = Address(to + move.second);
                    SetThreadContext(thread, &context);
                    break;
                }
            }
        }
    }

private:
    std::vector<HANDLE> threads_;
};

} // namespace

const char* ToString(Status status)
{
    switch (status) {
    case Status::Ok: return "ok";
    case Status::AlreadyCreated: return "already created";
    case Status::DetourInUse: return "detour in use";
    case Status::NotCreated: return "not created";
    case Status::AlreadyEnabled: return "already enabled";
    case Status::AlreadyDisabled: return "already disabled";
    case Status::NotExecutable: return "not executable";
    case Status::UnsupportedPrologue: return "unsupported prologue";
    case Status::MemoryAlloc: return "memory allocation failed";
    case Status::MemoryProtect: return "memory protection failed";
    case Status::ModuleNotFound: return "module not found";
    case Status::FunctionNotFound: return "function not found";
    }
    // Reached only for a value outside the enumeration; there is no default label, so a compiler
    // can warn about a missing case.
    return "?";
}

DetourKit& DetourKit::Instance()
{
    // Allocated and never deleted, so no destructor runs at process exit while detours may still
    // ask for their trampolines.
    static DetourKit* kit = new DetourKit;
    return *kit;
}

DetourKit::~DetourKit()
{
    while (!hooks_.empty())
        Remove(hooks_.back().target);
    for (uint8_t* block : blocks_)
        VirtualFree(block, 0, MEM_RELEASE);
}

// Prepares a hook but leaves it disabled; the target runs unchanged until Enable. Each target and
// each detour may occur once, and the latter is what makes a lookup by detour unambiguous.
Status DetourKit::Create(void* target, void* detourFn, void** original)
{
    if (!IsExecutable(target) || !IsExecutable(detourFn))
        return Status::NotExecutable;
    if (FindByTarget(target))
        return Status::AlreadyCreated;
    if (FindByDetour(detourFn))
        return Status::DetourInUse;

    // The slot is needed before relocation, because relative jumps and calls in the copied code
    // have to be recomputed for the address they will run at.
    uint8_t* slot = AllocateSlot();
    if (!slot)
        return Status::MemoryAlloc;
    auto* code = static_cast<uint8_t*>(target);
    Relocation relocation;
    const RelocateResult relocated =
        RelocatePrologue(code, ReadableBytes(code, 32), Address(code), Address(slot), relocation);
    // Code that cannot be moved or does not fit gives the slot back, and no hook is recorded.
    if (relocated != RelocateResult::Ok || relocation.code.size() > kTrampolineCapacity) {
        FreeSlot(slot);
        return Status::UnsupportedPrologue;
    }
    std::memcpy(slot, relocation.code.data(), relocation.code.size());
    FlushInstructionCache(GetCurrentProcess(), slot, relocation.code.size());

    Hook hook;
    hook.target = code;
    hook.detour = detourFn;
    hook.trampoline = slot;
    hook.boundaries = relocation.boundaries;
    // Taken while the target still has its own bytes; Disable later writes exactly these back.
    std::memcpy(hook.saved, code, kPatchSize);
    hooks_.push_back(hook);
    if (original)
        *original = slot;
    return Status::Ok;
}

// `target` is filled in as soon as the export is found, even if Create then refuses it, so the
// status decides whether the address belongs to a hook.
Status DetourKit::CreateApi(HMODULE module, const char* function, void* detourFn, void** original, void** target)
{
    if (!module)
        return Status::ModuleNotFound;
    void* address = reinterpret_cast<void*>(GetProcAddress(module, function));
    if (!address)
        return Status::FunctionNotFound;
    if (target)
        *target = address;
    return Create(address, detourFn, original);
}

DetourKit::PatchWrite DetourKit::MakeWrite(Hook& hook, bool enable)
{
    PatchWrite write = {&hook, enable, {0xE9}, 0};
    if (enable) {
        // 0xE9 is a near jump whose displacement counts from the instruction after it. With a
        // target at 0x00401000 and a detour at 0x10002000, the five-byte jump gets 0x10002000 -
        // 0x00401005 = 0x0FC00FFB. Unsigned wrap-around gives the right negative displacement when
        // the detour lies below.
        const uint32_t rel = Address(hook.detour) - (Address(hook.target) + kPatchSize);
        std::memcpy(write.bytes + 1, &rel, sizeof(rel));
    } else {
        // Replaces the whole patch, the preset 0xE9 included.
        std::memcpy(write.bytes, hook.saved, kPatchSize);
    }
    return write;
}

Status DetourKit::Enable(void* target)
{
    Hook* hook = FindByTarget(target);
    if (!hook)
        return Status::NotCreated;
    if (hook->enabled)
        return Status::AlreadyEnabled;
    std::vector<PatchWrite> writes(1, MakeWrite(*hook, true));
    return Write(writes);
}

Status DetourKit::EnableGroup(const std::vector<void*>& targets)
{
    Status result = Status::Ok;
    std::vector<PatchWrite> writes;
    for (void* target : targets) {
        Hook* hook = FindByTarget(target);
        const Status status = !hook ? Status::NotCreated : hook->enabled ? Status::AlreadyEnabled : Status::Ok;
        // A target without a hook, or one already enabled, does not stop the others; the first
        // such status is remembered and outranks the result of the write.
        if (status == Status::Ok)
            writes.push_back(MakeWrite(*hook, true));
        else if (result == Status::Ok)
            result = status;
    }
    const Status written = writes.empty() ? Status::Ok : Write(writes);
    return result == Status::Ok ? written : result;
}

// The hook and its trampoline stay, so TrampolineFor still answers and Enable can put the jump
// back.
Status DetourKit::Disable(void* target)
{
    Hook* hook = FindByTarget(target);
    if (!hook)
        return Status::NotCreated;
    if (!hook->enabled)
        return Status::AlreadyDisabled;
    std::vector<PatchWrite> writes(1, MakeWrite(*hook, false));
    return Write(writes);
}

// Erasing shifts the later hooks down, so pointers obtained from FindByTarget or FindByDetour must
// not be used afterwards.
Status DetourKit::Remove(void* target)
{
    Hook* hook = FindByTarget(target);
    if (!hook)
        return Status::NotCreated;
    if (hook->enabled) {
        const Status disabled = Disable(target);
        if (disabled != Status::Ok)
            return disabled; // keep the trampoline: the jump to the detour is still there
    }
    // The trampoline stays as it is and is never handed out again: another
    // thread may still be on its way through it (a detour that fetched it, a
    // routine called from its displaced instructions returning into it), and
    // it still leads into the routine, whose bytes are back.
    hooks_.erase(hooks_.begin() + (hook - hooks_.data()));
    return Status::Ok;
}

Status DetourKit::RemoveAll()
{
    Status first = Status::Ok;
    // Going backwards, an erase moves none of the hooks still to be visited, and one that refuses
    // removal stays behind without stopping the loop. The first failure is what the caller gets.
    for (size_t i = hooks_.size(); i-- > 0;) {
        const Status removed = Remove(hooks_[i].target);
        if (removed != Status::Ok && first == Status::Ok)
            first = removed;
    }
    return first;
}

Status DetourKit::RemoveByDetour(void* detourFn)
{
    Hook* hook = FindByDetour(detourFn);
    return hook ? Remove(hook->target) : Status::NotCreated;
}

// Answers for a disabled hook too; null means that no hook uses this detour.
void* DetourKit::TrampolineFor(const void* detourFn) const
{
    const Hook* hook = FindByDetour(detourFn);
    return hook ? hook->trampoline : nullptr;
}

bool DetourKit::IsEnabled(const void* target) const
{
    const Hook* hook = FindByTarget(target);
    return hook && hook->enabled;
}

// The pointer leads into the vector and holds only until a hook is added or removed.
DetourKit::Hook* DetourKit::FindByTarget(const void* target)
{
    for (Hook& hook : hooks_)
        if (hook.target == target)
            return &hook;
    return nullptr;
}

const DetourKit::Hook* DetourKit::FindByTarget(const void* target) const
{
    return const_cast<DetourKit*>(this)->FindByTarget(target);
}

DetourKit::Hook* DetourKit::FindByDetour(const void* detourFn)
{
    for (Hook& hook : hooks_)
        if (hook.detour == detourFn)
            return &hook;
    return nullptr;
}

const DetourKit::Hook* DetourKit::FindByDetour(const void* detourFn) const
{
    return const_cast<DetourKit*>(this)->FindByDetour(detourFn);
}

// Works in phases: make the targets writable, prepare all lists, patch under suspension, then
// restore protection and record the new state. The order keeps allocations out of the time when
// another thread may be stopped while holding the heap's lock.
Status DetourKit::Write(std::vector<PatchWrite>& writes)
{
    Status result = Status::Ok;
    std::vector<PatchWrite*> writable;
    for (PatchWrite& write : writes) {
        // A target that cannot be made writable drops out and keeps its `enabled` state, while the
        // remaining writes go ahead.
        if (VirtualProtect(write.hook->target, kPatchSize, PAGE_EXECUTE_READWRITE, &write.previousProtection))
            writable.push_back(&write);
        else
            result = Status::MemoryProtect;
    }
    // A thread about to run a displaced instruction continues with its copy;
    // on the way back, one inside the trampoline returns to the restored
    // code, so the trampoline can be freed.
    std::vector<std::vector<std::pair<uint8_t, uint8_t>>> back(writable.size());
    // A boundary pairs an offset in the target with one in the trampoline. Move expects the source
    // first, so for the way back (2, 5) has to become (5, 2).
    for (size_t i = 0; i < writable.size(); ++i)
        for (const auto& b : writable[i]->hook->boundaries)
            back[i].emplace_back(b.second, b.first);
    {
        // The inner scope ends the suspension before protections are restored.
        OtherThreadsSuspended others;
        for (size_t i = 0; i < writable.size(); ++i) {
            Hook& hook = *writable[i]->hook;
            if (writable[i]->enable)
                others.Move(hook.target, hook.trampoline, hook.boundaries);
            else
                others.Move(hook.trampoline, hook.target, back[i]);
            // A suspended thread cannot fetch a half-written jump. The flush that follows discards
            // instructions the processor may have cached from the old bytes.
            std::memcpy(hook.target, writable[i]->bytes, kPatchSize);
            FlushInstructionCache(GetCurrentProcess(), hook.target, kPatchSize);
        }
    }
    for (PatchWrite* write : writable) {
        DWORD ignored = 0;
        // The last argument must point somewhere, or VirtualProtect fails and the page would stay
        // writable.
        VirtualProtect(write->hook->target, kPatchSize, write->previousProtection, &ignored);
        write->hook->enabled = write->enable;
    }
    return result;
}

uint8_t* DetourKit::AllocateSlot()
{
    if (freeSlots_.empty()) {
        auto* block =
            static_cast<uint8_t*>(VirtualAlloc(nullptr, kBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        if (!block)
            return nullptr;
        blocks_.push_back(block);
        // Filled from the end of the block, so the lowest slot is at the back of the list and is
        // handed out first.
        for (size_t at = kBlockSize; at >= kTrampolineCapacity; at -= kTrampolineCapacity)
            freeSlots_.push_back(block + at - kTrampolineCapacity);
    }
    uint8_t* slot = freeSlots_.back();
    freeSlots_.pop_back();
    // 0xCC is the breakpoint instruction, so execution that strays beyond the copied code traps at
    // once.
    std::memset(slot, 0xCC, kTrampolineCapacity);
    return slot;
}

// Serves slots whose relocation failed in Create, which no thread has run through. Remove does not
// come here, as its slot must stay intact.
void DetourKit::FreeSlot(uint8_t* slot)
{
    std::memset(slot, 0xCC, kTrampolineCapacity);
    freeSlots_.push_back(slot);
}

} // namespace detour
