// A stand-in for the scene-capture device wrapper, as far as texture binding
// goes: a distinct IDirect3DDevice9 object that passes every call to the real
// device, except that it records the texture of each SetTexture (then passes
// it on) and answers GetTexture with the recorded texture WITHOUT adding a
// reference, as the wrapper does. Reference counting is the real device's.
//
// Every other slot is a small generated routine that puts the real device in
// place of `this` on the stack and jumps to the real device's own slot, so the
// double needs no hand-written copy of the 119 operations.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>
#include <cstring>

namespace testsupport {

class TextureRecordingDevice {
public:
    static constexpr int kSlots = 119; // IDirect3DDevice9
    static constexpr int kGetTexture = 64;
    static constexpr int kSetTexture = 65;
    static constexpr int kStages = 16;

    explicit TextureRecordingDevice(IDirect3DDevice9* real) : real_(real)
    {
        code_ = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, kSlots * kThunkSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        if (!code_)
            return;
        for (int slot = 0; slot < kSlots; ++slot) {
            uint8_t* thunk = code_ + slot * kThunkSize;
            WriteForwarder(thunk, slot);
            table_[slot] = thunk;
        }
        table_[kGetTexture] = reinterpret_cast<void*>(&GetTextureSlot);
        table_[kSetTexture] = reinterpret_cast<void*>(&SetTextureSlot);
        FlushInstructionCache(GetCurrentProcess(), code_, kSlots * kThunkSize);
    }
    ~TextureRecordingDevice()
    {
        if (code_)
            VirtualFree(code_, 0, MEM_RELEASE);
    }
    TextureRecordingDevice(const TextureRecordingDevice&) = delete;
    TextureRecordingDevice& operator=(const TextureRecordingDevice&) = delete;

    bool Ready() const { return code_ != nullptr; }
    // The object to hand out in place of the real device.
    IDirect3DDevice9* AsDevice() { return reinterpret_cast<IDirect3DDevice9*>(this); }
    IDirect3DBaseTexture9* Recorded(DWORD stage) const { return stage < kStages ? stages_[stage] : nullptr; }

private:
    static constexpr int kThunkSize = 20;

    // mov eax,[esp+4]; mov eax,[eax+4] (real_); mov [esp+4],eax;
    // mov eax,[eax] (its table); jmp [eax+slot*4]
    static void WriteForwarder(uint8_t* at, int slot)
    {
        const uint8_t head[] = {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x40, 0x04, 0x89,
                                0x44, 0x24, 0x04, 0x8B, 0x00, 0xFF, 0xA0};
        std::memcpy(at, head, sizeof(head));
        const int32_t offset = slot * 4;
        std::memcpy(at + sizeof(head), &offset, sizeof(offset));
        at[sizeof(head) + 4] = 0xCC;
    }

    static HRESULT STDMETHODCALLTYPE GetTextureSlot(TextureRecordingDevice* self, DWORD stage,
                                                    IDirect3DBaseTexture9** out)
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = self->Recorded(stage);
        return D3D_OK;
    }
    static HRESULT STDMETHODCALLTYPE SetTextureSlot(TextureRecordingDevice* self, DWORD stage,
                                                    IDirect3DBaseTexture9* texture)
    {
        if (stage < kStages)
            self->stages_[stage] = texture;
        return self->real_->SetTexture(stage, texture);
    }

    // The layout the forwarders rely on: the table first, the real device next.
    void** tablePointer_ = table_;
    IDirect3DDevice9* real_;
    void* table_[kSlots] = {};
    IDirect3DBaseTexture9* stages_[kStages] = {};
    uint8_t* code_ = nullptr;
};

} // namespace testsupport
