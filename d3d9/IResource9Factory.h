// The recipe kept beside each recreatable Direct3D 9 object in the device
// context's resource table: it creates the object again after a device reset,
// or tells a surviving object that the device went and came back.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <string>

namespace PluginSDK {
struct ID3D9Context;
}

class IResource9Factory {
public:
    virtual ~IResource9Factory() {}
    // A new object holding one reference, or null. Uses the real device.
    virtual IUnknown* Create(PluginSDK::ID3D9Context* context) = 0;
    // True: released before a reset and created again after it.
    virtual bool IsDefaultPool() = 0;
    virtual std::string GetTypeName() = 0;
    virtual void OnLostDevice(IUnknown*) {}
    virtual void OnResetDevice(IUnknown*) {}
};
