// Contract of the emulated Direct3D 6 objects on the test bed: what each
// call does to the real Direct3D 9 device, read back from that device.
#include "tests/d3d/D3D6Bed.h"

#include "d3d/m_IDirect3DLight.h"
#include "d3d/m_IDirect3DTexture2.h"
#include "ddraw/CreateEmulatedDirectDraw.h"
#include "ddraw/m_IDirectDrawSurface4.h"

#include <cstring>
#include <string>
#include <vector>

using namespace d3dbed;

namespace {

::testing::Environment* const g_bed = ::testing::AddGlobalTestEnvironment(new Bed);

// One DirectDraw family with its Direct3D object and device.
class Family : public ::testing::Test {
protected:
    // Bed ends the program when there is no device, so device9_ is not null here. A failing ASSERT
    // returns at once and Google Test then leaves out the test body, but TearDown still runs on
    // whatever was made so far.
    void SetUp() override
    {
        device9_ = Bed::Device();
        ASSERT_EQ(DD_OK, CreateEmulatedDirectDraw(&ddraw_));
        ASSERT_EQ(S_OK, ddraw_->QueryInterface(dx6::IID_IDirect3D3, reinterpret_cast<void**>(&d3d_)));
        ASSERT_NE(nullptr, d3d_);
        ASSERT_EQ(D3D_OK, d3d_->CreateDevice(dx6::IID_IDirect3DHALDevice, nullptr, &device_, nullptr));
        ASSERT_NE(nullptr, device_);
    }
    // Releases in the reverse order of creation. SafeRelease passes over null, so a test that
    // drops an object itself must null the member, or it would be released a second time here.
    void TearDown() override
    {
        SafeRelease(device_);
        SafeRelease(d3d_);
        SafeRelease(ddraw_);
        // The real device is shared by the tests in this program. Textures left on stages 0 and 1
        // would stay referenced and would change how the next test's blend states and draws come
        // out.
        if (device9_) {
            device9_->SetTexture(0, nullptr);
            device9_->SetTexture(1, nullptr);
        }
    }
    // Asks the real device and not the emulated one, so a test sees what arrived there. The marker
    // survives a failed call and then fails the caller's comparison.
    DWORD State9(D3DRENDERSTATETYPE state)
    {
        DWORD v = 0xDEADBEEF;
        device9_->GetRenderState(state, &v);
        return v;
    }
    // Works like State9, for the texture-stage states. Stage numbers are those of the real device,
    // which matters where the emulated device redirects a stage.
    DWORD Stage9(DWORD stage, D3DTEXTURESTAGESTATETYPE state)
    {
        DWORD v = 0xDEADBEEF;
        device9_->GetTextureStageState(stage, state, &v);
        return v;
    }
    // Reads a sampler state of the real device. Direct3D 9 keeps filters and addressing here,
    // whereas Direct3D 6 has them among the texture-stage states.
    DWORD Sampler9(DWORD sampler, D3DSAMPLERSTATETYPE state)
    {
        DWORD v = 0xDEADBEEF;
        device9_->GetSamplerState(sampler, state, &v);
        return v;
    }

    // Borrowed from Bed and not released by TearDown.
    IDirect3DDevice9* device9_ = nullptr;
    // These three hold one reference each. The null initialisers let TearDown run correctly after
    // a SetUp that stopped half way.
    IDirectDraw* ddraw_ = nullptr;
    dx6::IDirect3D3* d3d_ = nullptr;
    dx6::IDirect3DDevice3* device_ = nullptr;
};

// --- identity and reference counts ---------------------------------------

TEST_F(Family, QueryInterfaceAndCountsAcrossTheFamily)
{
    // Asking again hands out the same object with one more reference.
    dx6::IDirect3D3* again = nullptr;
    // CountOf adds a reference and returns what Release reports, so measuring leaves the count as
    // it was.
    const ULONG before = CountOf(d3d_);
    ASSERT_EQ(S_OK, ddraw_->QueryInterface(dx6::IID_IDirect3D3, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(d3d_, again);
    EXPECT_EQ(before + 1, CountOf(d3d_));
    again->Release();

    // The newer DirectDraw interface must lead to the same Direct3D object as the older one, so
    // the family has a single Direct3D object whichever interface is asked.
    IDirectDraw4* ddraw4 = nullptr;
    ASSERT_EQ(S_OK, ddraw_->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&ddraw4)));
    ASSERT_EQ(S_OK, ddraw4->QueryInterface(dx6::IID_IDirect3D3, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(d3d_, again) << "IDirectDraw4 hands out the family's one Direct3D object";
    again->Release();
    ddraw4->Release();

    // CreateDevice twice: the same device, and GetDirect3D the same object.
    dx6::IDirect3DDevice3* second = nullptr;
    ASSERT_EQ(D3D_OK, d3d_->CreateDevice(dx6::IID_IDirect3DHALDevice, nullptr, &second, nullptr));
    EXPECT_EQ(device_, second);
    // Although both pointers are equal, the second CreateDevice gave out its own reference, which
    // has to be returned for TearDown's release to balance.
    second->Release();
    dx6::IDirect3D3* fromDevice = nullptr;
    ASSERT_EQ(D3D_OK, device_->GetDirect3D(&fromDevice));
    EXPECT_EQ(d3d_, fromDevice);
    fromDevice->Release();

    // One QueryInterface request. With `self` set, the object must return its own address and gain
    // one reference; otherwise the request is refused, the output becomes null and the count stays
    // as it was.
    struct Case {
        const char* what;
        IUnknown* object;
        const IID* iid;
        HRESULT expected;
        bool self;
    };
    dx6::IDirect3DViewport3* viewport = nullptr;
    dx6::IDirect3DMaterial3* material = nullptr;
    dx6::IDirect3DLight* light = nullptr;
    ASSERT_EQ(D3D_OK, d3d_->CreateViewport(&viewport, nullptr));
    ASSERT_EQ(D3D_OK, d3d_->CreateMaterial(&material, nullptr));
    ASSERT_EQ(D3D_OK, d3d_->CreateLight(&light, nullptr));
    // A count of 1 means the creator holds the sole reference: the Direct3D object keeps none on
    // the viewports, materials and lights it makes. The releases at the end of the test rely on
    // this to reach 0.
    EXPECT_EQ(1u, CountOf(viewport));
    EXPECT_EQ(1u, CountOf(material));
    EXPECT_EQ(1u, CountOf(light));
    // Each object answers for its own interface and for IUnknown. Other versions of the interface,
    // such as IDirect3D7 or IDirect3DDevice2, are refused, as is the unrelated IDirect3DTexture2
    // asked of a light.
    const Case cases[] = {
        {"d3d/IDirect3D3", d3d_, &dx6::IID_IDirect3D3, S_OK, true},
        {"d3d/IUnknown", d3d_, &IID_IUnknown, S_OK, true},
        {"d3d/IDirect3D7", d3d_, &dx6::IID_IDirect3D7, E_NOINTERFACE, false},
        {"d3d/IDirect3D2", d3d_, &dx6::IID_IDirect3D2, E_NOINTERFACE, false},
        {"device/IDirect3DDevice3", device_, &dx6::IID_IDirect3DDevice3, S_OK, true},
        {"device/IUnknown", device_, &IID_IUnknown, S_OK, true},
        {"device/IDirect3DDevice7", device_, &dx6::IID_IDirect3DDevice7, E_NOINTERFACE, false},
        {"device/IDirect3DDevice2", device_, &dx6::IID_IDirect3DDevice2, E_NOINTERFACE, false},
        {"viewport/IDirect3DViewport3", viewport, &dx6::IID_IDirect3DViewport3, S_OK, true},
        {"viewport/IUnknown", viewport, &IID_IUnknown, S_OK, true},
        {"viewport/IDirect3DViewport2", viewport, &dx6::IID_IDirect3DViewport2, E_NOINTERFACE, false},
        {"material/IDirect3DMaterial3", material, &dx6::IID_IDirect3DMaterial3, S_OK, true},
        {"material/IUnknown", material, &IID_IUnknown, S_OK, true},
        {"material/IDirect3DMaterial2", material, &dx6::IID_IDirect3DMaterial2, E_NOINTERFACE, false},
        {"light/IDirect3DLight", light, &dx6::IID_IDirect3DLight, S_OK, true},
        {"light/IUnknown", light, &IID_IUnknown, S_OK, true},
        {"light/IDirect3DTexture2", light, &dx6::IID_IDirect3DTexture2, E_NOINTERFACE, false},
    };
    for (const Case& c : cases) {
        const ULONG count = CountOf(c.object);
        // A poison pointer tells an output that was set to null from one that was left untouched.
        void* out = reinterpret_cast<void*>(0xdeadbeef);
        EXPECT_EQ(c.expected, c.object->QueryInterface(*c.iid, &out)) << c.what;
        if (c.self) {
            EXPECT_EQ(static_cast<void*>(c.object), out) << c.what;
            EXPECT_EQ(count + 1, CountOf(c.object)) << c.what;
            // Returns the reference this row gained, so that the next row on the same object
            // starts from the original count.
            if (out)
                static_cast<IUnknown*>(out)->Release();
        } else {
            EXPECT_EQ(nullptr, out) << c.what << ": refused with a null output";
            EXPECT_EQ(count, CountOf(c.object)) << c.what;
        }
    }
    // Release returns the remaining count. Zero shows that the rows above left no stray reference
    // behind.
    EXPECT_EQ(0u, viewport->Release());
    EXPECT_EQ(0u, material->Release());
    EXPECT_EQ(0u, light->Release());
}

// Checks that a DirectDraw object makes a new Direct3D object once the previous one is gone, and
// that separate DirectDraw objects do not share their Direct3D objects or devices.
TEST_F(Family, ReleasedMemberIsRecreatedOnTheNextRequest)
{
    // Drop every reference to the Direct3D object; the next request gives a
    // fresh one with count 1 (the device keeps none).
    while (d3d_->Release() > 0) {
    }
    // The loop has destroyed the object. Nulling the member keeps TearDown away from the old
    // address if the request below fails.
    d3d_ = nullptr;
    ASSERT_EQ(S_OK, ddraw_->QueryInterface(dx6::IID_IDirect3D3, reinterpret_cast<void**>(&d3d_)));
    EXPECT_EQ(1u, CountOf(d3d_));

    // Two DirectDraw objects make two families with two devices.
    IDirectDraw* other = nullptr;
    ASSERT_EQ(DD_OK, CreateEmulatedDirectDraw(&other));
    dx6::IDirect3D3* otherD3d = nullptr;
    ASSERT_EQ(S_OK, other->QueryInterface(dx6::IID_IDirect3D3, reinterpret_cast<void**>(&otherD3d)));
    // Comparing addresses is meaningful because both objects are alive at this moment; a freed
    // address could be handed out again.
    EXPECT_NE(d3d_, otherD3d);
    dx6::IDirect3DDevice3* otherDevice = nullptr;
    ASSERT_EQ(D3D_OK, otherD3d->CreateDevice(dx6::IID_IDirect3DHALDevice, nullptr, &otherDevice, nullptr));
    EXPECT_NE(device_, otherDevice);
    // Device, Direct3D object and DirectDraw object go in that order. Zero at each step shows that
    // nothing else in the family still holds a reference to the one being released.
    EXPECT_EQ(0u, otherDevice->Release());
    EXPECT_EQ(0u, otherD3d->Release());
    EXPECT_EQ(0u, other->Release());
}

// --- enumeration and caps -------------------------------------------------

struct DeviceCall {
    // A copy of one callback's arguments. Strings and descriptions are kept by value so that they
    // can be examined after the enumeration has returned, whatever became of the buffers passed to
    // the callback.
    GUID guid;
    std::string description, name;
    dx6::D3DDEVICEDESC hardware, software;
};

// Serves as the context of OnDevice: it gathers the calls and supplies the answer given to each of
// them.
struct DeviceCalls {
    std::vector<DeviceCall> calls;
    HRESULT answer = D3DENUMRET_OK;
};

// The context must point to a DeviceCalls. The other pointers are read without a null test, so the
// enumeration has to supply a GUID, two strings and two descriptions on each call.
HRESULT CALLBACK OnDevice(GUID* guid, char* description, char* name, dx6::D3DDEVICEDESC* hardware,
                          dx6::D3DDEVICEDESC* software, void* context)
{
    DeviceCalls* calls = static_cast<DeviceCalls*>(context);
    DeviceCall call;
    call.guid = *guid;
    call.description = description;
    call.name = name;
    call.hardware = *hardware;
    call.software = *software;
    calls->calls.push_back(call);
    return calls->answer;
}

// Takes the record apart field by field so that a mismatch is reported by name. Used for both the
// enumerated descriptions and the one from GetCaps, which must be the same.
void ExpectFixedDescription(const dx6::D3DDEVICEDESC& d, const char* what)
{
    struct Field {
        const char* name;
        DWORD value, expected;
    };
    // The size entries are those of the nested records in bytes: 252 for the whole description, 56
    // for the line caps, 16 for lighting and 8 for transforms. A changed structure layout
    // therefore shows here first.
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
    // EXPECT lets the loop finish, so a single run lists all the differing fields.
    for (const Field& f : fields)
        EXPECT_EQ(f.expected, f.value) << what << ": " << f.name;
}

// Takes the adapter count and the first adapter's identity from Direct3D 9 itself, so the expected
// values follow the machine the test runs on.
TEST_F(Family, EnumDevicesReportsEveryAdapterWithTheFixedDescription)
{
    IDirect3D9* d3d9 = nullptr;
    // GetDirect3D adds a reference, which is returned as soon as the adapter facts have been read.
    device9_->GetDirect3D(&d3d9);
    ASSERT_NE(nullptr, d3d9);
    const UINT adapters = d3d9->GetAdapterCount();
    D3DADAPTER_IDENTIFIER9 first;
    ASSERT_EQ(D3D_OK, d3d9->GetAdapterIdentifier(0, 0, &first));
    d3d9->Release();

    // A missing callback is refused with an error before any device is reported.
    EXPECT_EQ(E_INVALIDARG, d3d_->EnumDevices(nullptr, nullptr));

    DeviceCalls all;
    ASSERT_EQ(D3D_OK, d3d_->EnumDevices(OnDevice, &all));
    // This has to be an ASSERT, since the next lines index the first entry. One call per adapter
    // is expected, with the first adapter first.
    ASSERT_EQ(adapters, all.calls.size());
    EXPECT_TRUE(IsEqualGUID(first.DeviceIdentifier, all.calls[0].guid));
    EXPECT_EQ(std::string(first.Description), all.calls[0].description);
    EXPECT_EQ(std::string(first.DeviceName), all.calls[0].name);
    for (const DeviceCall& c : all.calls) {
        ExpectFixedDescription(c.hardware, "hardware description");
        // Having checked the hardware record by field, a byte comparison is enough to carry the
        // result over to the software record.
        EXPECT_EQ(0, std::memcmp(&c.hardware, &c.software, sizeof(c.hardware))) << "both descriptions alike";
    }

    DeviceCalls cancelled;
    // Cancelling from the first callback leaves one recorded call. EnumDevices still reports
    // D3D_OK, because a caller that stops early has not caused an error.
    cancelled.answer = D3DENUMRET_CANCEL;
    ASSERT_EQ(D3D_OK, d3d_->EnumDevices(OnDevice, &cancelled));
    EXPECT_EQ(1u, cancelled.calls.size());
}

// Checks that one call fills both records alike, and that the size the caller declares limits what
// is written.
TEST_F(Family, GetCapsCopiesTheDescriptionIntoBoth)
{
    dx6::D3DDEVICEDESC hardware, software;
    // The two records start with different bytes. A byte that GetCaps left alone in both would be
    // 0xAB in one and 0xCD in the other, so the comparison below would fail.
    std::memset(&hardware, 0xAB, sizeof(hardware));
    std::memset(&software, 0xCD, sizeof(software));
    // The declared size is an input to GetCaps and must be set after the fill, which would
    // otherwise leave a nonsense size.
    hardware.dwSize = software.dwSize = sizeof(hardware);
    ASSERT_EQ(D3D_OK, device_->GetCaps(&hardware, &software));
    ExpectFixedDescription(hardware, "GetCaps hardware");
    EXPECT_EQ(0, std::memcmp(&hardware, &software, sizeof(hardware)));

    // A record declaring itself smaller is filled only that far.
    uint8_t small[100];
    // The buffer has 100 bytes but the record declares 40, so bytes 0 to 39 may be written and
    // byte 40 is the first that must keep its 0xEE filler. The null second argument shows that one
    // record may be left out.
    std::memset(small, 0xEE, sizeof(small));
    reinterpret_cast<dx6::D3DDEVICEDESC*>(small)->dwSize = 40;
    ASSERT_EQ(D3D_OK, device_->GetCaps(reinterpret_cast<dx6::D3DDEVICEDESC*>(small), nullptr));
    // The copied description carries its own size of 252, yet the caller's 40 must survive the
    // copy.
    EXPECT_EQ(40u, reinterpret_cast<dx6::D3DDEVICEDESC*>(small)->dwSize);
    EXPECT_EQ(0x7FFu, reinterpret_cast<dx6::D3DDEVICEDESC*>(small)->dwFlags);
    EXPECT_EQ(0xEE, small[40]) << "nothing written past the declared size";
}

// Context for OnFormat. The default limit of 1000 is well above the 4 and 12 formats expected
// below, so an untouched record collects the complete list.
struct FormatCalls {
    std::vector<DDPIXELFORMAT> formats;
    size_t stopAfter = 1000;
    HRESULT stopWith = D3DENUMRET_CANCEL;
};

// Copies the format before deciding the answer, so the format that triggers the stop is counted:
// stopAfter 3 leaves three entries.
HRESULT CALLBACK OnFormat(DDPIXELFORMAT* format, void* context)
{
    FormatCalls* calls = static_cast<FormatCalls*>(context);
    calls->formats.push_back(*format);
    return calls->formats.size() >= calls->stopAfter ? calls->stopWith : D3DENUMRET_OK;
}

// Applications may take the first format that suits them, so the order is checked along with the
// contents.
TEST_F(Family, EnumZBufferFormatsListsFourDepthsInOrder)
{
    FormatCalls all;
    ASSERT_EQ(D3D_OK, d3d_->EnumZBufferFormats(dx6::IID_IDirect3DHALDevice, OnFormat, &all));
    // Each pair is bit depth and depth mask. The two 32-bit entries differ in the mask alone:
    // 0xFFFFFF00 has 24 depth bits set, 0xFFFFFFFF has all 32.
    const DWORD expected[][2] = {{16, 0xFFFF}, {24, 0xFFFFFF00}, {32, 0xFFFFFF00}, {32, 0xFFFFFFFF}};
    // Stops the test on a wrong count, because the loop indexes four entries.
    ASSERT_EQ(4u, all.formats.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(32u, all.formats[i].dwSize) << i;
        EXPECT_EQ(static_cast<DWORD>(DDPF_ZBUFFER), all.formats[i].dwFlags) << i;
        EXPECT_EQ(expected[i][0], all.formats[i].dwZBufferBitDepth) << i;
        EXPECT_EQ(expected[i][1], all.formats[i].dwZBitMask) << i;
        EXPECT_EQ(0u, all.formats[i].dwStencilBitMask) << i;
    }
    FormatCalls two;
    // The second callback answers D3DENUMRET_CANCEL, so the third and fourth formats must not be
    // delivered.
    two.stopAfter = 2;
    ASSERT_EQ(D3D_OK, d3d_->EnumZBufferFormats(dx6::IID_IDirect3DHALDevice, OnFormat, &two));
    EXPECT_EQ(2u, two.formats.size());
}

// Checks the flags, bit count and four masks of each format, then the rule that ends the
// enumeration early.
TEST_F(Family, EnumTextureFormatsOffersTwelveInOrder)
{
    struct Expected {
        const char* name;
        DWORD flags, bits, r, g, b, a;
    };
    // DDPIXELFORMAT overlays its fields for different kinds of format. The luminance mask shares
    // storage with the red mask, which is why L8 and A8L8 have 0xFF under red, and the bit count
    // of A8 is read through the RGB bit count.
    const Expected expected[] = {
        {"R3G3B2", DDPF_RGB, 8, 0xE0, 0x1C, 0x03, 0},
        {"X1R5G5B5", DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
        {"R5G6B5", DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
        {"R8G8B8", DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
        {"X8R8G8B8", DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {"X8B8G8R8", DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0},
        {"A4R4G4B4", DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
        {"A1R5G5B5", DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
        {"A8R8G8B8", DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {"L8", DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
        {"A8", DDPF_ALPHA, 8, 0, 0, 0, 0},
        {"A8L8", DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    };
    FormatCalls all;
    ASSERT_EQ(D3D_OK, device_->EnumTextureFormats(OnFormat, &all));
    // The loop indexes twelve entries in both lists, so a shorter result has to end the test here.
    ASSERT_EQ(12u, all.formats.size());
    for (size_t i = 0; i < 12; ++i) {
        const DDPIXELFORMAT& f = all.formats[i];
        const Expected& e = expected[i];
        EXPECT_EQ(e.flags, f.dwFlags) << e.name;
        EXPECT_EQ(e.bits, f.dwRGBBitCount) << e.name;
        EXPECT_EQ(e.r, f.dwRBitMask) << e.name;
        EXPECT_EQ(e.g, f.dwGBitMask) << e.name;
        EXPECT_EQ(e.b, f.dwBBitMask) << e.name;
        EXPECT_EQ(e.a, f.dwRGBAlphaBitMask) << e.name;
    }
    // Any answer other than D3DENUMRET_OK ends the list, not only CANCEL.
    for (HRESULT stop : {static_cast<HRESULT>(D3DENUMRET_CANCEL), static_cast<HRESULT>(2), E_FAIL}) {
        // A new collector per answer, so formats from the previous round do not count towards the
        // limit of three.
        FormatCalls some;
        some.stopAfter = 3;
        some.stopWith = stop;
        // The enumeration reports success even when the callback answered E_FAIL: the callback's
        // value ends the list but is not handed on as the result.
        ASSERT_EQ(D3D_OK, device_->EnumTextureFormats(OnFormat, &some));
        EXPECT_EQ(3u, some.formats.size()) << "stop answer " << stop;
    }
}

// --- render states --------------------------------------------------------

TEST_F(Family, RenderStatesIgnoredSynthesisedPassedOnReadBack)
{
    // Ignored: success, and the read gives 0 whatever was set.
    for (DWORD state : {2u, 4u, 10u, 30u, 33u, 40u, 47u}) {
        // The numbers are Direct3D 6 render-state numbers, cast because the table lists them as
        // plain integers.
        const auto s = static_cast<dx6::D3DRENDERSTATETYPE>(state);
        EXPECT_EQ(D3D_OK, device_->SetRenderState(s, 5)) << "ignored state " << state;
        // With this start value, a read that reported success without writing anything would be
        // caught.
        DWORD value = 0xdeadbeef;
        EXPECT_EQ(D3D_OK, device_->GetRenderState(s, &value)) << "ignored state " << state;
        EXPECT_EQ(0u, value) << "ignored state " << state;
    }
    // Colour keying is kept by the device as 0 or 1.
    for (DWORD set : {7u, 1u, 0u}) {
        // Any nonzero value counts as on: setting 7 must read back as 1. The final 0 shows that
        // the state can be switched off again.
        EXPECT_EQ(D3D_OK, device_->SetRenderState(dx6::D3DRENDERSTATE_COLORKEYENABLE, set));
        DWORD value = 0xdeadbeef;
        EXPECT_EQ(D3D_OK, device_->GetRenderState(dx6::D3DRENDERSTATE_COLORKEYENABLE, &value));
        EXPECT_EQ(set ? 1u : 0u, value) << "colour key set to " << set;
    }
    // Passed on: the same number reaches Direct3D 9 and reads back from it.
    struct PassOn {
        // One state number used on both sides. The same number addresses the Direct3D 6 state on
        // the emulated device and the Direct3D 9 state on the real one.
        DWORD state, value;
    };
    // Several states are listed with two different values in a row, such as 7 with 0 and then 1,
    // so that a value already present on the device cannot satisfy both.
    const PassOn passOn[] = {
        {7, 0}, {7, 1}, {22, D3DCULL_CW}, {22, D3DCULL_NONE}, {27, TRUE}, {27, FALSE},
        {19, D3DBLEND_SRCALPHA}, {20, D3DBLEND_INVSRCALPHA}, {28, TRUE}, {28, FALSE}, {34, 0x00123456},
        {23, D3DCMP_LESSEQUAL}, {14, TRUE}, {15, TRUE}, {15, FALSE},
    };
    for (const PassOn& p : passOn) {
        const auto s = static_cast<dx6::D3DRENDERSTATETYPE>(p.state);
        EXPECT_EQ(D3D_OK, device_->SetRenderState(s, p.value)) << p.state;
        // The real device is checked before the emulated read-back, so a failure tells whether the
        // value was lost on the way in or on the way out.
        EXPECT_EQ(p.value, State9(static_cast<D3DRENDERSTATETYPE>(p.state))) << "state " << p.state;
        DWORD value = 0xdeadbeef;
        EXPECT_EQ(D3D_OK, device_->GetRenderState(s, &value)) << p.state;
        EXPECT_EQ(p.value, value) << "state " << p.state;
    }
}

// In Direct3D 6 one render state chose the whole blend. This checks which Direct3D 9 stage-0
// states each blend turns into while no texture is bound.
TEST_F(Family, TextureMapBlendWithoutTextureBecomesStageZeroStates)
{
    // The translation of MODULATE depends on the bound texture's format, so the stage has to be
    // empty for the expected values to hold.
    ASSERT_EQ(D3D_OK, device9_->SetTexture(0, nullptr));
    struct Case {
        DWORD blend;
        DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    };
    // Stage states start from a poison value so each case shows what it set.
    const DWORD P = 0x1F; // not a value any of these states takes
    // A P in a row means the blend must leave that state alone. ADD does not touch the first alpha
    // argument, and DECAL and COPY write none of the six states.
    const Case cases[] = {
        {dx6::D3DTBLEND_MODULATE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
         D3DTA_CURRENT},
        {dx6::D3DTBLEND_MODULATEALPHA, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
         D3DTA_CURRENT},
        {dx6::D3DTBLEND_ADD, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, P, D3DTA_CURRENT},
        {dx6::D3DTBLEND_DECAL, P, P, P, P, P, P},
        {dx6::D3DTBLEND_COPY, P, P, P, P, P, P},
    };
    // Gives stage 1 a known value, so that a blend which also wrote to the next stage would be
    // noticed.
    device9_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    for (const Case& c : cases) {
        // Poisoning is repeated per blend. Without it, the arguments written for MODULATE would
        // still be there when ADD or DECAL is checked.
        for (D3DTEXTURESTAGESTATETYPE s : {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
                                           D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
            device9_->SetTextureStageState(0, s, P);
        EXPECT_EQ(D3D_OK, device_->SetRenderState(dx6::D3DRENDERSTATE_TEXTUREMAPBLEND, c.blend)) << c.blend;
        EXPECT_EQ(c.colorOp, Stage9(0, D3DTSS_COLOROP)) << "blend " << c.blend;
        EXPECT_EQ(c.colorArg1, Stage9(0, D3DTSS_COLORARG1)) << "blend " << c.blend;
        EXPECT_EQ(c.colorArg2, Stage9(0, D3DTSS_COLORARG2)) << "blend " << c.blend;
        EXPECT_EQ(c.alphaOp, Stage9(0, D3DTSS_ALPHAOP)) << "blend " << c.blend;
        EXPECT_EQ(c.alphaArg1, Stage9(0, D3DTSS_ALPHAARG1)) << "blend " << c.blend;
        EXPECT_EQ(c.alphaArg2, Stage9(0, D3DTSS_ALPHAARG2)) << "blend " << c.blend;
        EXPECT_EQ(static_cast<DWORD>(D3DTOP_DISABLE), Stage9(1, D3DTSS_COLOROP)) << "stage 1 untouched";
    }
    // The blend value itself is not kept: reading it asks Direct3D 9 for its
    // own state 21, which is not the blend just set.
    DWORD value = 0xdeadbeef;
    device_->SetRenderState(dx6::D3DRENDERSTATE_TEXTUREMAPBLEND, dx6::D3DTBLEND_ADD);
    device_->GetRenderState(dx6::D3DRENDERSTATE_TEXTUREMAPBLEND, &value);
    EXPECT_NE(static_cast<DWORD>(dx6::D3DTBLEND_ADD), value);
}

// --- light states, materials ----------------------------------------------

TEST_F(Family, LightStatesTranslate)
{
    // Ambient is forced to white, whatever the game asks.
    for (DWORD colour : {0u, 0x00404040u, 0xFF102030u}) {
        // The marker is neither white nor one of the requested colours. It is set again for each
        // colour, so a white reading proves that this particular call wrote it.
        device9_->SetRenderState(D3DRS_AMBIENT, 0x11111111);
        EXPECT_EQ(D3D_OK, device_->SetLightState(dx6::D3DLIGHTSTATE_AMBIENT, colour));
        EXPECT_EQ(0xFFFFFFFFu, State9(D3DRS_AMBIENT)) << std::hex << colour;
    }
    // The colour model is refused even though it is a defined light state, in the same way as the
    // undefined numbers 9 and 0.
    EXPECT_EQ(E_FAIL, device_->SetLightState(dx6::D3DLIGHTSTATE_COLORMODEL, 2));
    EXPECT_EQ(E_FAIL, device_->SetLightState(static_cast<dx6::D3DLIGHTSTATETYPE>(9), 0));
    EXPECT_EQ(E_FAIL, device_->SetLightState(static_cast<dx6::D3DLIGHTSTATETYPE>(0), 0));

    // Render states carry floats as raw bits in a DWORD. Copying the bytes keeps the pattern, so
    // 10.0 becomes 0x41200000, where a numeric cast would give 10.
    const float start = 10.0f, end = 250.0f, density = 0.25f;
    DWORD startBits, endBits, densityBits;
    std::memcpy(&startBits, &start, 4);
    std::memcpy(&endBits, &end, 4);
    std::memcpy(&densityBits, &density, 4);
    // A light state, the value to set and the Direct3D 9 states that must receive that value
    // unchanged.
    struct Case {
        dx6::D3DLIGHTSTATETYPE state;
        DWORD value;
        std::vector<D3DRENDERSTATETYPE> targets;
    };
    // The fog mode has two targets because Direct3D 9 separates table fog from vertex fog. Two
    // modes are tried, so that a value already present cannot pass for a translated one.
    const Case cases[] = {
        {dx6::D3DLIGHTSTATE_FOGMODE, D3DFOG_LINEAR, {D3DRS_FOGTABLEMODE, D3DRS_FOGVERTEXMODE}},
        {dx6::D3DLIGHTSTATE_FOGMODE, D3DFOG_EXP, {D3DRS_FOGTABLEMODE, D3DRS_FOGVERTEXMODE}},
        {dx6::D3DLIGHTSTATE_FOGSTART, startBits, {D3DRS_FOGSTART}},
        {dx6::D3DLIGHTSTATE_FOGEND, endBits, {D3DRS_FOGEND}},
        {dx6::D3DLIGHTSTATE_FOGDENSITY, densityBits, {D3DRS_FOGDENSITY}},
        {dx6::D3DLIGHTSTATE_COLORVERTEX, FALSE, {D3DRS_COLORVERTEX}},
        {dx6::D3DLIGHTSTATE_COLORVERTEX, TRUE, {D3DRS_COLORVERTEX}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(D3D_OK, device_->SetLightState(c.state, c.value)) << c.state;
        for (D3DRENDERSTATETYPE t : c.targets)
            EXPECT_EQ(c.value, State9(t)) << "light state " << c.state << " -> " << t;
    }
}

// A material handle names an object, but selecting it copies the colours as they are at that time.
// Later changes to the object wait for the next selection.
TEST_F(Family, MaterialHandleSelectsTheRecordAtThatMoment)
{
    dx6::IDirect3DMaterial3* material = nullptr;
    ASSERT_EQ(D3D_OK, d3d_->CreateMaterial(&material, nullptr));
    dx6::D3DMATERIAL zero;
    // The nonzero fill shows that GetMaterial overwrites the whole record, dwSize included, since
    // the comparison with the zero record covers every byte.
    std::memset(&zero, 0x55, sizeof(zero));
    ASSERT_EQ(D3D_OK, material->GetMaterial(&zero));
    const dx6::D3DMATERIAL allZero = {};
    EXPECT_EQ(0, std::memcmp(&zero, &allZero, sizeof(zero))) << "a new material is all zero";
    EXPECT_EQ(E_INVALIDARG, material->SetMaterial(nullptr));

    dx6::D3DMATERIAL m = {};
    m.dwSize = sizeof(m);
    // The seventeen values differ from one another except where the scale repeats none, so
    // exchanged channels or colours would be seen in the comparison.
    m.diffuse = {0.5f, 0.25f, 0.125f, 1.0f};
    m.ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    m.specular = {0.9f, 0.8f, 0.7f, 0.6f};
    m.emissive = {0.01f, 0.02f, 0.03f, 0.04f};
    m.power = 12.0f;
    ASSERT_EQ(D3D_OK, material->SetMaterial(&m));
    dx6::D3DMATERIALHANDLE handle = 0;
    ASSERT_EQ(D3D_OK, material->GetHandle(device_, &handle));
    // The handle is the material's address cast to the handle type. It means something only while
    // the material lives, so the device must stop using it before the object goes.
    EXPECT_EQ(static_cast<dx6::D3DMATERIALHANDLE>(reinterpret_cast<uintptr_t>(material)), handle);

    ASSERT_EQ(D3D_OK, device_->SetLightState(dx6::D3DLIGHTSTATE_MATERIAL, handle));
    D3DMATERIAL9 got = {};
    ASSERT_EQ(D3D_OK, device9_->GetMaterial(&got));
    // Both arrays follow the order diffuse, ambient, specular, emissive, each as red, green, blue,
    // alpha, and then power. The index in a failure message can be looked up in either.
    const float expected[] = {0.5f, 0.25f, 0.125f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.9f, 0.8f, 0.7f, 0.6f,
                              0.01f, 0.02f, 0.03f, 0.04f, 12.0f};
    const float actual[] = {got.Diffuse.r,  got.Diffuse.g,  got.Diffuse.b,  got.Diffuse.a,  got.Ambient.r,
                            got.Ambient.g,  got.Ambient.b,  got.Ambient.a,  got.Specular.r, got.Specular.g,
                            got.Specular.b, got.Specular.a, got.Emissive.r, got.Emissive.g, got.Emissive.b,
                            got.Emissive.a, got.Power};
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
        EXPECT_FLOAT_EQ(expected[i], actual[i]) << "material field " << i;

    // A later change reaches Direct3D 9 only with the next selection.
    m.power = 3.0f;
    // The object now says 3 while the device must still report 12, since nothing has selected the
    // material again.
    material->SetMaterial(&m);
    device9_->GetMaterial(&got);
    EXPECT_FLOAT_EQ(12.0f, got.Power);
    device_->SetLightState(dx6::D3DLIGHTSTATE_MATERIAL, handle);
    device9_->GetMaterial(&got);
    EXPECT_FLOAT_EQ(3.0f, got.Power);
    // Handle 0 deselects the material, so the device is not left with the address of an object
    // that the next line destroys.
    device_->SetLightState(dx6::D3DLIGHTSTATE_MATERIAL, 0);
    EXPECT_EQ(0u, material->Release());
}

// --- transforms -----------------------------------------------------------

TEST_F(Family, TransformsTranslateTheirType)
{
    // A Direct3D 6 transform number and the Direct3D 9 transform it must reach.
    struct Case {
        DWORD legacy;
        D3DTRANSFORMSTATETYPE target;
    };
    // Direct3D 9 moved the world matrices to 256 and up, so 1 becomes 256 and 4, 5 and 6 become
    // 257, 258 and 259. View, projection and the texture transforms keep their numbers.
    const Case cases[] = {
        {1, D3DTS_WORLD}, {2, D3DTS_VIEW}, {3, D3DTS_PROJECTION}, {4, D3DTS_WORLD1}, {5, D3DTS_WORLD2},
        {6, D3DTS_WORLD3}, {16, D3DTS_TEXTURE0}, {17, D3DTS_TEXTURE1},
    };
    // The first matrix holds 1 to 16, the second 101 to 116, and so on. No two share a value, so a
    // matrix that landed in another row's slot cannot pass.
    float seed = 1.0f;
    for (const Case& c : cases) {
        dx6::D3DMATRIX m;
        float* f = reinterpret_cast<float*>(&m);
        for (int i = 0; i < 16; ++i)
            f[i] = seed + static_cast<float>(i);
        seed += 100.0f;
        const auto type = static_cast<dx6::D3DTRANSFORMSTATETYPE>(c.legacy);
        // A failed call must end the test here, because the matrices compared below are
        // uninitialised until the calls fill them.
        ASSERT_EQ(D3D_OK, device_->SetTransform(type, &m)) << c.legacy;
        D3DMATRIX got;
        ASSERT_EQ(D3D_OK, device9_->GetTransform(c.target, &got)) << c.legacy;
        EXPECT_EQ(0, std::memcmp(&m, &got, sizeof(got))) << "transform " << c.legacy << " -> " << c.target;
        dx6::D3DMATRIX back;
        ASSERT_EQ(D3D_OK, device_->GetTransform(type, &back));
        EXPECT_EQ(0, std::memcmp(&m, &back, sizeof(back))) << "read back " << c.legacy;
    }
    // Multiply: world = world * m, on Direct3D 9's world matrix.
    dx6::D3DMATRIX identity = {};
    float* id = reinterpret_cast<float*>(&identity);
    // Elements 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix stored as sixteen floats in a
    // row.
    id[0] = id[5] = id[10] = id[15] = 1.0f;
    device_->SetTransform(dx6::D3DTRANSFORMSTATE_WORLD, &identity);
    dx6::D3DMATRIX scale = identity;
    reinterpret_cast<float*>(&scale)[0] = 3.0f;
    // Multiplying twice tells accumulation from replacement: the first element goes from 1 to 3 to
    // 9, while a call that merely stored its matrix would leave 3.
    ASSERT_EQ(D3D_OK, device_->MultiplyTransform(dx6::D3DTRANSFORMSTATE_WORLD, &scale));
    ASSERT_EQ(D3D_OK, device_->MultiplyTransform(dx6::D3DTRANSFORMSTATE_WORLD, &scale));
    D3DMATRIX world;
    device9_->GetTransform(D3DTS_WORLD, &world);
    EXPECT_FLOAT_EQ(9.0f, world._11);
    // The world matrix stays on the shared device after this test, so it is put back to identity.
    device_->SetTransform(dx6::D3DTRANSFORMSTATE_WORLD, &identity);
}

// --- texture-stage states -------------------------------------------------

TEST_F(Family, SamplerStagesLandOnSamplerZero)
{
    // Both samplers start at point filtering, so a linear filter can be traced to the one that
    // received it.
    device9_->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device9_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // The caller names stage 1, yet the filter must arrive at sampler 0. Code that changes this
    // mapping also changes what stage 0 looks like when another stage is set up.
    ASSERT_EQ(D3D_OK, device_->SetTextureStageState(1, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_LINEAR));
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), Sampler9(0, D3DSAMP_MAGFILTER));
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_POINT), Sampler9(1, D3DSAMP_MAGFILTER)) << "sampler 1 untouched";

    // samplerValue is what the real sampler must hold; readBack is the Direct3D 6 number the
    // emulated device must return, which can differ both from samplerValue and from what was set.
    struct Case {
        DWORD stage;
        dx6::D3DTEXTURESTAGESTATETYPE state;
        DWORD value;
        D3DSAMPLERSTATETYPE sampler;
        DWORD samplerValue, readBack;
    };
    // The filter numbers of the two versions do not line up. Mip filter none is 1 in Direct3D 6
    // and 0 in Direct3D 9. FLATCUBIC has no counterpart and becomes anisotropic, so it reads back
    // as 5 and not as the 3 that was set.
    const Case cases[] = {
        {0, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_POINT, D3DSAMP_MAGFILTER, D3DTEXF_POINT, 1},
        {0, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_ANISOTROPIC, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC, 5},
        {0, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_FLATCUBIC, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC, 5},
        {0, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_GAUSSIANCUBIC, D3DSAMP_MAGFILTER, D3DTEXF_GAUSSIANQUAD, 4},
        {2, dx6::D3DTSS_MINFILTER, dx6::D3DTFN_LINEAR, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, 2},
        {0, dx6::D3DTSS_MINFILTER, dx6::D3DTFN_ANISOTROPIC, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC, 3},
        {0, dx6::D3DTSS_MINFILTER, dx6::D3DTFN_POINT, D3DSAMP_MINFILTER, D3DTEXF_POINT, 1},
        {0, dx6::D3DTSS_MIPFILTER, dx6::D3DTFP_NONE, D3DSAMP_MIPFILTER, D3DTEXF_NONE, 1},
        {0, dx6::D3DTSS_MIPFILTER, dx6::D3DTFP_POINT, D3DSAMP_MIPFILTER, D3DTEXF_POINT, 2},
        {3, dx6::D3DTSS_MIPFILTER, dx6::D3DTFP_LINEAR, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR, 3},
        {0, dx6::D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
        {0, dx6::D3DTSS_ADDRESSV, D3DTADDRESS_MIRROR, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR},
        {0, dx6::D3DTSS_BORDERCOLOR, 0x00ABCDEF, D3DSAMP_BORDERCOLOR, 0x00ABCDEF, 0x00ABCDEF},
        {0, dx6::D3DTSS_MAXMIPLEVEL, 2, D3DSAMP_MAXMIPLEVEL, 2, 2},
        {0, dx6::D3DTSS_MAXANISOTROPY, 4, D3DSAMP_MAXANISOTROPY, 4, 4},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(D3D_OK, device_->SetTextureStageState(c.stage, c.state, c.value)) << c.state;
        // Sampler 0 is read whatever stage the row names, including the rows for stages 2 and 3.
        EXPECT_EQ(c.samplerValue, Sampler9(0, c.sampler)) << "stage state " << c.state << " value " << c.value;
        DWORD back = 0xdeadbeef;
        ASSERT_EQ(D3D_OK, device_->GetTextureStageState(c.stage, c.state, &back));
        EXPECT_EQ(c.readBack, back) << "read back of stage state " << c.state << " value " << c.value;
    }
    // ADDRESS sets both; its read gives V.
    device9_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    // Both directions held MIRROR before this call, U from the line above and V from the last
    // table row that set it, so CLAMP in both shows two writes.
    ASSERT_EQ(D3D_OK, device_->SetTextureStageState(0, dx6::D3DTSS_ADDRESS, D3DTADDRESS_CLAMP));
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), Sampler9(0, D3DSAMP_ADDRESSU));
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), Sampler9(0, D3DSAMP_ADDRESSV));
    // Makes the directions differ, U at CLAMP and V at WRAP, so the read below reveals which of
    // them is reported.
    device9_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    DWORD address = 0;
    device_->GetTextureStageState(0, dx6::D3DTSS_ADDRESS, &address);
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_WRAP), address);

    // Other stage states stay stage states, on the stage given.
    ASSERT_EQ(D3D_OK, device_->SetTextureStageState(1, dx6::D3DTSS_COLOROP, D3DTOP_ADD));
    // A blend operation is a stage state in Direct3D 9 too, so it keeps the stage number instead
    // of being sent to 0.
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), Stage9(1, D3DTSS_COLOROP));
    DWORD op = 0;
    device_->GetTextureStageState(1, dx6::D3DTSS_COLOROP, &op);
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), op);
    // Stage 1 and the U address go back to their usual values for later tests. V already holds
    // WRAP from the check above.
    device_->SetTextureStageState(1, dx6::D3DTSS_COLOROP, D3DTOP_DISABLE);
    device9_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
}

// --- viewports --------------------------------------------------------------

TEST_F(Family, ViewportRectangleReachesDirect3D9WhenMadeCurrent)
{
    // Follows one viewport from empty, through set and current, to empty again. Setting the
    // rectangle stores it in the viewport object; making the viewport current sends it to the real
    // device.
    dx6::IDirect3DViewport3* viewport = nullptr;
    ASSERT_EQ(D3D_OK, d3d_->CreateViewport(&viewport, nullptr));
    dx6::D3DVIEWPORT2 v;
    std::memset(&v, 0x77, sizeof(v));
    EXPECT_EQ(E_INVALIDARG, viewport->GetViewport2(&v)) << "no rectangle yet";
    EXPECT_EQ(E_INVALIDARG, device_->SetCurrentViewport(viewport)) << "nothing to apply yet";

    // The clip values are deliberately not zero, because the read-back must return zero for them.
    dx6::D3DVIEWPORT2 in = {};
    in.dwSize = sizeof(in);
    in.dwX = 4;
    in.dwY = 8;
    in.dwWidth = 40;
    in.dwHeight = 30;
    in.dvClipX = -1.0f;
    in.dvClipY = 1.0f;
    in.dvClipWidth = 2.0f;
    in.dvClipHeight = 2.0f;
    in.dvMinZ = 0.25f;
    in.dvMaxZ = 0.75f;
    ASSERT_EQ(D3D_OK, viewport->SetViewport2(&in));
    ASSERT_EQ(D3D_OK, viewport->GetViewport2(&v));
    // The record is eleven 4-byte fields, which gives 44. The size is written by GetViewport2,
    // since the caller's record held filler bytes.
    EXPECT_EQ(44u, v.dwSize);
    EXPECT_EQ(4u, v.dwX);
    EXPECT_EQ(8u, v.dwY);
    EXPECT_EQ(40u, v.dwWidth);
    EXPECT_EQ(30u, v.dwHeight);
    // The clip rectangle is not kept: -1, 1, 2 and 2 went in and zeros come out. The position,
    // size and depth range are returned as set.
    EXPECT_EQ(0.0f, v.dvClipX);
    EXPECT_EQ(0.0f, v.dvClipY);
    EXPECT_EQ(0.0f, v.dvClipWidth);
    EXPECT_EQ(0.0f, v.dvClipHeight);
    EXPECT_EQ(0.25f, v.dvMinZ);
    EXPECT_EQ(0.75f, v.dvMaxZ);
    // A non-null starting address is passed for the output; the refusal is judged by the result
    // code alone.
    IDirectDrawSurface4* depth = reinterpret_cast<IDirectDrawSurface4*>(0x1);
    EXPECT_EQ(E_FAIL, viewport->GetBackgroundDepth2(&depth, nullptr));

    // A viewport has to lie inside the render target. This one reaches 44 across and 38 down,
    // which fits the 64 by 64 target.
    Target target;
    ASSERT_TRUE(target.Create(device9_));
    D3DVIEWPORT9 full = {0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f};
    // Puts the whole target in place first, so the smaller rectangle read afterwards must have
    // come from SetCurrentViewport.
    device9_->SetViewport(&full);
    ASSERT_EQ(D3D_OK, device_->SetCurrentViewport(viewport));
    D3DVIEWPORT9 got = {};
    device9_->GetViewport(&got);
    EXPECT_EQ(4u, got.X);
    EXPECT_EQ(8u, got.Y);
    EXPECT_EQ(40u, got.Width);
    EXPECT_EQ(30u, got.Height);
    EXPECT_EQ(0.25f, got.MinZ);
    EXPECT_EQ(0.75f, got.MaxZ);

    // Clear2 passes its rectangles and flags on: only the rectangle changes.
    device9_->SetViewport(&full);
    device9_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dx6::D3DRECT rect = {10, 12, 20, 22};
    EXPECT_EQ(D3D_OK, viewport->Clear2(1, &rect, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0));
    // The rectangle includes its left and top edges and excludes its right and bottom ones. It
    // therefore covers x 10 to 19 and y 12 to 21, with (15, 17) inside.
    EXPECT_TRUE(SameColour(0xFF00FF00, target.Pixel(device9_, 15, 17), 0)) << std::hex << target.Pixel(device9_, 15, 17);
    // These four points lie just outside the left, right, top and bottom edges in turn, so a
    // rectangle one pixel too large on any side fails.
    EXPECT_TRUE(SameColour(0xFF000000, target.Pixel(device9_, 9, 17), 0));
    EXPECT_TRUE(SameColour(0xFF000000, target.Pixel(device9_, 20, 17), 0));
    EXPECT_TRUE(SameColour(0xFF000000, target.Pixel(device9_, 15, 11), 0));
    EXPECT_TRUE(SameColour(0xFF000000, target.Pixel(device9_, 15, 22), 0));
    // A failing clear (a z-buffer flag with no depth buffer bound) still reports success.
    device9_->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(D3D_OK, viewport->Clear2(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));

    // Null discards the rectangle.
    ASSERT_EQ(D3D_OK, viewport->SetViewport2(nullptr));
    // After the null call the viewport behaves as it did when new, before a rectangle had been
    // set.
    EXPECT_EQ(E_INVALIDARG, viewport->GetViewport2(&v));
    EXPECT_EQ(0u, viewport->Release());
}

// Checks that the device's list owns one reference per viewport, refuses duplicates and strangers,
// and lets go of its references both on deletion and when the device is destroyed.
TEST_F(Family, DeviceViewportListHoldsOneReferenceEach)
{
    dx6::IDirect3DViewport3* a = nullptr;
    dx6::IDirect3DViewport3* b = nullptr;
    ASSERT_EQ(D3D_OK, d3d_->CreateViewport(&a, nullptr));
    ASSERT_EQ(D3D_OK, d3d_->CreateViewport(&b, nullptr));
    EXPECT_EQ(D3D_OK, device_->AddViewport(a));
    // One reference belongs to this test and one to the device's list.
    EXPECT_EQ(2u, CountOf(a));
    EXPECT_EQ(E_INVALIDARG, device_->AddViewport(a)) << "already in the list";
    EXPECT_EQ(2u, CountOf(a)) << "one extra reference only";
    EXPECT_EQ(E_INVALIDARG, device_->DeleteViewport(b)) << "not in the list";
    EXPECT_EQ(E_INVALIDARG, device_->AddViewport(nullptr));
    EXPECT_EQ(D3D_OK, device_->AddViewport(b));
    EXPECT_EQ(D3D_OK, device_->DeleteViewport(a));
    EXPECT_EQ(1u, CountOf(a));
    // The first deletion removed the entry, so a second must fail and must not take away the
    // reference the test still holds.
    EXPECT_EQ(E_INVALIDARG, device_->DeleteViewport(a));
    EXPECT_EQ(0u, a->Release());
    // The device's destruction releases what is still in its list.
    EXPECT_EQ(2u, CountOf(b));
    // Releasing until 0 destroys the device while b is still listed, which is the situation under
    // test.
    while (device_->Release() > 0) {
    }
    // The device is gone, so TearDown must find null here.
    device_ = nullptr;
    EXPECT_EQ(1u, CountOf(b));
    EXPECT_EQ(0u, b->Release());
}

// --- lights -----------------------------------------------------------------

dx6::D3DLIGHT2 MakeLight(DWORD size, DWORD flags, float red)
{
    // The full D3DLIGHT2 is filled in even when `size` declares the shorter D3DLIGHT. The flags
    // then lie past the declared end, which lets a test check that they are ignored.
    dx6::D3DLIGHT2 l = {};
    l.dwSize = size;
    l.dltType = dx6::D3DLIGHT_POINT;
    // Red is the one channel the caller chooses, so it serves to recognise a light when it is read
    // back from the real device.
    l.dcvColor = {red, 0.5f, 0.25f, 1.0f};
    l.dvPosition.x = 1.0f;
    l.dvPosition.y = 2.0f;
    l.dvPosition.z = 3.0f;
    l.dvDirection.x = 0.0f;
    l.dvDirection.y = -1.0f;
    l.dvDirection.z = 0.0f;
    l.dvRange = 100.0f;
    l.dvFalloff = 1.0f;
    l.dvAttenuation0 = 1.0f;
    l.dvAttenuation1 = 0.5f;
    l.dvAttenuation2 = 0.25f;
    l.dvTheta = 0.1f;
    l.dvPhi = 0.2f;
    l.dwFlags = flags;
    return l;
}

// A light object stores its data on its own and reaches Direct3D 9 once a viewport gives it a
// slot. The slot number is also the Direct3D 9 light index, from 0 to 7.
TEST_F(Family, LightsDriveDirect3D9OnlyInAViewportSlot)
{
    dx6::IDirect3DViewport3* viewport = nullptr;
    ASSERT_EQ(D3D_OK, d3d_->CreateViewport(&viewport, nullptr));
    EXPECT_EQ(E_INVALIDARG, viewport->AddLight(nullptr));
    EXPECT_EQ(E_INVALIDARG, viewport->DeleteLight(nullptr));

    // Direct3D 9 light 0 starts as a marker so a change shows.
    D3DLIGHT9 marker = {};
    // The marker has another type and another red value than the light tested below, and light 0
    // is switched off, so both the data and the enabling can be seen to change.
    marker.Type = D3DLIGHT_DIRECTIONAL;
    marker.Direction.z = 1.0f;
    marker.Diffuse.r = 0.125f;
    device9_->SetLight(0, &marker);
    device9_->LightEnable(0, FALSE);

    dx6::IDirect3DLight* light = nullptr;
    ASSERT_EQ(D3D_OK, d3d_->CreateLight(&light, nullptr));
    EXPECT_EQ(E_INVALIDARG, light->SetLight(nullptr));
    dx6::D3DLIGHT2 legacy = MakeLight(sizeof(dx6::D3DLIGHT2), D3DLIGHT_ACTIVE | D3DLIGHT_NO_SPECULAR, 0.75f);
    // The method is declared for the older record. The cast passes the longer one, and its dwSize
    // tells the light which layout it was given.
    ASSERT_EQ(D3D_OK, light->SetLight(reinterpret_cast<dx6::D3DLIGHT*>(&legacy)));
    D3DLIGHT9 got = {};
    device9_->GetLight(0, &got);
    EXPECT_EQ(0.125f, got.Diffuse.r) << "a light in no viewport changes nothing";
    // Index is not part of the COM interface, hence the cast to the emulated class. It is -1 while
    // the light occupies no slot.
    EXPECT_EQ(-1, static_cast<m_IDirect3DLight*>(light)->Index());

    // Adding the light sends the data stored by the earlier SetLight; no further SetLight is
    // needed for the values below to appear.
    ASSERT_EQ(D3D_OK, viewport->AddLight(light));
    EXPECT_EQ(2u, CountOf(light));
    EXPECT_EQ(0, static_cast<m_IDirect3DLight*>(light)->Index());
    ASSERT_EQ(D3D_OK, device9_->GetLight(0, &got));
    EXPECT_EQ(D3DLIGHT_POINT, got.Type);
    EXPECT_EQ(0.75f, got.Diffuse.r);
    // Direct3D 6 gives a light one colour. It is used for diffuse and ambient alike, and for
    // specular too unless the no-specular flag is set.
    EXPECT_EQ(0.75f, got.Ambient.r);
    EXPECT_EQ(0.0f, got.Specular.r) << "no-specular flag";
    EXPECT_EQ(0.0f, got.Specular.g);
    EXPECT_EQ(2.0f, got.Position.y);
    EXPECT_EQ(-1.0f, got.Direction.y);
    EXPECT_EQ(100.0f, got.Range);
    EXPECT_EQ(0.5f, got.Attenuation1);
    EXPECT_EQ(0.25f, got.Attenuation2);
    EXPECT_FLOAT_EQ(0.1f, got.Theta);
    EXPECT_FLOAT_EQ(0.2f, got.Phi);
    BOOL on = FALSE;
    device9_->GetLightEnable(0, &on);
    EXPECT_TRUE(on);

    // Changes to an attached light apply at once; the flags decide on/off.
    struct Case {
        const char* what;
        DWORD size, flags;
        bool on;
        float specular;
    };
    // Records with the longer size obey their flags. A record with the shorter size has no flags,
    // so the light is on and specular is kept. The last row puts 0xFFFFFFFF where the flags would
    // be; reading it would turn specular to 0 instead of 0.5.
    const Case cases[] = {
        {"light2 active", sizeof(dx6::D3DLIGHT2), D3DLIGHT_ACTIVE, true, 0.5f},
        {"light2 inactive", sizeof(dx6::D3DLIGHT2), 0, false, 0.5f},
        {"light2 inactive, no specular", sizeof(dx6::D3DLIGHT2), D3DLIGHT_NO_SPECULAR, false, 0.0f},
        {"older light, no flags field", sizeof(dx6::D3DLIGHT), 0, true, 0.5f},
        {"older light with garbage past its end", sizeof(dx6::D3DLIGHT), 0xFFFFFFFF, true, 0.5f},
    };
    for (const Case& c : cases) {
        // Red is 0.5 in each row, which is why specular reads 0.5 where it follows the light's
        // colour.
        dx6::D3DLIGHT2 l = MakeLight(c.size, c.flags, 0.5f);
        ASSERT_EQ(D3D_OK, light->SetLight(reinterpret_cast<dx6::D3DLIGHT*>(&l))) << c.what;
        device9_->GetLightEnable(0, &on);
        EXPECT_EQ(c.on, on != FALSE) << c.what;
        device9_->GetLight(0, &got);
        EXPECT_EQ(c.specular, got.Specular.r) << c.what;
    }

    // A second light takes slot 1; a ninth stays unattached.
    std::vector<dx6::IDirect3DLight*> more;
    // Together with the first light this makes nine for eight slots. The last AddLight also
    // reports D3D_OK, so a caller cannot tell from the result that the light found no place.
    for (int i = 0; i < 8; ++i) {
        dx6::IDirect3DLight* l = nullptr;
        ASSERT_EQ(D3D_OK, d3d_->CreateLight(&l, nullptr));
        dx6::D3DLIGHT2 data = MakeLight(sizeof(dx6::D3DLIGHT2), D3DLIGHT_ACTIVE, 0.1f * static_cast<float>(i));
        // The data is stored while the light has no slot, and AddLight then passes it on.
        l->SetLight(reinterpret_cast<dx6::D3DLIGHT*>(&data));
        EXPECT_EQ(D3D_OK, viewport->AddLight(l)) << "light " << i;
        more.push_back(l);
    }
    // Slot 0 is taken by the first light, so more[0] sits in slot 1 and more[6] in slot 7, the
    // last one.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(i + 1, static_cast<m_IDirect3DLight*>(more[i])->Index());
        EXPECT_EQ(2u, CountOf(more[i]));
    }
    EXPECT_EQ(-1, static_cast<m_IDirect3DLight*>(more[7])->Index()) << "ninth light unattached";
    EXPECT_EQ(1u, CountOf(more[7])) << "no reference taken for the ninth";

    // Deleting switches the Direct3D 9 light off and drops the reference.
    dx6::D3DLIGHT2 active = MakeLight(sizeof(dx6::D3DLIGHT2), D3DLIGHT_ACTIVE, 0.5f);
    // Leaves light 0 switched on by an explicit flag, so the off state read next must come from
    // DeleteLight.
    light->SetLight(reinterpret_cast<dx6::D3DLIGHT*>(&active));
    ASSERT_EQ(D3D_OK, viewport->DeleteLight(light));
    device9_->GetLightEnable(0, &on);
    EXPECT_FALSE(on);
    EXPECT_EQ(1u, CountOf(light));
    EXPECT_EQ(-1, static_cast<m_IDirect3DLight*>(light)->Index());
    // Deleting a light that is no longer attached succeeds, whereas DeleteViewport reports an
    // error in the matching case.
    EXPECT_EQ(D3D_OK, viewport->DeleteLight(light)) << "deleting a light in no slot";
    // The freed slot 0 goes to the next light added.
    ASSERT_EQ(D3D_OK, viewport->AddLight(more[7]));
    EXPECT_EQ(0, static_cast<m_IDirect3DLight*>(more[7])->Index());

    // The viewport's destruction releases its lights without switching them off.
    device9_->GetLightEnable(3, &on);
    // Light 3 belongs to more[2], which is still attached, so it has to be on before the viewport
    // goes.
    EXPECT_TRUE(on);
    EXPECT_EQ(0u, viewport->Release());
    device9_->GetLightEnable(3, &on);
    EXPECT_TRUE(on);
    // Zero for each light shows that the destroyed viewport returned the references it held.
    for (dx6::IDirect3DLight* l : more)
        EXPECT_EQ(0u, l->Release());
    EXPECT_EQ(0u, light->Release());
    // The viewport left its lights on in the shared device, so the test switches off all eight
    // itself.
    for (DWORD i = 0; i < 8; ++i)
        device9_->LightEnable(i, FALSE);
}

// --- drawing ----------------------------------------------------------------

struct TlVertex {
    // Position in target pixels and a colour, 20 bytes in all. rhw marks the vertex as already
    // transformed, so matrices and lighting do not affect it.
    float x, y, z, rhw;
    DWORD diffuse;
};
// Must describe TlVertex exactly: four floats for the transformed position and then one DWORD of
// colour. A field added to one has to be added to the other.
constexpr DWORD kTlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Adds a small render target to the family and puts the real device into a state where a drawn
// pixel equals the vertex colour, so tests can compare with no tolerance.
class Drawing : public Family {
protected:
    void SetUp() override
    {
        Family::SetUp();
        // Creating the target also makes it render target 0, which the viewport, clear and draws
        // below depend on.
        ASSERT_TRUE(target_.Create(device9_));
        D3DVIEWPORT9 full = {0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f};
        device9_->SetViewport(&full);
        // Depth, culling, blending, alpha test and fog are switched off because any of them could
        // drop or alter a pixel.
        device9_->SetDepthStencilSurface(nullptr);
        device9_->SetRenderState(D3DRS_ZENABLE, FALSE);
        device9_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device9_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device9_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device9_->SetRenderState(D3DRS_FOGENABLE, FALSE);
        device9_->SetTexture(0, nullptr);
        // SELECTARG2 with the diffuse colour passes the vertex colour straight through for both
        // colour and alpha. No texture takes part.
        device9_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        device9_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device9_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        device9_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        // Opaque black is the background the tests expect wherever nothing was drawn.
        device9_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }
    // A quad (two triangles) over the cell (cx, cy) of an 8x8 grid of 8-pixel cells.
    static void Quad(TlVertex* out, int cx, int cy, DWORD colour)
    {
        // One pixel is kept free on each side. Cell (2, 0) covers x 16 to 23, and its quad runs
        // from 17 to 23 across and from 1 to 7 down, so neighbouring cells do not touch.
        const float x0 = cx * 8.0f + 1.0f, y0 = cy * 8.0f + 1.0f, x1 = x0 + 6.0f, y1 = y0 + 6.0f;
        // The triangles share the diagonal from top right to bottom left. Written as a list, they
        // need six vertices, so `out` must have room for six.
        const TlVertex q[6] = {{x0, y0, 0.5f, 1.0f, colour}, {x1, y0, 0.5f, 1.0f, colour},
                               {x0, y1, 0.5f, 1.0f, colour}, {x1, y0, 0.5f, 1.0f, colour},
                               {x1, y1, 0.5f, 1.0f, colour}, {x0, y1, 0.5f, 1.0f, colour}};
        std::memcpy(out, q, sizeof(q));
    }
    // Reads near the middle of the cell, away from the quad's edges: cell (2, 0) is sampled at
    // pixel (20, 4).
    uint32_t Cell(int cx, int cy) { return target_.Pixel(device9_, cx * 8 + 4, cy * 8 + 4); }

    Target target_;
};

// The legacy call is given a number of vertices where Direct3D 9 wants a number of primitives.
// This checks the conversion, its failure cases and the use of the vertex format passed in.
TEST_F(Drawing, DrawPrimitiveCountsAndFormats)
{
    // Seven vertices as a list: two triangles, the seventh vertex unused.
    TlVertex list[7];
    Quad(list, 2, 0, 0xFFFF0000);
    // The leftover vertex is white and far from the quad, so a stray triangle would have a chance
    // to show near (60, 60).
    list[6] = {60.0f, 60.0f, 0.5f, 1.0f, 0xFFFFFFFF};
    ASSERT_EQ(D3D_OK, device_->BeginScene());
    // A strip has two triangles fewer than vertices and a line strip one line fewer. One and zero
    // vertices give nothing to draw, which is reported as E_FAIL.
    EXPECT_EQ(E_FAIL, device_->DrawPrimitive(dx6::D3DPT_TRIANGLESTRIP, kTlFvf, list, 1, 0)) << "strip of one";
    EXPECT_EQ(E_FAIL, device_->DrawPrimitive(dx6::D3DPT_LINESTRIP, kTlFvf, list, 0, 0)) << "line strip of none";
    // Seven vertices divided by three per triangle give two, and the remainder is dropped without
    // an error.
    EXPECT_EQ(D3D_OK, device_->DrawPrimitive(dx6::D3DPT_TRIANGLELIST, kTlFvf, list, 7, 0));
    ASSERT_EQ(D3D_OK, device_->EndScene());
    EXPECT_TRUE(SameColour(0xFFFF0000, Cell(2, 0), 0)) << std::hex << Cell(2, 0);
    EXPECT_TRUE(SameColour(0xFF000000, target_.Pixel(device9_, 60, 60), 0)) << "no third triangle";

    // With another vertex format left on the device, the draw still reads
    // the game's vertices by the format it names.
    device9_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    TlVertex other[6];
    Quad(other, 3, 0, 0xFF0000FF);
    device_->BeginScene();
    EXPECT_EQ(D3D_OK, device_->DrawPrimitive(dx6::D3DPT_TRIANGLELIST, kTlFvf, other, 6, 0));
    device_->EndScene();
    EXPECT_TRUE(SameColour(0xFF0000FF, Cell(3, 0), 0)) << std::hex << Cell(3, 0);
}

// Lighting is chosen anew at each indexed draw from three things: a normal in the vertex format, a
// selected material and the absence of the do-not-light flag.
TEST_F(Drawing, IndexedDrawLightingFollowsNormalMaterialAndFlag)
{
    struct LitVertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    // The triangle itself is not examined. The test reads device state after the draw, so
    // positions need no care.
    const LitVertex tri[3] = {{0, 0, 0, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, -1, 0, 0}, {0, 1, 0, 0, 0, -1, 0, 0}};
    WORD indices[3] = {0, 1, 2};
    const DWORD unlitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

    // First no vertices, then no indices: both are refused as bad arguments. The strip below has
    // valid counts but too few indices for a triangle and gets a different error.
    EXPECT_EQ(E_INVALIDARG, device_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLELIST, unlitFvf,
                                                          const_cast<LitVertex*>(tri), 0, indices, 3, 0));
    EXPECT_EQ(E_INVALIDARG, device_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLELIST, unlitFvf,
                                                          const_cast<LitVertex*>(tri), 3, indices, 0, 0));
    EXPECT_EQ(E_FAIL, device_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLESTRIP, unlitFvf, const_cast<LitVertex*>(tri),
                                                    3, indices, 1, 0))
        << "a strip of one index never reaches Direct3D 9";

    dx6::IDirect3DMaterial3* material = nullptr;
    ASSERT_EQ(D3D_OK, d3d_->CreateMaterial(&material, nullptr));
    dx6::D3DMATERIALHANDLE handle = 0;
    // The handle is fetched once and stays valid while the material is alive, since it is derived
    // from the object.
    material->GetHandle(device_, &handle);

    struct Case {
        const char* what;
        bool selectMaterial;
        DWORD fvf, flags;
        DWORD lighting;
    };
    // The three ways to lose lighting are tried one at a time. The no-normal row describes a
    // vertex of 24 bytes, so three of them read 72 of the 96 bytes in the array. The last row
    // repeats the first to show that a deselected material no longer counts.
    const Case cases[] = {
        {"normal, no material", false, unlitFvf, 0, FALSE},
        {"normal and material", true, unlitFvf, 0, TRUE},
        {"do-not-light flag", true, unlitFvf, D3DDP_DONOTLIGHT, FALSE},
        {"no normal", true, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 0, FALSE},
        {"material cleared again", false, unlitFvf, 0, FALSE},
    };
    device_->BeginScene();
    for (const Case& c : cases) {
        device_->SetLightState(dx6::D3DLIGHTSTATE_MATERIAL, c.selectMaterial ? handle : 0);
        // Starts from the opposite of the expected value, so a draw that left lighting alone would
        // fail in every row.
        device9_->SetRenderState(D3DRS_LIGHTING, c.lighting ? FALSE : TRUE);
        EXPECT_EQ(D3D_OK, device_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLELIST, c.fvf, const_cast<LitVertex*>(tri),
                                                        3, indices, 3, c.flags))
            << c.what;
        EXPECT_EQ(c.lighting, State9(D3DRS_LIGHTING)) << c.what;
        // The draw must also leave the caller's vertex format set on the real device.
        DWORD fvf = 0;
        device9_->GetFVF(&fvf);
        EXPECT_EQ(c.fvf, fvf) << c.what;
    }
    device_->EndScene();
    EXPECT_EQ(0u, material->Release());
}

// Colour keying: a texture whose left half has alpha 0 (as a keyed load
// leaves it), drawn with the device's indexed draw.
TEST_F(Drawing, ColourKeyAlphaTestWrapsIndexedDrawsOnly)
{
    IDirect3DTexture9* texture = nullptr;
    // Two texels in one row, stretched over the target's width, give each texel half of the
    // picture.
    ASSERT_EQ(D3D_OK, device9_->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
    static_cast<uint32_t*>(locked.pBits)[0] = 0x00FF00FF; // keyed: alpha 0
    static_cast<uint32_t*>(locked.pBits)[1] = 0xFFFFFF00;
    texture->UnlockRect(0);
    device9_->SetTexture(0, texture);
    // Point sampling keeps the two texels apart. Linear filtering would mix their colours and
    // alpha around the middle.
    device9_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device9_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    // Takes both colour and alpha from the texture, replacing the vertex-colour setup of the
    // fixture, so that the alpha test sees the texel's own alpha.
    device9_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device9_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device9_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device9_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);

    // Transformed position and one texture coordinate pair, in the order the vertex format below
    // describes. There is no colour field.
    struct TexVertex {
        float x, y, z, rhw, u, v;
    };
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
    auto quad = [](int row, TexVertex* out) {
        // Each case gets its own band, 16 pixels high and 64 wide: row 2 covers y 32 to 48. Four
        // rows fill the target.
        const float y0 = row * 16.0f, y1 = y0 + 16.0f;
        const TexVertex q[4] = {{0, y0, 0.5f, 1, 0, 0}, {64, y0, 0.5f, 1, 1, 0}, {0, y1, 0.5f, 1, 0, 1},
                                {64, y1, 0.5f, 1, 1, 1}};
        std::memcpy(out, q, sizeof(q));
    };
    // Two triangles over the four corners. The same corners are in strip order, so the plain draw
    // can use them without indices.
    WORD indices[6] = {0, 1, 2, 1, 3, 2};

    // What the game has set before the draw, how it draws, and whether the keyed half must vanish.
    struct Case {
        const char* what;
        DWORD keyEnable, gameTest, gameRef, gameFunc;
        bool indexed;
        bool leftShowsBackground; // the keyed half dropped
    };
    // In the first row the game's own LESS with 0x80 would pass alpha 0 and reject alpha 255, the
    // reverse of what is expected, so keying must bring its own comparison. In the third row the
    // game's alpha test is on and passes everything, so the keyed half stays visible.
    const Case cases[] = {
        {"key on, indexed", 1, FALSE, 0x80, D3DCMP_LESS, true, true},
        {"key off, indexed", 0, FALSE, 0x80, D3DCMP_ALWAYS, true, false},
        {"key on, game's own alpha test left alone", 1, TRUE, 0x00, D3DCMP_ALWAYS, true, false},
        {"key on, plain draw untouched", 1, FALSE, 0x80, D3DCMP_ALWAYS, false, false},
    };
    int row = 0;
    device_->BeginScene();
    for (const Case& c : cases) {
        // Set on the real device directly, so these values are known exactly when they are
        // compared after the draw.
        device9_->SetRenderState(D3DRS_ALPHATESTENABLE, c.gameTest);
        device9_->SetRenderState(D3DRS_ALPHAREF, c.gameRef);
        device9_->SetRenderState(D3DRS_ALPHAFUNC, c.gameFunc);
        device_->SetRenderState(dx6::D3DRENDERSTATE_COLORKEYENABLE, c.keyEnable);
        TexVertex v[4];
        quad(row, v);
        if (c.indexed) {
            EXPECT_EQ(D3D_OK, device_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLELIST, fvf, v, 4, indices, 6,
                                                            D3DDP_DONOTLIGHT))
                << c.what;
        } else {
            // Puts the matching format on the device before the plain draw, which is given the
            // same format again as an argument.
            device9_->SetFVF(fvf);
            EXPECT_EQ(D3D_OK, device_->DrawPrimitive(dx6::D3DPT_TRIANGLESTRIP, fvf, v, 4, 0)) << c.what;
        }
        // Whatever the draw changed for keying has to be put back, so test, reference and function
        // must equal the game's values, in the rows with keying too.
        EXPECT_EQ(c.gameTest, State9(D3DRS_ALPHATESTENABLE)) << c.what << ": state after the draw";
        EXPECT_EQ(c.gameRef, State9(D3DRS_ALPHAREF)) << c.what;
        EXPECT_EQ(c.gameFunc, State9(D3DRS_ALPHAFUNC)) << c.what;
        ++row;
    }
    device_->EndScene();
    // The pixels are read in a second pass, after EndScene, and the row counter starts again to
    // find each case's band.
    row = 0;
    for (const Case& c : cases) {
        // Both samples lie in the middle of the band, at x 8 in the left half and x 56 in the
        // right. The first case is read at y 8, the last at y 56.
        const uint32_t left = target_.Pixel(device9_, 8, row * 16 + 8);
        const uint32_t right = target_.Pixel(device9_, 56, row * 16 + 8);
        // Black means the keyed half was dropped; magenta is the keyed texel's colour drawn as if
        // it were opaque.
        EXPECT_TRUE(SameColour(c.leftShowsBackground ? 0xFF000000 : 0xFFFF00FF, left, 0))
            << c.what << ": keyed half " << std::hex << left;
        EXPECT_TRUE(SameColour(0xFFFFFF00, right, 0)) << c.what << ": opaque half " << std::hex << right;
        ++row;
    }
    // Unbinds the texture so that the release below gives up the last use of it.
    device9_->SetTexture(0, nullptr);
    texture->Release();
    device_->SetRenderState(dx6::D3DRENDERSTATE_COLORKEYENABLE, 0);
}

} // namespace

// --- textures made from surfaces ----------------------------------------------

class Textures : public Family {
protected:
    // Surfaces are created through IDirectDraw4, which takes the DDSURFACEDESC2 used by the
    // helpers below.
    void SetUp() override
    {
        Family::SetUp();
        ASSERT_EQ(S_OK, ddraw_->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&ddraw4_)));
    }
    void TearDown() override
    {
        // Goes before the base class releases the Direct3D objects and the DirectDraw object,
        // mirroring the order of creation.
        SafeRelease(ddraw4_);
        Family::TearDown();
    }
    // A 32-bit texture surface, with an alpha channel when asked.
    IDirectDrawSurface4* MakeSurface(DWORD w, DWORD h, bool alpha, DWORD memory, DWORD mipLevels = 0)
    {
        DDSURFACEDESC2 d;
        // Fields not named here stay zero, and dwFlags tells DirectDraw which ones to read.
        std::memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = w;
        d.dwHeight = h;
        d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | memory;
        // Zero asks for a plain surface. Otherwise the count is declared and the surface is marked
        // as a complex mipmap, so that one call creates the whole chain.
        if (mipLevels) {
            d.dwFlags |= DDSD_MIPMAPCOUNT;
            d.dwMipMapCount = mipLevels;
            d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
        }
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
        d.ddpfPixelFormat.dwRGBBitCount = 32;
        d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        d.ddpfPixelFormat.dwGBitMask = 0xFF00;
        d.ddpfPixelFormat.dwBBitMask = 0xFF;
        // The alpha mask and the alpha flag above have to agree. Without alpha the surface is
        // still 32 bits wide, with an unused top byte.
        d.ddpfPixelFormat.dwRGBAlphaBitMask = alpha ? 0xFF000000 : 0;
        // A failed creation records a test failure and returns null. On success the caller owns
        // the reference.
        IDirectDrawSurface4* s = nullptr;
        EXPECT_EQ(DD_OK, ddraw4_->CreateSurface(&d, &s, nullptr));
        return s;
    }
    static dx6::IDirect3DTexture2* TextureOf(IDirectDrawSurface4* s)
    {
        // The returned texture carries its own reference, to be released apart from the surface's.
        dx6::IDirect3DTexture2* t = nullptr;
        EXPECT_EQ(S_OK, s->QueryInterface(dx6::IID_IDirect3DTexture2, reinterpret_cast<void**>(&t)));
        return t;
    }
    static bool Fill(IDirectDrawSurface4* s, const std::vector<uint32_t>& texels, DWORD w)
    {
        DDSURFACEDESC2 d;
        std::memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        // Lock fills in the address and the pitch, neither of which is known before the call.
        if (FAILED(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr)))
            return false;
        // Rows are lPitch bytes apart, which can be more than the width. With w at 4, texel 6 goes
        // to row 1, column 2.
        for (size_t i = 0; i < texels.size(); ++i)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) + d.lPitch * (i / w))[i % w] = texels[i];
        return SUCCEEDED(s->Unlock(nullptr));
    }
    static std::vector<uint32_t> Read(m_IDirect3DTexture2* t)
    {
        // Stays empty when there is no Direct3D 9 texture or it cannot be locked, which fails the
        // caller's comparison with a non-empty list.
        std::vector<uint32_t> out;
        D3DLOCKED_RECT r;
        if (!t->Texture9() || FAILED(t->Texture9()->LockRect(0, &r, nullptr, D3DLOCK_READONLY)))
            return out;
        // Collects level 0 row by row without the padding at the row ends, in the same order Fill
        // writes.
        for (DWORD y = 0; y < t->Height(); ++y)
            for (DWORD x = 0; x < t->Width(); ++x)
                out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(r.pBits) + r.Pitch * y)[x]);
        t->Texture9()->UnlockRect(0);
        return out;
    }
    IDirectDraw4* ddraw4_ = nullptr;
};

// Load copies texels and rewrites their alpha: 0 where the colour matches the target's key, 255
// elsewhere. The alpha stored in the source is dropped.
TEST_F(Textures, LoadMakesKeyedTexelsTransparentAndTheRestOpaque)
{
    // Magenta appears with alpha 0x00, 0x80, 0xFF and 0x01 to show that matching ignores alpha.
    // 0x00FF00FE differs by one in blue and must not match.
    const std::vector<uint32_t> source = {0x00FF00FF, 0x80FF00FF, 0x12345678, 0x00FF00FE,
                                          0xFFFF00FF, 0x00000000, 0x7F00FF00, 0x01FF00FF};
    struct Case {
        const char* what;
        bool keyed;
        std::vector<uint32_t> expected;
    };
    // With the key, 0x80FF00FF becomes 0x00FF00FF and 0x12345678 becomes 0xFF345678. Without it,
    // both come out with alpha 0xFF and their colour unchanged.
    const Case cases[] = {
        {"key magenta", true,
         {0x00FF00FF, 0x00FF00FF, 0xFF345678, 0xFFFF00FE, 0x00FF00FF, 0xFF000000, 0xFF00FF00, 0x00FF00FF}},
        {"no key", false,
         {0xFFFF00FF, 0xFFFF00FF, 0xFF345678, 0xFFFF00FE, 0xFFFF00FF, 0xFF000000, 0xFF00FF00, 0xFFFF00FF}},
    };
    for (const Case& c : cases) {
        // The source lies in system memory and the target in video memory, the usual way of
        // uploading a texture.
        IDirectDrawSurface4* from = MakeSurface(4, 2, true, DDSCAPS_SYSTEMMEMORY);
        IDirectDrawSurface4* to = MakeSurface(4, 2, true, DDSCAPS_VIDEOMEMORY);
        ASSERT_TRUE(from && to) << c.what;
        ASSERT_TRUE(Fill(from, source, 4)) << c.what;
        if (c.keyed) {
            DDCOLORKEY key = {0xAAFF00FF, 0xAAFF00FF}; // the top byte is not compared
            // The key belongs to the surface that receives the texels; the source carries none.
            ASSERT_EQ(DD_OK, to->SetColorKey(DDCKEY_SRCBLT, &key));
        }
        dx6::IDirect3DTexture2* source2 = TextureOf(from);
        dx6::IDirect3DTexture2* target2 = TextureOf(to);
        ASSERT_TRUE(source2 && target2);
        EXPECT_EQ(E_INVALIDARG, target2->Load(nullptr));
        EXPECT_EQ(D3D_OK, target2->Load(source2)) << c.what;
        EXPECT_EQ(c.expected, Read(static_cast<m_IDirect3DTexture2*>(target2))) << c.what;
        // The textures and surfaces hold separate references, so all four are released in each
        // round.
        source2->Release();
        target2->Release();
        from->Release();
        to->Release();
    }
    // A smaller source is refused rather than read past its end.
    IDirectDrawSurface4* small = MakeSurface(2, 2, false, DDSCAPS_SYSTEMMEMORY);
    IDirectDrawSurface4* big = MakeSurface(4, 4, false, DDSCAPS_VIDEOMEMORY);
    dx6::IDirect3DTexture2* s2 = TextureOf(small);
    dx6::IDirect3DTexture2* b2 = TextureOf(big);
    EXPECT_EQ(E_INVALIDARG, b2->Load(s2));
    s2->Release();
    b2->Release();
    small->Release();
    big->Release();
}

// Binding goes from the surface's texture object to its Direct3D 9 texture, and GetTexture has to
// find the way back from the bound texture to the object.
TEST_F(Textures, SetAndGetTextureMapBackToTheSurfacesTexture)
{
    IDirectDrawSurface4* surface = MakeSurface(8, 8, false, DDSCAPS_VIDEOMEMORY);
    dx6::IDirect3DTexture2* texture = TextureOf(surface);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(2u, CountOf(texture)) << "the surface and our query hold it";

    ASSERT_EQ(D3D_OK, device_->SetTexture(0, texture));
    IDirect3DBaseTexture9* bound = nullptr;
    device9_->GetTexture(0, &bound);
    // The real device must have the very texture that belongs to the surface, not a copy of it.
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(static_cast<m_IDirect3DTexture2*>(texture)->Texture9()), bound);
    // Direct3D 9 added a reference for this pointer, which would otherwise keep the texture alive.
    SafeRelease(bound);

    // Counted after binding, so that a difference of one can be put down to GetTexture alone.
    const ULONG before = CountOf(texture);
    dx6::IDirect3DTexture2* got = nullptr;
    ASSERT_EQ(D3D_OK, device_->GetTexture(0, &got));
    EXPECT_EQ(texture, got);
    EXPECT_EQ(before + 1, CountOf(texture));
    got->Release();

    EXPECT_EQ(D3DERR_INVALIDCALL, device_->GetTexture(0, nullptr));
    // A texture bound by someone else belongs to no surface.
    IDirect3DTexture9* foreign = nullptr;
    // Made straight on the real device, so no emulated surface stands behind it.
    ASSERT_EQ(D3D_OK, device9_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &foreign, nullptr));
    device9_->SetTexture(1, foreign);
    // The poison value shows that a failed lookup writes null to the output instead of leaving it
    // alone.
    got = reinterpret_cast<dx6::IDirect3DTexture2*>(0x1);
    EXPECT_EQ(D3DERR_INVALIDCALL, device_->GetTexture(1, &got));
    EXPECT_EQ(nullptr, got);
    device9_->SetTexture(1, nullptr);
    foreign->Release();
    ASSERT_EQ(D3D_OK, device_->SetTexture(0, nullptr));
    got = reinterpret_cast<dx6::IDirect3DTexture2*>(0x1);
    EXPECT_EQ(D3DERR_INVALIDCALL, device_->GetTexture(0, &got)) << "nothing bound";
    EXPECT_EQ(nullptr, got);
    texture->Release();
    surface->Release();
}

// MODULATE picks its alpha source from the bound texture: the texture's alpha when the format has
// one, otherwise the current alpha.
TEST_F(Textures, ModulateTakesAlphaFromTheTextureOnlyWhenItsFormatHasAlpha)
{
    struct Case {
        const char* what;
        bool alphaFormat;
        DWORD alphaOp;
    };
    // SELECTARG1 takes the texture's alpha and SELECTARG2 the current one. The colour operation is
    // MODULATE in both rows.
    const Case cases[] = {
        {"alpha format", true, D3DTOP_SELECTARG1},
        {"no alpha", false, D3DTOP_SELECTARG2},
    };
    for (const Case& c : cases) {
        IDirectDrawSurface4* surface = MakeSurface(8, 8, c.alphaFormat, DDSCAPS_VIDEOMEMORY);
        dx6::IDirect3DTexture2* texture = TextureOf(surface);
        ASSERT_EQ(D3D_OK, device_->SetTexture(0, texture));
        // Taken once the texture is bound, so the checks after the render state isolate what the
        // format lookup does to the counts.
        const ULONG textureCount = CountOf(texture), surfaceCount = CountOf(surface);
        ASSERT_EQ(D3D_OK, device_->SetRenderState(dx6::D3DRENDERSTATE_TEXTUREMAPBLEND, dx6::D3DTBLEND_MODULATE));
        EXPECT_EQ(c.alphaOp, Stage9(0, D3DTSS_ALPHAOP)) << c.what;
        EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), Stage9(0, D3DTSS_COLOROP)) << c.what;
        EXPECT_EQ(textureCount, CountOf(texture)) << c.what << ": no reference left behind";
        EXPECT_EQ(surfaceCount, CountOf(surface)) << c.what << ": no reference left behind";
        // Leaves stage 0 empty before the texture and its surface are released.
        device_->SetTexture(0, nullptr);
        texture->Release();
        surface->Release();
    }
}

// Each level of a mipmap chain is a surface of its own that writes to the matching level of one
// shared Direct3D 9 texture, which belongs to the top surface.
TEST_F(Textures, MipLevelsAreSurfacesLockingTheirOwnLevel)
{
    // Three levels of 16, 8 and 4 texels on a side.
    IDirectDrawSurface4* top = MakeSurface(16, 16, false, DDSCAPS_VIDEOMEMORY, 3);
    ASSERT_NE(nullptr, top);
    m_IDirect3DTexture2* texture = static_cast<m_IDirect3DTexture2*>(TextureOf(top));
    ASSERT_NE(nullptr, texture->Texture9());
    EXPECT_EQ(3u, texture->Texture9()->GetLevelCount());

    // Walk the chain: each level fills its own Direct3D 9 level.
    IDirectDrawSurface4* level = top;
    // The loop releases each level it leaves. This extra reference lets the top level be treated
    // like the others while `top` stays valid.
    level->AddRef();
    for (DWORD i = 0; i < 3; ++i) {
        DDSURFACEDESC2 d;
        std::memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        ASSERT_EQ(DD_OK, level->GetSurfaceDesc(&d));
        // Each level halves the one before, so 16 shifted by the level number gives 16, 8 and 4.
        EXPECT_EQ(16u >> i, d.dwWidth) << "level " << i;
        // The fill value differs per level. The multiplication wraps at 32 bits and gives
        // 0xFF000010, 0xFE000020 and 0xFD000030.
        ASSERT_TRUE(Fill(level, std::vector<uint32_t>((16u >> i) * (16u >> i), 0xFF000010u * (i + 1)), 16u >> i));
        IDirectDrawSurface4* next = nullptr;
        DDSCAPS2 caps = {};
        // Asks for the next smaller mipmap, which is how an application walks the chain.
        caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
        const HRESULT hr = level->GetAttachedSurface(&caps, &next);
        if (i < 2) {
            ASSERT_EQ(DD_OK, hr) << "level " << i;
            // A sub-level has no texture of its own: binding it unbinds.
            dx6::IDirect3DTexture2* sub = nullptr;
            ASSERT_EQ(S_OK, next->QueryInterface(dx6::IID_IDirect3DTexture2, reinterpret_cast<void**>(&sub)));
            EXPECT_EQ(nullptr, static_cast<m_IDirect3DTexture2*>(sub)->Texture9());
            // Binds the full texture first, so the null found afterwards must come from binding
            // the sub-level.
            device_->SetTexture(0, texture);
            EXPECT_EQ(D3D_OK, device_->SetTexture(0, sub));
            IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(0x1);
            device9_->GetTexture(0, &bound);
            EXPECT_EQ(nullptr, bound);
            SafeRelease(bound);
            sub->Release();
        } else {
            EXPECT_NE(DD_OK, hr) << "no level below the last";
        }
        // The reference from GetAttachedSurface moves to `level` and is released on the next
        // round. After the last level `next` is null and the loop has ended.
        level->Release();
        level = next;
    }
    for (UINT i = 0; i < 3; ++i) {
        D3DLOCKED_RECT r;
        ASSERT_EQ(D3D_OK, texture->Texture9()->LockRect(i, &r, nullptr, D3DLOCK_READONLY));
        // One texel is enough, since each level was filled evenly. The value proves that the lock
        // on that surface reached this level and no other.
        EXPECT_EQ(0xFF000010u * (i + 1), *static_cast<const uint32_t*>(r.pBits)) << "level " << i;
        texture->Texture9()->UnlockRect(i);
    }
    texture->Release();
    top->Release();
}

// Makes a back buffer the render target and compares the real device's target with the surface
// behind it. Unlike textures, render targets are passed around without reference counting.
TEST_F(Textures, RenderTargetIsTheSurfacesBackingAndIsNotCounted)
{
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    // Describes a primary surface with one back buffer that can be used for 3D. No size or format
    // is given, as DirectDraw takes them from the display.
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    d.dwBackBufferCount = 1;
    IDirectDrawSurface4* primary = nullptr;
    ASSERT_EQ(DD_OK, ddraw4_->CreateSurface(&d, &primary, nullptr));
    IDirectDrawSurface4* back = nullptr;
    DDSCAPS2 caps = {};
    // The back buffer is not returned by creation and has to be fetched from the chain, which
    // gives the test a reference to it.
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    ASSERT_EQ(DD_OK, primary->GetAttachedSurface(&caps, &back));

    // Remembers the target in use so that the shared device can be put back as it was found.
    IDirect3DSurface9* saved = nullptr;
    device9_->GetRenderTarget(0, &saved);
    const ULONG count = CountOf(back);
    ASSERT_EQ(D3D_OK, device_->SetRenderTarget(back, 0));
    EXPECT_EQ(count, CountOf(back)) << "the device keeps no reference";
    IDirect3DSurface9* bound = nullptr;
    device9_->GetRenderTarget(0, &bound);
    IDirect3DSurface9* backing = nullptr;
    // The cast reaches the Direct3D 9 surface behind the back buffer, which the interface does not
    // offer. The returned surface is released with the bound one.
    static_cast<m_IDirectDrawSurface4*>(back)->Backing()->GetSurface(&backing);
    EXPECT_NE(nullptr, bound);
    EXPECT_EQ(backing, bound);
    SafeRelease(bound);
    SafeRelease(backing);
    IDirectDrawSurface4* got = nullptr;
    ASSERT_EQ(D3D_OK, device_->GetRenderTarget(&got));
    EXPECT_EQ(back, got);
    // `got` must therefore not be released. An extra release would take away the reference that
    // `back` stands for.
    EXPECT_EQ(count, CountOf(back)) << "handed out without a reference";

    // Restores the old target before the back buffer and the primary surface are given up.
    device9_->SetRenderTarget(0, saved);
    SafeRelease(saved);
    back->Release();
    primary->Release();
}

// Calls without an implementation must still answer predictably: failures clear their outputs, and
// a few calls report success while doing nothing with their null arguments.
TEST_F(Family, MethodsWithoutBehaviourFailSafely)
{
    // An address that no call should return. An output left at this value would be mistaken for an
    // object by a caller that ignores the result.
    void* poison = reinterpret_cast<void*>(0xdeadbeef);
    dx6::IDirect3DVertexBuffer* buffer = static_cast<dx6::IDirect3DVertexBuffer*>(poison);
    EXPECT_TRUE(FAILED(d3d_->CreateVertexBuffer(nullptr, &buffer, 0, nullptr)));
    EXPECT_EQ(nullptr, buffer);
    EXPECT_TRUE(FAILED(d3d_->FindDevice(nullptr, nullptr)));
    EXPECT_TRUE(FAILED(device_->Begin(dx6::D3DPT_TRIANGLELIST, 0, 0)));
    EXPECT_TRUE(FAILED(device_->GetLightState(dx6::D3DLIGHTSTATE_AMBIENT, nullptr)));
    EXPECT_TRUE(FAILED(device_->DrawPrimitiveVB(dx6::D3DPT_TRIANGLELIST, nullptr, 0, 0, 0)));
    // A nonzero start shows that the failing call resets the pass count to 0.
    DWORD passes = 7;
    EXPECT_TRUE(FAILED(device_->ValidateDevice(&passes)));
    EXPECT_EQ(0u, passes);
    // These two accept null and report success, in contrast to the failing calls around them.
    EXPECT_EQ(D3D_OK, device_->NextViewport(nullptr, nullptr, 0));
    EXPECT_EQ(D3D_OK, device_->GetCurrentViewport(nullptr));

    dx6::IDirect3DViewport3* viewport = nullptr;
    ASSERT_EQ(D3D_OK, d3d_->CreateViewport(&viewport, nullptr));
    dx6::IDirect3DLight* next = static_cast<dx6::IDirect3DLight*>(poison);
    // With no light in the viewport and no sensible argument, the call fails and sets the output
    // to null.
    EXPECT_TRUE(FAILED(viewport->NextLight(nullptr, &next, 0)));
    EXPECT_EQ(nullptr, next);
    EXPECT_TRUE(FAILED(viewport->Clear(0, nullptr, 0)));
    EXPECT_EQ(0u, viewport->Release());

    // Scene brackets and eviction reach Direct3D 9.
    EXPECT_EQ(D3D_OK, device_->BeginScene());
    EXPECT_EQ(D3DERR_INVALIDCALL, device_->BeginScene()) << "Direct3D 9's answer to a nested scene";
    // The refused second BeginScene opened nothing, so one EndScene is enough to close the scene.
    EXPECT_EQ(D3D_OK, device_->EndScene());
    EXPECT_EQ(D3D_OK, d3d_->EvictManagedTextures());
}
