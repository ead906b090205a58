// The Direct3D 6 objects on the test bed: one device context for the whole
// program (made once and kept to the end, as the game's is), and per test a
// DirectDraw family with its Direct3D object and device. Tests skip with the
// reason when the bed has no device.
#pragma once

#include "d3d/Direct3D6.h"
#include "framework/ComPtr.h"
#include "sdk/ID3D9Context.h"
#include "tests/support/ComChecks.h"
#include "tests/support/PixelProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace d3dbed {

using testsupport::ColourNear;
using testsupport::CountOf;

constexpr int kTargetSize = 64;

// The bed's real device (borrowed), or null with the reason.
IDirect3DDevice9* BedDevice();
// The bed's device context (borrowed), or null.
PluginSDK::ID3D9Context* BedDeviceContext();
const std::string& BedReason();

// A kTargetSize square render target on the real device, made current.
struct Target {
    ComPtr<IDirect3DSurface9> surface;
    bool Create(IDirect3DDevice9* device);
    // 0xAARRGGBB at (x, y), or testsupport::kUnreadable.
    uint32_t Pixel(IDirect3DDevice9* device, int x, int y) const;
};

// Untextured, unlit drawing of the vertices' own colour: no depth, culling,
// blending, alpha test or fog, so a drawn pixel is exactly the vertex colour.
inline void SetPlainColourStates(IDirect3DDevice9* device)
{
    device->SetDepthStencilSurface(nullptr);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// A record with every byte set to `byte`: a field a call leaves alone shows.
template <class Record>
Record Filled(unsigned char byte)
{
    Record record;
    std::memset(&record, byte, sizeof(record));
    return record;
}

// One DirectDraw family with its Direct3D object and device.
class Family : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    DWORD State9(D3DRENDERSTATETYPE state);
    DWORD Stage9(DWORD stage, D3DTEXTURESTAGESTATETYPE state);
    DWORD Sampler9(DWORD sampler, D3DSAMPLERSTATETYPE state);
    // Objects made by the family's Direct3D object, with the one reference
    // the caller releases; null (and the test failed) when creation fails.
    dx6::IDirect3DViewport3* NewViewport();
    dx6::IDirect3DMaterial3* NewMaterial();
    dx6::IDirect3DLight* NewLight();

    IDirect3DDevice9* device9_ = nullptr;
    ComPtr<IDirectDraw> ddraw_;
    ComPtr<dx6::IDirect3D3> d3d_;
    ComPtr<dx6::IDirect3DDevice3> device_;
};

// The description EnumDevices and GetCaps report, field by field.
void ExpectFixedDescription(const dx6::D3DDEVICEDESC& d, const char* what);

// Collects what a format enumeration hands its callback; answers `stopWith`
// after `stopAfter` formats.
struct FormatCalls {
    std::vector<DDPIXELFORMAT> formats;
    size_t stopAfter = 1000;
    HRESULT stopWith = D3DENUMRET_CANCEL;
};
HRESULT CALLBACK OnFormat(DDPIXELFORMAT* format, void* context);

} // namespace d3dbed
