// The DirectDraw family without a device: interface identity and reference
// counts across the family, capabilities, display modes, the wrapper tables
// and the palette wrapper.
#include "ddraw/CreateEmulatedDirectDraw.h"
#include "ddraw/DisplayModes.h"
#include "ddraw/m_IDirectDraw.h"
#include "ddraw/m_IDirectDraw4.h"
#include "ddraw/m_IDirectDrawClipper.h"
#include "ddraw/m_IDirectDrawPalette.h"
#include "ddraw/m_IDirectDrawSurface4.h"
#include "framework/ProcessContext.h"
#include "tests/support/ComChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A recognisable non-null value for out-parameters. It lets a test tell "left untouched" from "set
// to null", and it is compared but not dereferenced.
void* const kPoison = reinterpret_cast<void*>(0xdeadbeef);

using testsupport::CountOf;

// A DirectDraw object made as the game makes it (no device context linked,
// so no device is brought up for these tests).
class DirectDrawFamilyTest : public ::testing::Test {
protected:
    // An ASSERT that fails here ends SetUp, but googletest still runs TearDown, so dd_ may be null
    // by then.
    void SetUp() override
    {
        // The tests below rely on there being no process context. One left over from elsewhere
        // would change what creation does, so it stops the test before the object is made.
        ASSERT_EQ(nexil::ProcessContext::Get(), nullptr);
        ASSERT_EQ(CreateEmulatedDirectDraw(&dd_), DD_OK);
        ASSERT_NE(dd_, nullptr);
    }
    void TearDown() override
    {
        if (dd_) {
            // This covers references to the first object alone. An IDirectDraw4 member keeps its
            // own count, so a test that forgets to release one is not caught here and has to check
            // that release itself.
            EXPECT_EQ(dd_->Release(), 0u) << "the test left references behind";
        }
    }
    // Hands the caller a reference that it must release. The first request in a test makes the
    // member, and later ones return the same object with one more reference while it lives. EXPECT
    // is used because ASSERT cannot return from a function that has a result.
    IDirectDraw4* GetDD4()
    {
        void* out = nullptr;
        EXPECT_EQ(dd_->QueryInterface(IID_IDirectDraw4, &out), S_OK);
        return static_cast<IDirectDraw4*>(out);
    }
    IDirectDraw* dd_ = nullptr;
};

// The table checks pointer values as well as result codes. Asking either member for the other's
// interface must lead back to the existing object, not to a new one.
TEST_F(DirectDrawFamilyTest, QueryInterfaceAcrossTheFamily)
{
    IDirectDraw4* dd4 = GetDD4();
    ASSERT_NE(dd4, nullptr);
    ASSERT_NE(static_cast<void*>(dd4), static_cast<void*>(dd_));
    EXPECT_EQ(CountOf(dd_), 1u) << "asking for a new member does not count on the first object";
    EXPECT_EQ(CountOf(dd4), 1u) << "a member made on request starts at 1";

    // Each member answers IUnknown with itself, so two members of one family have different
    // IUnknown pointers. Comparing those pointers does not show that two members belong together.
    IUnknown* const first = dd_;
    IUnknown* const fourth = dd4;
    testsupport::CheckQueryTable(
        {
            {"IDirectDraw -> IUnknown", first, &IID_IUnknown, S_OK, first},
            {"IDirectDraw -> IDirectDraw", first, &IID_IDirectDraw, S_OK, first},
            {"IDirectDraw -> CLSID_DirectDraw", first, &CLSID_DirectDraw, S_OK, first},
            {"IDirectDraw -> IDirectDraw4", first, &IID_IDirectDraw4, S_OK, fourth},
            {"IDirectDraw -> IDirectDraw2", first, &IID_IDirectDraw2, E_NOINTERFACE, nullptr},
            {"IDirectDraw -> IDirectDraw7", first, &IID_IDirectDraw7, E_NOINTERFACE, nullptr},
            {"IDirectDraw -> IDirectDrawSurface4", first, &IID_IDirectDrawSurface4, E_NOINTERFACE, nullptr},
            {"IDirectDraw -> IDirectDrawClipper", first, &IID_IDirectDrawClipper, E_NOINTERFACE, nullptr},
            {"IDirectDraw4 -> IUnknown", fourth, &IID_IUnknown, S_OK, fourth},
            {"IDirectDraw4 -> IDirectDraw4", fourth, &IID_IDirectDraw4, S_OK, fourth},
            {"IDirectDraw4 -> IDirectDraw", fourth, &IID_IDirectDraw, S_OK, first},
            {"IDirectDraw4 -> IDirectDraw2", fourth, &IID_IDirectDraw2, E_NOINTERFACE, nullptr},
            {"IDirectDraw4 -> IDirectDraw7", fourth, &IID_IDirectDraw7, E_NOINTERFACE, nullptr},
            {"IDirectDraw4 -> CLSID_DirectDraw", fourth, &CLSID_DirectDraw, E_NOINTERFACE, nullptr},
        },
        {first, fourth});
    // The member started at 1, so reaching 0 here also shows that the references handed out by the
    // successful queries above were given back.
    EXPECT_EQ(dd4->Release(), 0u);
}

// Members are looked up per family. The same identifier asked of two separately created objects
// must therefore give two different IDirectDraw4 objects, each with its own lifetime.
TEST_F(DirectDrawFamilyTest, TwoCreationsAreTwoFamilies)
{
    IDirectDraw* other = nullptr;
    ASSERT_EQ(CreateEmulatedDirectDraw(&other), DD_OK);
    IDirectDraw4* mine = GetDD4();
    void* theirs = nullptr;
    ASSERT_EQ(other->QueryInterface(IID_IDirectDraw4, &theirs), S_OK);
    EXPECT_NE(static_cast<void*>(mine), theirs);
    // The reference came back as a void pointer, so it is released through IUnknown, the base that
    // each COM interface starts with.
    static_cast<IUnknown*>(theirs)->Release();
    EXPECT_EQ(other->Release(), 0u);
    EXPECT_EQ(mine->Release(), 0u);
}

// Where start-up never ran there is no process context, and creating
// DirectDraw builds none of its own, even beside a window of the game's
// class: its surfaces get no backing and nothing is drawn.
TEST_F(DirectDrawFamilyTest, WithoutStartUpNothingIsBuilt)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "Tq8MWFRAM";
    RegisterClassA(&wc);
    // The window is created without WS_VISIBLE, so it exists for lookups by class name but does
    // not appear on the screen.
    HWND window =
        CreateWindowA(wc.lpszClassName, "game", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    IDirectDraw* other = nullptr;
    ASSERT_EQ(CreateEmulatedDirectDraw(&other), DD_OK);
    EXPECT_EQ(nexil::ProcessContext::Get(), nullptr) << "no context made for the window";
    IDirectDraw4* dd4 = nullptr;
    ASSERT_EQ(other->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4)), S_OK);
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    // The flags tell DirectDraw which fields are filled in. A primary surface is asked for by its
    // capabilities alone, without a width or height.
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface4* primary = nullptr;
    ASSERT_EQ(dd4->CreateSurface(&description, &primary, nullptr), DD_OK);
    ASSERT_NE(primary, nullptr);
    // The interface does not expose the backing, so the test casts down to the wrapper class. This
    // holds only because the surface came from this library's own CreateSurface.
    EXPECT_EQ(static_cast<m_IDirectDrawSurface4*>(primary)->Backing(), nullptr) << "no device context to draw on";
    // A failure that does not ask for a restore: there is no device to restore.
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    EXPECT_EQ(primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_GENERIC);
    // A surface copied onto itself fails with the same code as the colour fill, so the failure
    // does not depend on which kind of blit is asked for.
    EXPECT_EQ(primary->Blt(nullptr, primary, nullptr, 0, nullptr), DDERR_GENERIC);
    HDC dc = nullptr;
    EXPECT_EQ(primary->GetDC(&dc), DDERR_CANTCREATEDC);
    // The surface does not report itself lost even though drawing fails. This agrees with the blit
    // results: a caller that restores lost surfaces and retries is not sent into that path.
    EXPECT_EQ(primary->IsLost(), DD_OK);
    EXPECT_EQ(primary->Release(), 0u);
    EXPECT_EQ(dd4->Release(), 0u);
    EXPECT_EQ(other->Release(), 0u);
    // The window goes before its class, because UnregisterClass fails while a window of that class
    // still exists.
    DestroyWindow(window);
    UnregisterClassA(wc.lpszClassName, wc.hInstance);
}

// Follows one member through its whole life: made on request, shared by a second request, removed
// from the family table at its last release, then made anew by the next request.
TEST_F(DirectDrawFamilyTest, ReleasedMemberLeavesTheFamily)
{
    m_IDirectDraw* first = static_cast<m_IDirectDraw*>(dd_);
    // Holding a shared pointer to the table lets the test look inside it after the member has been
    // released.
    const std::shared_ptr<WrapperLookupTable> family = first->Family();
    IDirectDraw4* dd4 = GetDD4();
    // The table stores pointers to the AddressLookupTableObject base, whose address may differ
    // from that of the interface. The cast goes through the concrete class so that the compiler
    // can adjust the pointer.
    EXPECT_EQ(family->Find(IID_IDirectDraw4),
              static_cast<AddressLookupTableObject*>(static_cast<m_IDirectDraw4*>(dd4)));
    IDirectDraw4* again = GetDD4();
    EXPECT_EQ(again, dd4);
    EXPECT_EQ(CountOf(dd4), 2u) << "the second request adds a reference";
    // Both names point to one object, so the count goes from 2 to 1 here and the next release ends
    // it.
    again->Release();
    EXPECT_EQ(dd4->Release(), 0u);
    EXPECT_EQ(family->Find(IID_IDirectDraw4), nullptr);
    EXPECT_EQ(family->Size(), 1u) << "only the first object remains registered";
    IDirectDraw4* fresh = GetDD4();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(CountOf(fresh), 1u) << "a fresh object, made anew";
    EXPECT_EQ(fresh->Release(), 0u);
}

// Keys are text, so the braces, the dashes and the upper-case hex digits are all part of the
// match. A different spelling of the same identifier would be a different key.
TEST_F(DirectDrawFamilyTest, FamilyKeysAreRegistryFormIdentifiers)
{
    EXPECT_EQ(WrapperLookupTable::KeyOf(IID_IDirectDraw4), std::wstring(L"{9C59509A-39BD-11D1-8C4A-00C04FD930C5}"));
    EXPECT_EQ(WrapperLookupTable::KeyOf(IID_IDirectDraw), std::wstring(L"{6C14DB80-A733-11CE-A521-0020AF0BE560}"));
}

// The caller's dwSize decides how much is written. Sizes below 316 are refused, larger ones are
// cut to 380, and bytes past the copied part must stay as they were.
TEST_F(DirectDrawFamilyTest, GetCapsSizes)
{
    IDirectDraw4* dd4 = GetDD4();
    // With both structures given, the driver's size is the one checked and the one reported in
    // both. For 380 and 316, the emulation structure receives 316 bytes, yet its dwSize reads 380
    // afterwards. For 100 and 380 the call fails although the second size would do.
    const struct {
        const char* label;
        DWORD driverSize; // 0: no structure
        DWORD emulationSize;
        HRESULT hr;
        DWORD driverCopied, emulationCopied, reportedSize;
    } cases[] = {
        {"driver 316", 316, 0, DD_OK, 316, 0, 316},
        {"driver 380", 380, 0, DD_OK, 380, 0, 380},
        {"driver 400 is read as 380", 400, 0, DD_OK, 380, 0, 380},
        {"driver 315", 315, 0, E_INVALIDARG, 0, 0, 0},
        {"emulation only 360", 0, 360, DD_OK, 0, 360, 360},
        {"both: the driver's size decides", 380, 316, DD_OK, 380, 316, 380},
        {"both: small driver size fails", 100, 380, E_INVALIDARG, 0, 0, 0},
        {"neither", 0, 0, E_INVALIDARG, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Each row runs through both interfaces, which must give the same answers.
        for (int through = 0; through < 2; ++through) {
            // The buffers are larger than the 380 bytes that can be copied, so there is a byte
            // just past the end to inspect.
            unsigned char driver[400], emulation[400];
            // The filler marks bytes that were not written. The checks below look for it at the
            // edge of the copied part.
            std::memset(driver, 0xAB, sizeof(driver));
            std::memset(emulation, 0xAB, sizeof(emulation));
            reinterpret_cast<DDCAPS*>(driver)->dwSize = c.driverSize;
            reinterpret_cast<DDCAPS*>(emulation)->dwSize = c.emulationSize;
            // A size of 0 in the table stands for a null pointer, not for a structure whose dwSize
            // is 0.
            DDCAPS* d = c.driverSize ? reinterpret_cast<DDCAPS*>(driver) : nullptr;
            DDCAPS* e = c.emulationSize ? reinterpret_cast<DDCAPS*>(emulation) : nullptr;
            const HRESULT hr = through ? dd4->GetCaps(d, e) : dd_->GetCaps(d, e);
            const char* via = through ? "IDirectDraw4" : "IDirectDraw";
            EXPECT_EQ(hr, c.hr) << c.label << " via " << via;
            if (FAILED(c.hr))
                continue;
            for (auto [bytes, copied] :
                 {std::make_pair(driver, c.driverCopied), std::make_pair(emulation, c.emulationCopied)}) {
                if (!copied)
                    continue;
                const DDCAPS* caps = reinterpret_cast<const DDCAPS*>(bytes);
                EXPECT_EQ(caps->dwSize, c.reportedSize) << c.label;
                EXPECT_EQ(caps->dwCaps, 0xF4428641u) << c.label;
                EXPECT_EQ(caps->dwCaps2, 0x00681A00u) << c.label;
                EXPECT_EQ(caps->dwCKeyCaps, 0x201u) << c.label;
                EXPECT_EQ(caps->dwFXCaps, 0x000156C0u) << c.label;
                EXPECT_EQ(caps->dwPalCaps, 0x54u) << c.label;
                EXPECT_EQ(caps->ddsOldCaps.dwCaps, 0x3040797Cu) << c.label;
                EXPECT_EQ(caps->dwVidMemTotal, 0u) << c.label;
                // A 316-byte copy ends before this field, so reading it there would find filler
                // instead of a result.
                if (copied >= 380) { // ddsCaps closes the record
                    EXPECT_EQ(caps->ddsCaps.dwCaps, 0x3040797Cu) << c.label;
                }
                // The last byte inside the copy must have changed and the first one after it must
                // not. For the 400-byte row these are bytes 379 and 380.
                EXPECT_EQ(bytes[copied - 1] == 0xAB, false) << c.label << ": last copied byte written";
                if (copied < sizeof(driver)) {
                    EXPECT_EQ(bytes[copied], 0xAB) << c.label << ": copied " << copied << " bytes, not more";
                }
            }
        }
    }
    dd4->Release();
}

// A desktop of two refresh rates at 1920x1080, a duplicate, other depths.
const DEVMODEA* FakeModes(size_t* count)
{
    // The array is static so that the returned pointer stays valid after the call. It is refilled
    // with the same values each time.
    static DEVMODEA modes[6];
    // The columns are bits per pixel, width, height and refresh rate. Entry 2 repeats entry 0
    // exactly, while entry 1 differs from it in rate alone.
    static const DWORD table[6][4] = {{32, 1920, 1080, 60}, {32, 1920, 1080, 144}, {32, 1920, 1080, 60},
                                      {16, 1920, 1080, 60}, {32, 1024, 768, 75},   {8, 640, 480, 60}};
    for (int i = 0; i < 6; ++i) {
        std::memset(&modes[i], 0, sizeof(DEVMODEA));
        modes[i].dmBitsPerPel = table[i][0];
        modes[i].dmPelsWidth = table[i][1];
        modes[i].dmPelsHeight = table[i][2];
        modes[i].dmDisplayFrequency = table[i][3];
    }
    *count = 6;
    return modes;
}

// Stands in for EnumDisplaySettings. Callers count the index up from 0 until it returns false,
// which here happens at index 6.
bool ReadFakeModes(DWORD index, DEVMODEA* mode)
{
    size_t count = 0;
    const DEVMODEA* modes = FakeModes(&count);
    // This must come before the range check, because ENUM_CURRENT_SETTINGS is a very large index
    // and would otherwise be refused. The current mode is entry 0, 1920x1080 at 32 bits and 60 Hz.
    if (index == ENUM_CURRENT_SETTINGS) {
        *mode = modes[0];
        return true;
    }
    if (index >= count)
        return false;
    *mode = modes[index];
    return true;
}

struct Seen {
    std::vector<DDSURFACEDESC2> modes;
    // Zero means that the enumeration is not cancelled.
    int cancelAfter = 0;
};

HRESULT WINAPI CollectMode(LPDDSURFACEDESC2 d, LPVOID context)
{
    Seen* seen = static_cast<Seen*>(context);
    // The description is copied, since the callback should not count on the pointer once it has
    // returned.
    seen->modes.push_back(*d);
    // The mode is stored before the test, so a cancelAfter of 1 keeps one mode and then stops.
    return (seen->cancelAfter && static_cast<int>(seen->modes.size()) >= seen->cancelAfter) ? DDENUMRET_CANCEL
                                                                                            : DDENUMRET_OK;
}

// Modes come out in the reader's order, with a repeat dropped at its second appearance. Without
// DDEDM_REFRESHRATES the rate is not part of the comparison, so the three 32-bit 1920x1080 entries
// become one and the six settings give four modes.
TEST_F(DirectDrawFamilyTest, EnumDisplayModesFiltersAndDeduplicates)
{
    IDirectDraw4* dd4 = GetDD4();
    // Replaces the source of display settings, so the expected lists do not depend on the monitor
    // of the machine running the tests.
    static_cast<m_IDirectDraw4*>(dd4)->SetDisplaySettingsReader(ReadFakeModes);
    struct Mode {
        DWORD bits, width, height, rate;
    };
    // In the filters, dwFlags names the fields to match and the rest are ignored. Their dwSize is
    // left at 0, which the call accepts.
    DDSURFACEDESC2 w800 = {};
    w800.dwFlags = DDSD_WIDTH;
    w800.dwWidth = 800;
    DDSURFACEDESC2 d16 = {};
    d16.dwFlags = DDSD_PIXELFORMAT;
    d16.ddpfPixelFormat.dwRGBBitCount = 16;
    DDSURFACEDESC2 r144 = {};
    r144.dwFlags = DDSD_REFRESHRATE;
    r144.dwRefreshRate = 144;
    DDSURFACEDESC2 size1920 = {};
    size1920.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    size1920.dwWidth = 1920;
    size1920.dwHeight = 1080;
    const struct {
        const char* label;
        DWORD flags;
        DDSURFACEDESC2* filter;
        int cancelAfter;
        std::vector<Mode> expected;
    } cases[] = {
        {"no rates: one entry per depth and size",
         0,
         nullptr,
         0,
         {{32, 1920, 1080, 0}, {16, 1920, 1080, 0}, {32, 1024, 768, 0}, {8, 640, 480, 0}}},
        {"rates: 60 and 144 apart, the duplicate dropped",
         DDEDM_REFRESHRATES,
         nullptr,
         0,
         {{32, 1920, 1080, 60}, {32, 1920, 1080, 144}, {16, 1920, 1080, 60}, {32, 1024, 768, 75}, {8, 640, 480, 60}}},
        {"width 800: nothing", 0, &w800, 0, {}},
        {"16 bits only", DDEDM_REFRESHRATES, &d16, 0, {{16, 1920, 1080, 60}}},
        {"144 Hz with rates", DDEDM_REFRESHRATES, &r144, 0, {{32, 1920, 1080, 144}}},
        {"144 Hz without rates: that setting was folded away", 0, &r144, 0, {}},
        {"1920x1080 with rates",
         DDEDM_REFRESHRATES | DDEDM_STANDARDVGAMODES,
         &size1920,
         0,
         {{32, 1920, 1080, 60}, {32, 1920, 1080, 144}, {16, 1920, 1080, 60}}},
        {"cancel after the first", DDEDM_REFRESHRATES, nullptr, 1, {{32, 1920, 1080, 60}}},
    };
    for (const auto& c : cases) {
        Seen seen;
        seen.cancelAfter = c.cancelAfter;
        // Cancelling from the callback is not an error: the call still returns DD_OK.
        EXPECT_EQ(dd4->EnumDisplayModes(c.flags, c.filter, &seen, CollectMode), DD_OK) << c.label;
        // ASSERT, because the loop below indexes seen.modes by the expected length.
        ASSERT_EQ(seen.modes.size(), c.expected.size()) << c.label;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const DDSURFACEDESC2& d = seen.modes[i];
            EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, c.expected[i].bits) << c.label << " #" << i;
            EXPECT_EQ(d.dwWidth, c.expected[i].width) << c.label << " #" << i;
            EXPECT_EQ(d.dwHeight, c.expected[i].height) << c.label << " #" << i;
            // The rate is reported as 0 when rates were not asked for, even though each setting in
            // the table has one.
            EXPECT_EQ(d.dwRefreshRate, c.expected[i].rate) << c.label << " #" << i;
            EXPECT_EQ(d.dwSize, 124u);
            EXPECT_EQ(d.dwFlags, 0x4100Eu);
            EXPECT_EQ(d.ddpfPixelFormat.dwSize, 32u);
        }
    }
    Seen seen;
    // An unknown flag or a missing callback is refused before any mode is reported, so the list
    // below stays empty.
    EXPECT_EQ(dd4->EnumDisplayModes(4, nullptr, &seen, CollectMode), E_INVALIDARG);
    EXPECT_EQ(dd4->EnumDisplayModes(0, nullptr, &seen, nullptr), E_INVALIDARG);
    EXPECT_TRUE(seen.modes.empty());
    dd4->Release();
}

// The pitch is the width times the bytes per pixel, with 15 bits rounded up to two bytes: 640
// pixels take 1280 bytes, not 1200. At 4 bits, two pixels share a byte, which gives 320.
TEST(DisplayModeDescription, PitchFormatAndMasksByDepth)
{
    const struct {
        DWORD bits;
        LONG pitch;
        DWORD flags, r, g, b;
    } cases[] = {
        {8, 640, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 0, 0},
        {4, 320, DDPF_PALETTEINDEXED4 | DDPF_RGB, 0xFF0000, 0xFF00, 0xFF},
        {15, 1280, DDPF_RGB, 0x7C00, 0x3E0, 0x1F},
        {16, 1280, DDPF_RGB, 0xF800, 0x7E0, 0x1F},
        {24, 1920, DDPF_RGB, 0xFF0000, 0xFF00, 0xFF},
        {32, 2560, DDPF_RGB, 0xFF0000, 0xFF00, 0xFF},
    };
    for (const auto& c : cases) {
        const DDSURFACEDESC2 d = DescribeDisplayMode(c.bits, 640, 480, 75);
        EXPECT_EQ(d.lPitch, c.pitch) << c.bits;
        EXPECT_EQ(d.ddpfPixelFormat.dwFlags, c.flags) << c.bits;
        EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, c.r) << c.bits;
        EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, c.g) << c.bits;
        EXPECT_EQ(d.ddpfPixelFormat.dwBBitMask, c.b) << c.bits;
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, c.bits);
        EXPECT_EQ(d.dwRefreshRate, 75u);
        // The pixel format's own size is left at 0 here. EnumDisplayModes reports 32 in the modes
        // it passes to the callback, so code using this description directly must not expect it
        // filled in.
        EXPECT_EQ(d.ddpfPixelFormat.dwSize, 0u);
    }
}

// Sizes from 108 up are accepted, and at most 124 bytes are written. A caller giving 200 gets 124
// bytes, with byte 124 left alone.
TEST_F(DirectDrawFamilyTest, GetDisplayModeSizes)
{
    IDirectDraw4* dd4 = GetDD4();
    static_cast<m_IDirectDraw4*>(dd4)->SetDisplaySettingsReader(ReadFakeModes);
    const struct {
        DWORD size;
        HRESULT hr;
        size_t copied;
    } cases[] = {{0, E_INVALIDARG, 0}, {107, E_INVALIDARG, 0}, {108, DD_OK, 108}, {124, DD_OK, 124}, {200, DD_OK, 124}};
    for (const auto& c : cases) {
        unsigned char buffer[256];
        std::memset(buffer, 0xCD, sizeof(buffer));
        reinterpret_cast<DDSURFACEDESC2*>(buffer)->dwSize = c.size;
        EXPECT_EQ(dd4->GetDisplayMode(reinterpret_cast<DDSURFACEDESC2*>(buffer)), c.hr) << c.size;
        if (FAILED(c.hr))
            continue;
        const DDSURFACEDESC2* d = reinterpret_cast<const DDSURFACEDESC2*>(buffer);
        // The reported size is 124 even when just 108 bytes were copied, so a caller with the
        // shorter structure finds its dwSize changed and must set it again before the next call.
        EXPECT_EQ(d->dwSize, 124u) << c.size;
        EXPECT_EQ(d->dwWidth, 1920u);
        EXPECT_EQ(d->dwHeight, 1080u);
        // The current setting runs at 60 Hz, but GetDisplayMode reports the rate as 0.
        EXPECT_EQ(d->dwRefreshRate, 0u);
        EXPECT_EQ(d->ddpfPixelFormat.dwSize, 0u);
        EXPECT_EQ(buffer[c.copied], 0xCD) << c.size << ": copied " << c.copied << " bytes only";
    }
    EXPECT_EQ(dd4->GetDisplayMode(nullptr), E_INVALIDARG);
    dd4->Release();
}

// This test keeps the default settings reader, so the desktop's actual mode is what GetDisplayMode
// is compared with.
TEST_F(DirectDrawFamilyTest, SetDisplayModeLeavesTheDesktop)
{
    DEVMODEA before = {}, after = {};
    // Windows needs dmSize set before EnumDisplaySettings fills in the structure.
    before.dmSize = after.dmSize = sizeof(DEVMODEA);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &before));
    IDirectDraw4* dd4 = GetDD4();
    EXPECT_EQ(dd4->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &after));
    EXPECT_EQ(after.dmPelsWidth, before.dmPelsWidth);
    EXPECT_EQ(after.dmPelsHeight, before.dmPelsHeight);
    EXPECT_EQ(after.dmBitsPerPel, before.dmBitsPerPel);
    // The mode the object reports is still the desktop's, not the one asked for.
    DDSURFACEDESC2 mode = {};
    mode.dwSize = sizeof(mode);
    ASSERT_EQ(dd4->GetDisplayMode(&mode), DD_OK);
    EXPECT_EQ(mode.dwWidth, before.dmPelsWidth);
    EXPECT_EQ(mode.dwHeight, before.dmPelsHeight);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, before.dmBitsPerPel);
    // Exclusive full-screen mode is accepted even with a null window.
    EXPECT_EQ(dd4->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    EXPECT_EQ(dd4->RestoreDisplayMode(), DD_OK);
    EXPECT_EQ(dd4->FlipToGDISurface(), DD_OK);
    // Unlike the mode calls above, which succeed without an effect on the desktop, these two
    // report failure, so callers do not go on to use a surface they were not given.
    EXPECT_EQ(dd4->DuplicateSurface(nullptr, nullptr), E_FAIL);
    EXPECT_EQ(dd4->GetGDISurface(nullptr), E_FAIL);
    dd4->Release();
}

TEST_F(DirectDrawFamilyTest, ClipperRecordsItsWindow)
{
    IDirectDraw4* dd4 = GetDD4();
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(dd4->CreateClipper(0, &clipper, nullptr), DD_OK);
    // Starting from a non-null value proves that GetHWnd writes null itself, and that the test is
    // not just reading its own initial value.
    HWND window = reinterpret_cast<HWND>(kPoison);
    EXPECT_EQ(clipper->GetHWnd(&window), DD_OK);
    EXPECT_EQ(window, nullptr) << "a new clipper has no window";
    // The desktop window exists already and does not belong to the test, so it needs no clean-up.
    HWND desktop = GetDesktopWindow();
    // The flags value is arbitrary, and the call succeeds with it all the same.
    EXPECT_EQ(clipper->SetHWnd(0x1234, desktop), DD_OK);
    EXPECT_EQ(clipper->GetHWnd(&window), DD_OK);
    EXPECT_EQ(window, desktop);
    testsupport::CheckQueryTable(
        {
            {"IDirectDrawClipper", clipper, &IID_IDirectDrawClipper, S_OK, clipper},
            {"CLSID_DirectDrawClipper", clipper, &CLSID_DirectDrawClipper, S_OK, clipper},
            {"IUnknown", clipper, &IID_IUnknown, S_OK, clipper},
            {"IDirectDraw", clipper, &IID_IDirectDraw, E_NOINTERFACE, nullptr},
        },
        {dd4});
    EXPECT_EQ(clipper->Release(), 0u);
    dd4->Release();
}

// A real palette stand-in: counts its own references.
class FakePalette final : public IDirectDrawPalette {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        // Counting the queries that arrive here shows which ones the wrapper answers by itself and
        // which it passes on.
        ++forwardedQueries;
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    // Does not delete the object at 0, because the test keeps it on the stack and reads its count
    // while the wrapper is in use.
    ULONG STDMETHODCALLTYPE Release() override { return --count; }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDWORD caps) override
    {
        *caps = DDPCAPS_8BIT;
        return DD_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEntries(DWORD, DWORD, DWORD, LPPALETTEENTRY) override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTDRAW, DWORD, LPPALETTEENTRY) override { return DD_OK; }
    // An unusual result code, so the test can tell that the wrapper returns the palette's own
    // answer and not a plain DD_OK.
    HRESULT STDMETHODCALLTYPE SetEntries(DWORD, DWORD, DWORD, LPPALETTEENTRY) override { return 0x1234; }
    ULONG count = 1;
    int forwardedQueries = 0;
};

// The out-parameter works both ways: the palette goes in and its wrapper comes out. A failed call
// or a null palette leaves the table as it was.
TEST(WrapperTables, WrapOrReuse)
{
    GlobalWrapperTable& table = GlobalWrapperTable::Instance();
    // The table is shared by the whole process and may already hold entries, so sizes are compared
    // with this starting value.
    const size_t before = table.Size();
    FakePalette real;
    IDirectDrawPalette* out = reinterpret_cast<IDirectDrawPalette*>(kPoison);

    EXPECT_EQ(table.WrapOrReuse<m_IDirectDrawPalette>(DDERR_GENERIC, &out), DDERR_GENERIC);
    EXPECT_EQ(out, reinterpret_cast<IDirectDrawPalette*>(kPoison)) << "a failed call leaves the out-parameter";
    out = nullptr;
    EXPECT_EQ(table.WrapOrReuse<m_IDirectDrawPalette>(DD_OK, &out), DD_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(table.Size(), before);

    out = &real;
    EXPECT_EQ(table.WrapOrReuse<m_IDirectDrawPalette>(DD_OK, &out), DD_OK);
    ASSERT_NE(out, &real);
    IDirectDrawPalette* wrapper = out;
    EXPECT_EQ(table.Size(), before + 1);
    // The interface and the table's base class are unrelated types, so a dynamic_cast crosses
    // between them inside the wrapper object.
    EXPECT_EQ(table.Find(&real), dynamic_cast<AddressLookupTableObject*>(wrapper));
    out = &real;
    EXPECT_EQ(table.WrapOrReuse<m_IDirectDrawPalette>(S_FALSE, &out), S_FALSE) << "the call's own code comes back";
    EXPECT_EQ(out, wrapper) << "the same real object keeps its wrapper";
    // The wrapper keeps no count of its own. It stands on the reference the palette came with, so
    // wrapping it twice still leaves the count at 1.
    EXPECT_EQ(real.count, 1u) << "reuse adds no reference";

    // Counting and calls go to the real palette.
    EXPECT_EQ(wrapper->AddRef(), 2u);
    void* self = nullptr;
    EXPECT_EQ(wrapper->QueryInterface(IID_IDirectDrawPalette, &self), S_OK);
    EXPECT_EQ(self, wrapper);
    // The count went from 1 to 2 with AddRef and to 3 with the query for the palette's own
    // interface. The refused query below adds nothing, so three releases bring it to 0.
    EXPECT_EQ(real.count, 3u);
    EXPECT_EQ(wrapper->QueryInterface(IID_IDirectDrawSurface4, &self), E_NOINTERFACE);
    EXPECT_EQ(real.forwardedQueries, 1);
    DWORD caps = 0;
    EXPECT_EQ(wrapper->GetCaps(&caps), DD_OK);
    EXPECT_EQ(caps, static_cast<DWORD>(DDPCAPS_8BIT));
    EXPECT_EQ(wrapper->SetEntries(0, 0, 0, nullptr), 0x1234);
    EXPECT_EQ(wrapper->Release(), 2u);
    EXPECT_EQ(wrapper->Release(), 1u);
    EXPECT_EQ(table.Size(), before + 1);
    // After this call the wrapper is gone and its pointer must not be used. The palette object
    // itself is still there on the stack, so its address can be looked up below.
    EXPECT_EQ(wrapper->Release(), 0u);
    EXPECT_EQ(table.Size(), before) << "the wrapper went with the real palette's last reference";
    EXPECT_EQ(table.Find(&real), nullptr);
}

// Table and member are tied both ways: the table finds the member by identifier, and the member
// shares ownership of the table. The use count shows when that share is taken and given back.
TEST(WrapperTables, FamilyTableRegistersAndUnregisters)
{
    std::shared_ptr<WrapperLookupTable> family = WrapperLookupTable::Create();
    m_IDirectDraw* first = family->GetOrCreate<m_IDirectDraw>(IID_IDirectDraw);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(family->GetOrCreate<m_IDirectDraw>(IID_IDirectDraw), first) << "no second object per identifier";
    EXPECT_EQ(static_cast<LONG>(CountOf(first)), 1) << "GetOrCreate adds no reference to an existing member";
    EXPECT_EQ(family.use_count(), 2) << "the member owns the family with us";
    // Unregistering removes the entry but does not end the object, which is why the same pointer
    // can be registered again.
    family->Unregister(IID_IDirectDraw);
    EXPECT_EQ(family->Find(IID_IDirectDraw), nullptr);
    family->Register(IID_IDirectDraw, first);
    // The last release removes the member from the table and gives back its share, so the use
    // count falls from 2 to 1 and the table is empty.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(family.use_count(), 1);
    EXPECT_EQ(family->Size(), 0u);
}

// These calls have no underlying DirectDraw object to pass the request to, so most of them return
// DDERR_UNSUPPORTED. GetSurfaceFromDC is the exception.
TEST_F(DirectDrawFamilyTest, PassThroughCallsWithoutARealObject)
{
    IDirectDraw4* dd4 = GetDD4();
    IDirectDrawPalette* palette = reinterpret_cast<IDirectDrawPalette*>(kPoison);
    EXPECT_EQ(dd4->CreatePalette(DDPCAPS_8BIT, nullptr, &palette, nullptr), DDERR_UNSUPPORTED);
    DWORD value = 0;
    EXPECT_EQ(dd4->GetMonitorFrequency(&value), DDERR_UNSUPPORTED);
    EXPECT_EQ(dd4->TestCooperativeLevel(), DDERR_UNSUPPORTED);
    EXPECT_EQ(dd_->Compact(), DDERR_UNSUPPORTED);
    IDirectDrawSurface4* fromDc = reinterpret_cast<IDirectDrawSurface4*>(kPoison);
    // Success here does not mean that a surface was found. A caller has to set the pointer to null
    // beforehand and test it afterwards.
    EXPECT_EQ(dd4->GetSurfaceFromDC(nullptr, &fromDc), DD_OK);
    EXPECT_EQ(fromDc, reinterpret_cast<IDirectDrawSurface4*>(kPoison)) << "out-parameter untouched";
    dd4->Release();
}

} // namespace
