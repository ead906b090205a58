// Replaces operations of one real Direct3D 9 device for a test: the device
// object's table pointer is pointed at a copy of its table in which chosen
// slots are the test's own; the originals stay reachable, and the device
// gets its table back when the patch goes. One patch per device at a time.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstring>

namespace testsupport {

class DeviceTablePatch {
public:
    static constexpr int kSlots = 119;   // IDirect3DDevice9
    static constexpr int kExSlots = 134; // IDirect3DDevice9Ex, which begins with the same slots

    explicit DeviceTablePatch(IDirect3DDevice9* device) : device_(device)
    {
        original_ = *reinterpret_cast<void***>(device);
        // IID_IDirect3DDevice9Ex, spelt out so no library has to supply it.
        const GUID exInterface = {0xb18b10ce, 0x2649, 0x405a, {0x87, 0x0f, 0x95, 0xf7, 0x77, 0xd4, 0x31, 0x3a}};
        IUnknown* ex = nullptr;
        const bool isEx = SUCCEEDED(device->QueryInterface(exInterface, reinterpret_cast<void**>(&ex)));
        if (ex)
            ex->Release();
        std::memcpy(table_, original_, (isEx ? kExSlots : kSlots) * sizeof(void*));
        *reinterpret_cast<void***>(device) = table_;
    }
    ~DeviceTablePatch() { *reinterpret_cast<void***>(device_) = original_; }
    DeviceTablePatch(const DeviceTablePatch&) = delete;
    DeviceTablePatch& operator=(const DeviceTablePatch&) = delete;

    void Replace(int slot, void* function) { table_[slot] = function; }
    // The device's own operation in `slot`, as a function of type F.
    template <class F>
    F Original(int slot) const
    {
        return reinterpret_cast<F>(original_[slot]);
    }

private:
    IDirect3DDevice9* device_;
    void** original_;
    void* table_[kExSlots] = {};
};

// Base of a hook whose replacement operations, plain functions, find their
// hook object again through Current(): one hook of a kind at a time.
template <class Hook>
class DeviceHook {
protected:
    explicit DeviceHook(IDirect3DDevice9* device) : patch_(device) { Current() = static_cast<Hook*>(this); }
    ~DeviceHook() { Current() = nullptr; }
    DeviceHook(const DeviceHook&) = delete;
    DeviceHook& operator=(const DeviceHook&) = delete;

    static Hook*& Current()
    {
        static Hook* hook = nullptr;
        return hook;
    }

    DeviceTablePatch patch_;
};

} // namespace testsupport
