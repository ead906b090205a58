/*
 * Starts one device bed for the whole program and builds a fresh DirectDraw object, Direct3D
 * object and Direct3D device around it for each Family test. The bed is started by a Google Test
 * environment that registers itself during static initialisation, and its real device is shared by
 * the tests, so state set on it outlives a test. Family::SetUp skips the test with the stored
 * reason when there is no device. The remaining helpers read state straight from the real device,
 * create child objects, and check or collect what enumerations report.
 */
#include "tests/d3d/D3D6Family.h"

#include "d3d/Direct3DFamily.h"
#include "ddraw/CreateEmulatedDirectDraw.h"
#include "tests/support/DeviceContextBed.h"

namespace d3dbed {
namespace {

// The window, the framework context and the device context live to the end
// of the program, as the game's do: the bed is started once and never
// stopped.
testsupport::DeviceContextBed* g_bed = nullptr;
// Stands until the environment runs; a failed start replaces it with the bed's own reason, which
// the skip message then shows.
std::string g_reason = "the bed was not set up";

// Google Test takes ownership of the registered object and runs its SetUp once, before the first
// test.
class BedEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        RegisterDirect3D6WithDirectDraw(); // as start-up does
        g_bed = new testsupport::DeviceContextBed;
        testsupport::DeviceContextOptions options;
        options.width = 320;
        options.height = 240;
        // g_bed stays set even when Start fails, so the accessors ask the bed for its device
        // instead of trusting the pointer alone.
        if (!g_bed->Start(options))
            g_reason = g_bed->Reason();
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new BedEnvironment);

} // namespace

IDirect3DDevice9* BedDevice()
{
    return g_bed ? g_bed->Device() : nullptr;
}

PluginSDK::ID3D9Context* BedDeviceContext()
{
    return g_bed && g_bed->Device() ? g_bed->DeviceContext() : nullptr;
}

const std::string& BedReason()
{
    return g_reason;
}

bool Target::Create(IDirect3DDevice9* device)
{
    // Receive hands the call an address to fill; the ComPtr then owns the surface, so Target needs
    // no destructor of its own.
    if (FAILED(device->CreateRenderTarget(kTargetSize, kTargetSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          surface.Receive(), nullptr)))
        return false;
    return SUCCEEDED(device->SetRenderTarget(0, surface.Get()));
}

uint32_t Target::Pixel(IDirect3DDevice9* device, int x, int y) const
{
    return testsupport::ReadPixel(device, surface.Get(), x, y);
}

void Family::SetUp()
{
    device9_ = BedDevice();
    // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is, with the
    // three ComPtrs empty and device9_ null.
    if (!device9_)
        GTEST_SKIP() << BedReason();
    ASSERT_EQ(DD_OK, CreateEmulatedDirectDraw(ddraw_.Receive()));
    ASSERT_EQ(S_OK, ddraw_->QueryInterface(dx6::IID_IDirect3D3, d3d_.ReceiveVoid()));
    ASSERT_NE(nullptr, d3d_.Get());
    ASSERT_EQ(D3D_OK, d3d_->CreateDevice(dx6::IID_IDirect3DHALDevice, nullptr, device_.Receive(), nullptr));
    ASSERT_NE(nullptr, device_.Get());
}

void Family::TearDown()
{
    // Released in the reverse of the order in which SetUp made them.
    device_.Reset();
    d3d_.Reset();
    ddraw_.Reset();
    // The real device outlives the test. A texture left bound would stay alive and would show up
    // in the next test.
    if (device9_) {
        device9_->SetTexture(0, nullptr);
        device9_->SetTexture(1, nullptr);
    }
}

dx6::IDirect3DViewport3* Family::NewViewport()
{
    // Starting from null gives the caller null on failure. EXPECT is used because ASSERT needs a
    // function that returns void.
    dx6::IDirect3DViewport3* viewport = nullptr;
    EXPECT_EQ(D3D_OK, d3d_->CreateViewport(&viewport, nullptr));
    return viewport;
}

dx6::IDirect3DMaterial3* Family::NewMaterial()
{
    dx6::IDirect3DMaterial3* material = nullptr;
    EXPECT_EQ(D3D_OK, d3d_->CreateMaterial(&material, nullptr));
    return material;
}

dx6::IDirect3DLight* Family::NewLight()
{
    dx6::IDirect3DLight* light = nullptr;
    EXPECT_EQ(D3D_OK, d3d_->CreateLight(&light, nullptr));
    return light;
}

DWORD Family::State9(D3DRENDERSTATETYPE state)
{
    // A failed read leaves this marker in place, so it shows up as a wrong value in the caller's
    // comparison.
    DWORD v = 0xDEADBEEF;
    device9_->GetRenderState(state, &v);
    return v;
}

DWORD Family::Stage9(DWORD stage, D3DTEXTURESTAGESTATETYPE state)
{
    DWORD v = 0xDEADBEEF;
    device9_->GetTextureStageState(stage, state, &v);
    return v;
}

DWORD Family::Sampler9(DWORD sampler, D3DSAMPLERSTATETYPE state)
{
    DWORD v = 0xDEADBEEF;
    device9_->GetSamplerState(sampler, state, &v);
    return v;
}

void ExpectFixedDescription(const dx6::D3DDEVICEDESC& d, const char* what)
{
    struct Field {
        const char* name;
        DWORD value, expected;
    };
    const Field fields[] = {
        {"dwSize", d.dwSize, 252},
        {"dwFlags", d.dwFlags, 0x7FF},
        {"dcmColorModel", static_cast<DWORD>(d.dcmColorModel), 2},
        {"dwDevCaps", d.dwDevCaps, 0x21FF1},
        {"dtcTransformCaps.dwSize", d.dtcTransformCaps.dwSize, 8},
        {"bClipping", static_cast<DWORD>(d.bClipping), 0},
        {"lighting size", d.dlcLightingCaps.dwSize, 16},
        {"lighting caps", d.dlcLightingCaps.dwCaps, 7},
        {"lighting model", d.dlcLightingCaps.dwLightingModel, 1},
        {"lights", d.dlcLightingCaps.dwNumLights, 8},
        {"line caps size", d.dpcLineCaps.dwSize, 56},
        {"line misc", d.dpcLineCaps.dwMiscCaps, 0x70},
        {"line raster", d.dpcLineCaps.dwRasterCaps, 0x1101B0},
        {"line z compare", d.dpcLineCaps.dwZCmpCaps, 0xFF},
        {"tri z compare", d.dpcTriCaps.dwZCmpCaps, 0x88},
        {"tri source blend", d.dpcTriCaps.dwSrcBlendCaps, 0x1FFF},
        {"tri shade", d.dpcTriCaps.dwShadeCaps, 0xC500A},
        {"tri texture filter", d.dpcTriCaps.dwTextureFilterCaps, 0x300033F},
        {"tri texture blend", d.dpcTriCaps.dwTextureBlendCaps, 0xCF},
        {"tri texture address", d.dpcTriCaps.dwTextureAddressCaps, 0x17},
        {"render depths", d.dwDeviceRenderBitDepth, 0x700},
        {"z depths", d.dwDeviceZBufferBitDepth, 0x700},
        {"max vertex count", d.dwMaxVertexCount, 65536},
        {"max texture width", d.dwMaxTextureWidth, 2560},
        {"max texture height", d.dwMaxTextureHeight, 2560},
        {"min texture width", d.dwMinTextureWidth, 1},
        {"max stipple width", d.dwMaxStippleWidth, 32},
        {"max anisotropy", d.dwMaxAnisotropy, 1},
        {"fvf caps", d.dwFVFCaps, 8},
        {"texture op caps", d.dwTextureOpCaps, 0xDFFF},
        {"blend stages", d.wMaxTextureBlendStages, 8},
        {"simultaneous textures", d.wMaxSimultaneousTextures, 8},
    };
    // EXPECT carries on after a mismatch, so one run names all the fields that differ, with `what`
    // telling which description they came from.
    for (const Field& f : fields)
        EXPECT_EQ(f.expected, f.value) << what << ": " << f.name;
}

HRESULT CALLBACK OnFormat(DDPIXELFORMAT* format, void* context)
{
    FormatCalls* calls = static_cast<FormatCalls*>(context);
    calls->formats.push_back(*format);
    // The size is tested after the push: with stopAfter 2 the first call answers D3DENUMRET_OK and
    // the second answers stopWith, leaving two formats collected.
    return calls->formats.size() >= calls->stopAfter ? calls->stopWith : D3DENUMRET_OK;
}

} // namespace d3dbed
