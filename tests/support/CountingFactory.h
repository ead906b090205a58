// A resource factory for the device context's table that counts what the
// table asks of it: a small surface, in the default pool (made again after a
// reset) or in system memory (kept across it, and told).
#pragma once

#include "d3d9/IResource9Factory.h"
#include "framework/ComPtr.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class CountingFactory final : public IResource9Factory {
public:
    struct Log {
        int creates = 0, lost = 0, reset = 0;
    };
    CountingFactory(bool defaultPool, Log* log) : defaultPool_(defaultPool), log_(log) {}

    IUnknown* Create(PluginSDK::ID3D9Context* context) override
    {
        ++log_->creates;
        ComPtr<IDirect3DDevice9> device;
        context->GetDevice(device.Receive());
        if (!device)
            return nullptr;
        // What survives a reset must live outside the default pool, or the
        // device refuses to reset.
        IDirect3DSurface9* surface = nullptr;
        if (defaultPool_)
            device->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr);
        else
            device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr);
        return surface;
    }
    bool IsDefaultPool() override { return defaultPool_; }
    std::string GetTypeName() override { return "Counting"; }
    void OnLostDevice(IUnknown* object) override
    {
        EXPECT_NE(object, nullptr);
        ++log_->lost;
    }
    void OnResetDevice(IUnknown* object) override
    {
        EXPECT_NE(object, nullptr);
        ++log_->reset;
    }

private:
    bool defaultPool_;
    Log* log_;
};

} // namespace testsupport
