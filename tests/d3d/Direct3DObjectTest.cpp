// The Direct3D object of a DirectDraw family: identity and reference counts
// across the family, device and depth-format enumeration.
#include "tests/d3d/D3D6Family.h"

#include "ddraw/CreateEmulatedDirectDraw.h"

#include <cstring>
#include <string>
#include <vector>

using namespace d3dbed;

namespace {

// --- identity and reference counts ---------------------------------------

TEST_F(Family, QueryInterfaceAndCountsAcrossTheFamily)
{
    IDirectDraw4* ddraw4 = nullptr;
    ASSERT_EQ(S_OK, ddraw_->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&ddraw4)));
    // The raw pointer is still used in the query table below, so its owner has to live until the
    // end of the test.
    ComPtr<IDirectDraw4> ddraw4Owner = ComPtr<IDirectDraw4>::Adopt(ddraw4);

    // CreateDevice twice: the same device, and GetDirect3D the same object.
    dx6::IDirect3DDevice3* second = nullptr;
    // No second device is made: the call returns the pointer the fixture already holds. It comes
    // with a reference of its own, which the Release below has to give back or later counts would
    // be one too high.
    ASSERT_EQ(D3D_OK, d3d_->CreateDevice(dx6::IID_IDirect3DHALDevice, nullptr, &second, nullptr));
    EXPECT_EQ(device_.Get(), second);
    second->Release();
    dx6::IDirect3D3* fromDevice = nullptr;
    ASSERT_EQ(D3D_OK, device_->GetDirect3D(&fromDevice));
    EXPECT_EQ(d3d_.Get(), fromDevice);
    fromDevice->Release();

    // These three start with one reference, held by the test. That fixed start makes the three
    // Release calls at the end a check on the whole query table.
    dx6::IDirect3DViewport3* viewport = nullptr;
    dx6::IDirect3DMaterial3* material = nullptr;
    dx6::IDirect3DLight* light = nullptr;
    ASSERT_EQ(D3D_OK, d3d_->CreateViewport(&viewport, nullptr));
    ASSERT_EQ(D3D_OK, d3d_->CreateMaterial(&material, nullptr));
    ASSERT_EQ(D3D_OK, d3d_->CreateLight(&light, nullptr));
    EXPECT_EQ(1u, CountOf(viewport));
    EXPECT_EQ(1u, CountOf(material));
    EXPECT_EQ(1u, CountOf(light));
    // The table compares interface pointers as IUnknown, so both are converted once here and serve
    // as query source and as expected answer.
    IUnknown* const d3d = d3d_.Get();
    IUnknown* const device = device_.Get();
    // A row reads: label, object asked, interface asked for, expected result, expected pointer.
    // Versions 7 and 2 of an interface are refused with E_NOINTERFACE and a null pointer, even
    // though version 3 is served by the same object. The light is refused an unrelated interface,
    // the texture, instead.
    testsupport::CheckQueryTable(
        {
            // Asking again hands out the family's one Direct3D object.
            {"ddraw/IDirect3D3", ddraw_.Get(), &dx6::IID_IDirect3D3, S_OK, d3d},
            {"ddraw4/IDirect3D3", ddraw4, &dx6::IID_IDirect3D3, S_OK, d3d},
            {"d3d/IDirect3D3", d3d, &dx6::IID_IDirect3D3, S_OK, d3d},
            {"d3d/IUnknown", d3d, &IID_IUnknown, S_OK, d3d},
            {"d3d/IDirect3D7", d3d, &dx6::IID_IDirect3D7, E_NOINTERFACE, nullptr},
            {"d3d/IDirect3D2", d3d, &dx6::IID_IDirect3D2, E_NOINTERFACE, nullptr},
            {"device/IDirect3DDevice3", device, &dx6::IID_IDirect3DDevice3, S_OK, device},
            {"device/IUnknown", device, &IID_IUnknown, S_OK, device},
            {"device/IDirect3DDevice7", device, &dx6::IID_IDirect3DDevice7, E_NOINTERFACE, nullptr},
            {"device/IDirect3DDevice2", device, &dx6::IID_IDirect3DDevice2, E_NOINTERFACE, nullptr},
            {"viewport/IDirect3DViewport3", viewport, &dx6::IID_IDirect3DViewport3, S_OK, viewport},
            {"viewport/IUnknown", viewport, &IID_IUnknown, S_OK, viewport},
            {"viewport/IDirect3DViewport2", viewport, &dx6::IID_IDirect3DViewport2, E_NOINTERFACE, nullptr},
            {"material/IDirect3DMaterial3", material, &dx6::IID_IDirect3DMaterial3, S_OK, material},
            {"material/IUnknown", material, &IID_IUnknown, S_OK, material},
            {"material/IDirect3DMaterial2", material, &dx6::IID_IDirect3DMaterial2, E_NOINTERFACE, nullptr},
            {"light/IDirect3DLight", light, &dx6::IID_IDirect3DLight, S_OK, light},
            {"light/IUnknown", light, &IID_IUnknown, S_OK, light},
            {"light/IDirect3DTexture2", light, &dx6::IID_IDirect3DTexture2, E_NOINTERFACE, nullptr},
        },
        {d3d, device, viewport, material, light});
    // A count of 0 here means the successful queries in the table left no reference behind; one
    // leaked reference would make Release return 1.
    EXPECT_EQ(0u, viewport->Release());
    EXPECT_EQ(0u, material->Release());
    EXPECT_EQ(0u, light->Release());
}

// The family can name its Direct3D object but does not keep it alive, so a request after the last
// Release has to build a new one. The fixture's device lives on through this and is compared with
// the second family's device further down.
TEST_F(Family, ReleasedMemberIsRecreatedOnTheNextRequest)
{
    // Drop every reference to the Direct3D object; the next request gives a
    // fresh one with count 1 (the device keeps none).
    dx6::IDirect3D3* dropped = d3d_.Detach();
    // Release returns the count that is left, so the loop ends exactly at destruction: from 2 it
    // sees 1, then 0, and does not touch the pointer again.
    while (dropped->Release() > 0) {}
    // Comparing the new address with the old one would prove nothing, since freed memory may be
    // handed out again. The count of 1 is the evidence of a fresh object.
    ASSERT_EQ(S_OK, ddraw_->QueryInterface(dx6::IID_IDirect3D3, d3d_.ReceiveVoid()));
    EXPECT_EQ(1u, CountOf(d3d_.Get()));

    // Two DirectDraw objects make two families with two devices.
    IDirectDraw* other = nullptr;
    ASSERT_EQ(DD_OK, CreateEmulatedDirectDraw(&other));
    dx6::IDirect3D3* otherD3d = nullptr;
    ASSERT_EQ(S_OK, other->QueryInterface(dx6::IID_IDirect3D3, reinterpret_cast<void**>(&otherD3d)));
    EXPECT_NE(d3d_.Get(), otherD3d);
    dx6::IDirect3DDevice3* otherDevice = nullptr;
    ASSERT_EQ(D3D_OK, otherD3d->CreateDevice(dx6::IID_IDirect3DHALDevice, nullptr, &otherDevice, nullptr));
    EXPECT_NE(device_.Get(), otherDevice);
    // The order is device, Direct3D, DirectDraw. With the dependent objects gone first, a count of
    // 0 at each step shows that no member of the second family is still held by another.
    EXPECT_EQ(0u, otherDevice->Release());
    EXPECT_EQ(0u, otherD3d->Release());
    EXPECT_EQ(0u, other->Release());
}

// --- enumeration and caps -------------------------------------------------

struct DeviceCall {
    // The record holds copies, so it can be checked after the enumeration has returned, whatever
    // becomes of the pointers the callback was given.
    GUID guid;
    std::string description, name;
    dx6::D3DDEVICEDESC hardware, software;
};

// This is the callback's context: it collects the calls and carries the answer the callback gives
// back, which lets one callback serve both the full and the cancelled run.
struct DeviceCalls {
    std::vector<DeviceCall> calls;
    HRESULT answer = D3DENUMRET_OK;
};

HRESULT CALLBACK OnDevice(GUID* guid, char* description, char* name, dx6::D3DDEVICEDESC* hardware,
                          dx6::D3DDEVICEDESC* software, void* context)
{
    // The cast is unchecked, so the context passed to EnumDevices must be the address of a
    // DeviceCalls.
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

TEST_F(Family, EnumDevicesReportsEveryAdapterWithTheFixedDescription)
{
    IDirect3D9* d3d9 = nullptr;
    // GetDirect3D adds a reference, which is released once the adapter count and identifier have
    // been copied out.
    device9_->GetDirect3D(&d3d9);
    ASSERT_NE(nullptr, d3d9);
    const UINT adapters = d3d9->GetAdapterCount();
    D3DADAPTER_IDENTIFIER9 first;
    ASSERT_EQ(D3D_OK, d3d9->GetAdapterIdentifier(0, 0, &first));
    d3d9->Release();

    EXPECT_EQ(E_INVALIDARG, d3d_->EnumDevices(nullptr, nullptr));

    DeviceCalls all;
    ASSERT_EQ(D3D_OK, d3d_->EnumDevices(OnDevice, &all));
    // This must stop the test on failure because entry 0 is read next. Adapter 0 was identified
    // above, so a matching size also means the list is not empty.
    ASSERT_EQ(adapters, all.calls.size());
    EXPECT_TRUE(IsEqualGUID(first.DeviceIdentifier, all.calls[0].guid));
    // Wrapping one side in std::string compares the text; two char pointers would be compared by
    // address.
    EXPECT_EQ(std::string(first.Description), all.calls[0].description);
    EXPECT_EQ(std::string(first.DeviceName), all.calls[0].name);
    for (const DeviceCall& c : all.calls) {
        ExpectFixedDescription(c.hardware, "hardware description");
        // The hardware description has just been checked field by field, so byte equality covers
        // the software one as well.
        EXPECT_EQ(0, std::memcmp(&c.hardware, &c.software, sizeof(c.hardware))) << "both descriptions alike";
    }

    DeviceCalls cancelled;
    cancelled.answer = D3DENUMRET_CANCEL;
    // Cancelling is not an error: the result is still D3D_OK. The single call tells cancelling
    // from a full run only where there are two or more adapters.
    ASSERT_EQ(D3D_OK, d3d_->EnumDevices(OnDevice, &cancelled));
    EXPECT_EQ(1u, cancelled.calls.size());
}

TEST_F(Family, EnumZBufferFormatsListsFourDepthsInOrder)
{
    FormatCalls all;
    ASSERT_EQ(D3D_OK, d3d_->EnumZBufferFormats(dx6::IID_IDirect3DHALDevice, OnFormat, &all));
    // Pairs of bit depth and depth mask. The 24-bit entry and the first 32-bit entry share a mask
    // of 24 bits, 0xFFFFFF00, so the depth alone tells them apart; the last entry uses all 32
    // bits.
    const DWORD expected[][2] = {{16, 0xFFFF}, {24, 0xFFFFFF00}, {32, 0xFFFFFF00}, {32, 0xFFFFFFFF}};
    ASSERT_EQ(4u, all.formats.size());
    for (size_t i = 0; i < 4; ++i) {
        // 32 bytes is the size of DDPIXELFORMAT, eight 4-byte fields.
        EXPECT_EQ(32u, all.formats[i].dwSize) << i;
        EXPECT_EQ(static_cast<DWORD>(DDPF_ZBUFFER), all.formats[i].dwFlags) << i;
        EXPECT_EQ(expected[i][0], all.formats[i].dwZBufferBitDepth) << i;
        EXPECT_EQ(expected[i][1], all.formats[i].dwZBitMask) << i;
        EXPECT_EQ(0u, all.formats[i].dwStencilBitMask) << i;
    }
    FormatCalls two;
    // Stopping after the second of four formats must also end in D3D_OK, with no third call.
    two.stopAfter = 2;
    ASSERT_EQ(D3D_OK, d3d_->EnumZBufferFormats(dx6::IID_IDirect3DHALDevice, OnFormat, &two));
    EXPECT_EQ(2u, two.formats.size());
}

} // namespace
