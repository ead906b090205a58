// Surfaces on a live device context: kinds and chains, attached surfaces,
// locks, colour keys, clippers, blits with their key rules on both backings,
// the primary's present, and the z-buffer.
#include "ddraw/CreateEmulatedDirectDraw.h"
#include "ddraw/Surface9Backings.h"
#include "ddraw/m_IDirectDrawSurface4.h"
#include "tests/ddraw/DirectDrawBedTest.h"
#include "tests/support/DeviceContextBed.h"
#include "tests/support/DeviceLossHook.h"
#include "tests/support/SurfaceDescriptions.h"

#include <cstring>

namespace {

using testsupport::CountOf;
using testsupport::DeviceLossHook;
using testsupport::ReadPixel;

// Out-parameters are preset to this non-null value where a call must answer null. Had they started
// as null, a call that forgot to write them would pass the check unnoticed.
void* const kPoison = reinterpret_cast<void*>(0xdeadbeef);

using testsupport::SurfaceDescription;

// The tests handle surfaces as raw pointers that they don't own: Make puts the creation reference
// into made_, and TearDown gives it back. A test therefore releases just the extra references it
// takes itself, for example through GetAttachedSurface or QueryInterface.
class SurfaceTest : public testsupport::DirectDrawBedTest {
protected:
    // The order matters. The surfaces go first, so that the DirectDraw object's final Release can
    // come down to 0. Any reference a test forgot, on the object itself or through something that
    // still holds it, shows up here as a non-zero count.
    void TearDown() override
    {
        for (IDirectDrawSurface4* s : made_)
            s->Release();
        // Detach takes the pointer out of its smart pointer, so this explicit Release is the last
        // one and its return value can be checked. Without Detach the smart pointer would release
        // the object a second time.
        if (dd4_) {
            EXPECT_EQ(dd4_.Detach()->Release(), 0u) << "the test left references behind";
        }
        DirectDrawBedTest::TearDown();
    }

    // Tests leave the size out for primaries and z-buffers, and then compare the stored
    // description with the device's own sizes. Off-screen surfaces are given theirs.
    m_IDirectDrawSurface4* Make(DWORD caps, DWORD width = 0, DWORD height = 0)
    {
        DDSURFACEDESC2 d = SurfaceDescription(caps, width, height);
        return Make(d);
    }
    // The returned pointer is borrowed from made_. A failed creation is recorded as a test failure
    // but doesn't stop the test, so null can come back and a caller that can't go on must assert
    // on it. The cast relies on dd4_ creating surfaces of this very class, which gives tests
    // access to Backing, Description and Family.
    m_IDirectDrawSurface4* Make(DDSURFACEDESC2& d)
    {
        IDirectDrawSurface4* s = nullptr;
        EXPECT_EQ(dd4_->CreateSurface(&d, &s, nullptr), DD_OK);
        if (s)
            made_.push_back(s);
        return static_cast<m_IDirectDrawSurface4*>(s);
    }
    // Returns the front surface alone. The back buffers are not entered in made_; the chain keeps
    // them alive, and tests reach them through BackBufferOf.
    m_IDirectDrawSurface4* MakeChain(DWORD backBuffers)
    {
        DDSURFACEDESC2 d = testsupport::FlipChainDescription(backBuffers);
        return Make(d);
    }
    // Writes pixels through Lock, row by row.
    void Fill(IDirectDrawSurface4* s, const std::vector<DWORD>& pixels, int width)
    {
        // Pixel i goes to row i / width and column i % width, so with a width of 4 pixel 6 lands
        // in row 1, column 2. The pitch counts bytes and may exceed width * 4, hence the step in
        // BYTE before the cast to DWORD. The width must not be 0, and the pixels must fit the
        // surface.
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        // A failed ASSERT in a helper leaves the helper only; the calling test runs on with the
        // surface unfilled.
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        for (size_t i = 0; i < pixels.size(); ++i)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(d.lpSurface) + d.lPitch * (i / width))[i % width] = pixels[i];
        ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    }
    // The counterpart of Fill, with the same row and column arithmetic. It returns full 32-bit
    // values, so the tests can check alpha as well as colour.
    std::vector<DWORD> Read(IDirectDrawSurface4* s, int width, int count)
    {
        std::vector<DWORD> out;
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        // EXPECT is used because the ASSERT macros return without a value and so can't stand in a
        // function that returns one.
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
        // The description was zeroed, so the pointer stays null unless Lock filled it in. The
        // empty result then fails the caller's comparison instead of being read through null.
        if (!d.lpSurface)
            return out;
        for (int i = 0; i < count; ++i)
            out.push_back(
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(d.lpSurface) + d.lPitch * (i / width))[i % width]);
        s->Unlock(nullptr);
        return out;
    }
    // The top byte is masked off, so expected values for the frame buffer are written without
    // alpha, as 0xC0FFEE. BackingPixel, in contrast, returns all 32 bits.
    DWORD FrameBufferPixel(int x, int y)
    {
        return ReadPixel(real_, static_cast<IDirect3DSurface9*>(Resource(device_->GetFrameBufferId())), x, y) &
            0xFFFFFF;
    }
    // The back buffer attached behind `s`, as the game asks for it; borrowed
    // (the chain holds it), null when there is none.
    static m_IDirectDrawSurface4* BackBufferOf(IDirectDrawSurface4* s)
    {
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_BACKBUFFER;
        IDirectDrawSurface4* back = nullptr;
        if (FAILED(s->GetAttachedSurface(&caps, &back)) || !back)
            return nullptr;
        // GetAttachedSurface added a reference, which is given back at once so that callers
        // needn't track it. The pointer stays valid as long as the chain it came from.
        back->Release();
        return static_cast<m_IDirectDrawSurface4*>(back);
    }
    // The Direct3D 9 surface behind a surface's backing.
    static ComPtr<IDirect3DSurface9> Backing9(m_IDirectDrawSurface4* s)
    {
        // The result is empty when the surface has no backing. Otherwise it owns the reference
        // that GetSurface hands out, and a temporary gives it back at the end of the expression.
        ComPtr<IDirect3DSurface9> surface;
        if (s->Backing())
            s->Backing()->GetSurface(surface.Receive());
        return surface;
    }
    DWORD BackingPixel(m_IDirectDrawSurface4* s, int x, int y)
    {
        // The surface must have a backing, since that pointer isn't tested here. Tests call this
        // straight after a BltFast that may still be queued and expect the drawn pixel, so asking
        // the backing for its surface has to see waiting drawing finished.
        IDirect3DSurface9* surface = nullptr;
        s->Backing()->GetSurface(&surface);
        // The marker value makes a missing surface fail the comparison with a recognisable number,
        // as no test expects that colour.
        const DWORD v = surface ? ReadPixel(real_, surface, x, y) : 0xDEADBEEF;
        if (surface)
            surface->Release();
        return v;
    }

    // One owned reference for each surface that Make created. TearDown releases them before the
    // DirectDraw object.
    std::vector<IDirectDrawSurface4*> made_;
};

// The same helpers with the bed switched out of hardware mode. Surfaces then get system-memory
// backings and blits follow the CPU's key rules, so results can be compared exactly through Lock.
class SoftwareSurfaceTest : public SurfaceTest {
protected:
    bool HardwareMode() const override { return false; }
};

// What Direct3D 9 surface stands behind each kind of surface the caps ask for.
TEST_F(SurfaceTest, KindsAndBackingsFromCaps)
{
    // What the test expects to find behind a surface; it decides which branch of the loop checks
    // the row.
    enum Behind { kNothing, kOwnTexture, kFrameBuffer, kDepth };
    const struct {
        const char* label;
        DWORD caps;
        Behind behind;
    } cases[] = {
        {"off-screen plain", DDSCAPS_OFFSCREENPLAIN, kOwnTexture},
        {"off-screen plain in system memory", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, kOwnTexture},
        {"off-screen plain wins over primary", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE, kOwnTexture},
        {"plain primary", DDSCAPS_PRIMARYSURFACE, kFrameBuffer},
        {"complex primary without a chain", DDSCAPS_PRIMARYSURFACE | DDSCAPS_COMPLEX, kNothing},
        {"texture", DDSCAPS_TEXTURE, kNothing},
        {"overlay", DDSCAPS_OVERLAY, kNothing},
        {"stand-alone back buffer", DDSCAPS_BACKBUFFER, kNothing},
        {"z-buffer", DDSCAPS_ZBUFFER, kDepth},
        {"nothing", DDSCAPS_SYSTEMMEMORY, kNothing},
    };
    // Kept as an IUnknown pointer for comparing addresses: a surface shows the frame buffer when
    // its Direct3D 9 surface is this same object, not a copy of it.
    IUnknown* const frameBuffer = Resource(device_->GetFrameBufferId());
    for (const auto& c : cases) {
        // Each row asks for 64x32, but the size is checked just for surfaces with a texture of
        // their own. The frame buffer and the depth surface have sizes set by the device.
        m_IDirectDrawSurface4* s = Make(c.caps, 64, 32);
        ASSERT_NE(s, nullptr) << c.label;
        // Creation succeeds even for caps that get no backing, so the game receives a usable
        // object and meets the failure when it draws or asks for a device context.
        if (c.behind == kNothing) {
            EXPECT_EQ(s->Backing(), nullptr) << c.label;
            // Nothing was lost, so nothing asks the game to restore it.
            DDBLTFX fx = {};
            fx.dwSize = sizeof(fx);
            EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_GENERIC) << c.label;
            HDC dc = nullptr;
            EXPECT_EQ(s->GetDC(&dc), DDERR_CANTCREATEDC) << c.label;
            EXPECT_EQ(s->IsLost(), DD_OK) << c.label;
            continue;
        }
        ComPtr<IDirect3DSurface9> surface = Backing9(s);
        ASSERT_TRUE(surface) << c.label;
        D3DSURFACE_DESC desc;
        ASSERT_EQ(surface->GetDesc(&desc), D3D_OK) << c.label;
        switch (c.behind) {
        case kOwnTexture:
            // This matters for the row that asks for off-screen plain and primary together: the
            // off-screen bit decides, and the surface must not alias the frame buffer.
            EXPECT_NE(static_cast<IUnknown*>(surface.Get()), frameBuffer) << c.label;
            EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED) << c.label << ": a texture of its own, drawable by the device";
            EXPECT_EQ(desc.Width, 64u) << c.label;
            EXPECT_EQ(desc.Height, 32u) << c.label;
            break;
        case kFrameBuffer: EXPECT_EQ(static_cast<IUnknown*>(surface.Get()), frameBuffer) << c.label; break;
        case kDepth: EXPECT_TRUE(desc.Usage & D3DUSAGE_DEPTHSTENCIL) << c.label; break;
        case kNothing: break;
        }
    }
}

// The same caps as the off-screen row of the hardware test, but with the device in software mode
// the pool changes from managed to system memory.
TEST_F(SoftwareSurfaceTest, SoftwareModeGivesSystemMemoryBackings)
{
    m_IDirectDrawSurface4* plain = Make(DDSCAPS_OFFSCREENPLAIN, 16, 16);
    ASSERT_NE(plain->Backing(), nullptr);
    ComPtr<IDirect3DSurface9> surface = Backing9(plain);
    ASSERT_TRUE(surface);
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    // A format with an alpha byte is needed by the software tests, which tell a pixel made opaque
    // (0xFF112233) from one left as it was (0x00445566).
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
}

// Covers the shortest chain: the front shows the frame buffer, the one back buffer is a separate
// render target of the same size, and attached-surface lookups go from front to back only.
TEST_F(SurfaceTest, FlipChainOfOneBackBuffer)
{
    m_IDirectDrawSurface4* primary = MakeChain(1);
    ASSERT_NE(primary, nullptr);
    int32_t fw = 0, fh = 0;
    device_->GetFrameBufferSize(&fw, &fh);
    EXPECT_EQ(static_cast<IUnknown*>(Backing9(primary).Get()), Resource(device_->GetFrameBufferId()))
        << "the primary shows the frame buffer";
    EXPECT_TRUE(primary->Description().ddsCaps.dwCaps & DDSCAPS_FRONTBUFFER);
    // The stored description must carry the frame buffer's real size, since a game reads it from
    // there.
    EXPECT_EQ(static_cast<int32_t>(primary->Description().dwWidth), fw);
    EXPECT_EQ(static_cast<int32_t>(primary->Description().dwHeight), fh);

    m_IDirectDrawSurface4* back = BackBufferOf(primary);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Description().ddsCaps.dwCaps & DDSCAPS_BACKBUFFER);
    EXPECT_FALSE(back->Description().ddsCaps.dwCaps & DDSCAPS_FRONTBUFFER);
    // The back buffer is a render target of its own, of the frame buffer's
    // size (keyed drawing onto it: HardwareKeyedSpritesDrawOpaqueAndSkipTheKey).
    ComPtr<IDirect3DSurface9> backSurface = Backing9(back);
    ASSERT_TRUE(backSurface);
    // If the back buffer shared the frame buffer, unfinished drawing would be visible before the
    // blit to the primary.
    EXPECT_NE(static_cast<IUnknown*>(backSurface.Get()), Resource(device_->GetFrameBufferId()));
    D3DSURFACE_DESC backDesc;
    ASSERT_EQ(backSurface->GetDesc(&backDesc), D3D_OK);
    EXPECT_TRUE(backDesc.Usage & D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(static_cast<int32_t>(backDesc.Width), fw);
    EXPECT_EQ(static_cast<int32_t>(backDesc.Height), fh);

    const struct {
        const char* label;
        DWORD caps;
        HRESULT hr;
        bool found;
    } cases[] = {
        {"back buffer", DDSCAPS_BACKBUFFER, DD_OK, true},
        {"flip", DDSCAPS_FLIP, DD_OK, true},
        {"back buffer and 3D device", DDSCAPS_BACKBUFFER | DDSCAPS_3DDEVICE, DD_OK, true},
        {"front buffer", DDSCAPS_FRONTBUFFER, DDERR_NOTFOUND, false},
        {"z-buffer", DDSCAPS_ZBUFFER, DDERR_NOTFOUND, false},
    };
    // One matching bit is enough: back buffer together with 3D device still finds the back buffer.
    // Asking for the front buffer or a z-buffer finds nothing.
    for (const auto& c : cases) {
        DDSCAPS2 caps = {};
        caps.dwCaps = c.caps;
        // On DDERR_NOTFOUND the poison must have been replaced by null, as line-by-line ports of
        // game code may test the pointer rather than the result.
        IDirectDrawSurface4* out = reinterpret_cast<IDirectDrawSurface4*>(kPoison);
        const LONG before = static_cast<LONG>(CountOf(back));
        EXPECT_EQ(primary->GetAttachedSurface(&caps, &out), c.hr) << c.label;
        EXPECT_EQ(out, c.found ? static_cast<IDirectDrawSurface4*>(back) : nullptr) << c.label;
        // A successful lookup adds exactly one reference, which the caller owes a Release; a
        // failed one must leave the count alone.
        EXPECT_EQ(static_cast<LONG>(CountOf(back)), before + (c.found ? 1 : 0)) << c.label;
        if (out)
            out->Release();
    }
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    IDirectDrawSurface4* none = reinterpret_cast<IDirectDrawSurface4*>(kPoison);
    // The lookup doesn't wrap round: the last member of the chain has nothing behind it, not the
    // front surface again.
    EXPECT_EQ(back->GetAttachedSurface(&caps, &none), DDERR_NOTFOUND);
    EXPECT_EQ(none, nullptr);
}

// With two back buffers the first two members share the frame buffer and the last alone has a
// surface of its own. Each BackBufferOf call moves one step down the chain, from primary to middle
// to last.
TEST_F(SurfaceTest, LongerChainShowsTheFrameBufferUntilItsLastMember)
{
    m_IDirectDrawSurface4* primary = MakeChain(2);
    m_IDirectDrawSurface4* middle = BackBufferOf(primary);
    ASSERT_NE(middle, nullptr);
    m_IDirectDrawSurface4* last = BackBufferOf(middle);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(middle->Description().ddsCaps.dwCaps & DDSCAPS_BACKBUFFER);
    EXPECT_FALSE(middle->Description().ddsCaps.dwCaps & DDSCAPS_FRONTBUFFER);
    EXPECT_EQ(BackBufferOf(last), nullptr) << "nothing behind the last";
    // Both references are held until the end of the test, so the addresses compared here belong to
    // live surfaces.
    IDirect3DSurface9* a = nullptr;
    IDirect3DSurface9* b = nullptr;
    primary->Backing()->GetSurface(&a);
    middle->Backing()->GetSurface(&b);
    EXPECT_EQ(a, b) << "both show the frame buffer";
    EXPECT_EQ(static_cast<IUnknown*>(a), Resource(device_->GetFrameBufferId()));
    EXPECT_NE(static_cast<IUnknown*>(Backing9(last).Get()), Resource(device_->GetFrameBufferId()))
        << "the last member is the back buffer the game draws into";
    a->Release();
    b->Release();
}

// Of the surfaces tried here, a plain off-screen one alone can be locked. An off-screen 3D target
// fails with a code of its own, E_INVALIDARG, while the primary, the back buffer and the z-buffer
// give E_FAIL.
TEST_F(SurfaceTest, LockRules)
{
    m_IDirectDrawSurface4* primary = MakeChain(1);
    m_IDirectDrawSurface4* back = BackBufferOf(primary);
    m_IDirectDrawSurface4* plain = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 4);
    m_IDirectDrawSurface4* target = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 8, 4);
    m_IDirectDrawSurface4* zbuffer = Make(DDSCAPS_ZBUFFER);
    const struct {
        const char* label;
        IDirectDrawSurface4* surface;
        HRESULT hr;
    } cases[] = {
        {"primary", primary, E_FAIL},       {"back buffer", back, E_FAIL},
        {"z-buffer", zbuffer, E_FAIL},      {"off-screen 3D target", target, E_INVALIDARG},
        {"off-screen plain", plain, DD_OK},
    };
    for (const auto& c : cases) {
        DDSURFACEDESC2 d;
        // Zeroed on each pass, so the null check on lpSurface after a refused Lock can't be met or
        // broken by a value from the row before.
        std::memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        EXPECT_EQ(c.surface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), c.hr) << c.label;
        // The row that succeeds is left locked on purpose, because the checks after the loop start
        // from that state. Adding an Unlock here would break them.
        if (c.hr != DD_OK) {
            EXPECT_EQ(d.lpSurface, nullptr) << c.label;
            EXPECT_EQ(c.surface->Unlock(nullptr), E_FAIL) << c.label << ": nothing to unlock";
        }
    }
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    // The surface is still locked from the loop, so this Lock is the second one. The first Unlock
    // then ends the one real lock, and the next finds nothing to end: locks don't nest.
    EXPECT_EQ(plain->Lock(nullptr, &d, 0, nullptr), E_FAIL) << "a second Lock without Unlock";
    EXPECT_EQ(plain->Unlock(nullptr), DD_OK);
    EXPECT_EQ(plain->Unlock(nullptr), E_FAIL);

    // What Lock hands out is the stored description with the locked memory.
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    ASSERT_EQ(plain->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(d.dwWidth, 8u);
    EXPECT_EQ(d.dwHeight, 4u);
    // Eight pixels of 4 bytes make 32 bytes a row. The check allows more because Direct3D may pad
    // rows.
    EXPECT_GE(d.lPitch, 32);
    EXPECT_NE(d.lpSurface, nullptr);
    EXPECT_EQ(d.ddsCaps.dwCaps, static_cast<DWORD>(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY));
    // Marks pixel (3, 0), which the rectangle lock further down uses to show where its memory
    // starts.
    static_cast<DWORD*>(d.lpSurface)[3] = 0x00ABCDEF;
    ASSERT_EQ(plain->Unlock(nullptr), DD_OK);
    EXPECT_EQ(Read(plain, 8, 4)[3], 0x00ABCDEFu) << "the pixels written through Lock are kept";
    // A rectangle: the memory starts at its corner.
    RECT r = {3, 0, 5, 1};
    ASSERT_EQ(plain->Lock(&r, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
    // The rectangle's left edge is 3 and its top 0, so index 0 of the returned memory is the pixel
    // that a whole-surface lock reaches at index 3.
    EXPECT_EQ(static_cast<DWORD*>(d.lpSurface)[0], 0x00ABCDEFu);
    ASSERT_EQ(plain->Unlock(nullptr), DD_OK);
}

// Four independent key slots are tested on one surface. Each must report no key until it is set
// itself, so setting one must not mark another.
TEST_F(SurfaceTest, ColourKeysLiveInTheDescription)
{
    m_IDirectDrawSurface4* s = Make(DDSCAPS_OFFSCREENPLAIN, 4, 4);
    const struct {
        DWORD which, flag;
        // A pointer to member lets the loop look straight into the stored description for each
        // slot, besides going through GetColorKey.
        DDCOLORKEY DDSURFACEDESC2::*member;
    } slots[] = {
        {DDCKEY_DESTBLT, DDSD_CKDESTBLT, &DDSURFACEDESC2::ddckCKDestBlt},
        {DDCKEY_DESTOVERLAY, DDSD_CKDESTOVERLAY, &DDSURFACEDESC2::ddckCKDestOverlay},
        {DDCKEY_SRCBLT, DDSD_CKSRCBLT, &DDSURFACEDESC2::ddckCKSrcBlt},
        {DDCKEY_SRCOVERLAY, DDSD_CKSRCOVERLAY, &DDSURFACEDESC2::ddckCKSrcOverlay},
    };
    for (const auto& slot : slots) {
        DDCOLORKEY key = {0x11, 0x22};
        EXPECT_EQ(s->GetColorKey(slot.which, &key), DDERR_NOCOLORKEY) << slot.which;
        // Adding the slot's flag gives each slot a different low value: DDCKEY_SRCBLT is 8, which
        // makes 0x00FF0107. A key stored in the wrong slot would show. The low value ends up above
        // the high one, so the test also needs keys to be stored as given, without sorting.
        key = {0x00FF00FF + slot.which, 0x00FF00FF};
        EXPECT_EQ(s->SetColorKey(slot.which, &key), DD_OK) << slot.which;
        // The flag is what tells a key of 0 from no key at all, so setting the value without it
        // wouldn't be enough.
        EXPECT_TRUE(s->Description().dwFlags & slot.flag) << slot.which;
        EXPECT_EQ((s->Description().*(slot.member)).dwColorSpaceLowValue, 0x00FF00FF + slot.which);
        DDCOLORKEY back = {};
        EXPECT_EQ(s->GetColorKey(slot.which, &back), DD_OK) << slot.which;
        EXPECT_EQ(back.dwColorSpaceLowValue, key.dwColorSpaceLowValue);
        EXPECT_EQ(back.dwColorSpaceHighValue, key.dwColorSpaceHighValue);
    }
    // A fresh surface is needed because the first one now has all four keys set, and the next
    // checks depend on there being none.
    m_IDirectDrawSurface4* t = Make(DDSCAPS_OFFSCREENPLAIN, 4, 4);
    DDCOLORKEY key = {1, 1};
    EXPECT_EQ(t->SetColorKey(DDCKEY_SRCBLT | DDCKEY_COLORSPACE, &key), DD_OK) << "accepted and ignored";
    // The colour-space form returned success but left no key behind, so a later lookup still
    // answers that there is none.
    EXPECT_EQ(t->GetColorKey(DDCKEY_SRCBLT, &key), DDERR_NOCOLORKEY);
    EXPECT_EQ(t->SetColorKey(DDCKEY_SRCBLT, nullptr), E_INVALIDARG);
    EXPECT_EQ(t->GetColorKey(DDCKEY_SRCBLT, nullptr), E_INVALIDARG);
}

// Follows the clipper's reference count through attaching, fetching and detaching. The counts are
// exact, so a further reference taken anywhere on this path would break the test.
TEST_F(SurfaceTest, ClipperStaysAliveWhileTheSurfaceHoldsIt)
{
    m_IDirectDrawSurface4* primary = Make(DDSCAPS_PRIMARYSURFACE);
    IDirectDrawClipper* none = reinterpret_cast<IDirectDrawClipper*>(kPoison);
    EXPECT_EQ(primary->GetClipper(&none), DDERR_NOCLIPPERATTACHED);
    EXPECT_EQ(none, nullptr);
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(dd4_->CreateClipper(0, &clipper, nullptr), DD_OK);
    clipper->SetHWnd(0, window_);
    EXPECT_EQ(primary->SetClipper(clipper), DD_OK);
    // The test gives up its own reference and the surface's remains. The pointer is still usable,
    // but only while the clipper stays attached.
    EXPECT_EQ(clipper->Release(), 1u) << "the surface's reference keeps it";
    IDirectDrawClipper* held = nullptr;
    EXPECT_EQ(primary->GetClipper(&held), DD_OK);
    EXPECT_EQ(held, clipper);
    HWND w = nullptr;
    EXPECT_EQ(held->GetHWnd(&w), DD_OK);
    EXPECT_EQ(w, window_);
    // GetClipper raised the count to 2 for the caller, and this brings it back to the surface's
    // own 1.
    EXPECT_EQ(held->Release(), 1u);
    // Null detaches. The surface held the last reference, so neither clipper nor held may be used
    // after this line.
    EXPECT_EQ(primary->SetClipper(nullptr), DD_OK);
    EXPECT_EQ(primary->GetClipper(&none), DDERR_NOCLIPPERATTACHED);
}

// The interface family answers for one another, but the count rules stay those of COM: a
// successful query adds one reference to the object it returns, and a refused one writes null.
TEST_F(SurfaceTest, QueryInterfaceAndDirectDrawInterface)
{
    m_IDirectDrawSurface4* s = Make(DDSCAPS_OFFSCREENPLAIN, 4, 4);
    void* out = kPoison;
    EXPECT_EQ(s->QueryInterface(IID_IDirectDrawSurface4, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDirectDrawSurface4*>(s));
    // One reference is held by made_ and one came from the query; the Release below gives back the
    // second.
    EXPECT_EQ(static_cast<LONG>(CountOf(s)), 2);
    s->Release();
    const GUID texture2 = {0x93281502, 0x8CF8, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
    out = kPoison;
    EXPECT_EQ(s->QueryInterface(texture2, &out), E_NOINTERFACE) << "a plain surface has no texture";
    EXPECT_EQ(out, nullptr);
    out = kPoison;
    EXPECT_EQ(s->QueryInterface(IID_IDirectDrawSurface7, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    out = nullptr;
    // The result is the DirectDraw object that created the surface, not a new one, and its
    // reference must be released on that object.
    EXPECT_EQ(s->QueryInterface(IID_IDirectDraw4, &out), S_OK) << "family members answer from surfaces too";
    EXPECT_EQ(out, static_cast<void*>(dd4_.Get()));
    static_cast<IUnknown*>(out)->Release();
    out = nullptr;
    // The count is read by adding a reference and taking 1 off the result. If it stands at 5,
    // AddRef gives 6, before becomes 5 and the Release restores 5. GetDDInterface then makes it 6,
    // and the last Release must answer 5 again.
    const ULONG before = dd4_->AddRef() - 1;
    dd4_->Release();
    EXPECT_EQ(s->GetDDInterface(&out), DD_OK);
    EXPECT_EQ(out, static_cast<void*>(dd4_.Get()));
    EXPECT_EQ(dd4_->Release(), before) << "GetDDInterface added one reference";
}

// Checks which arguments the blits refuse and that fills cover exactly the asked rectangle. It
// also calls a z-buffer's backing directly, underneath the surface's own checks.
TEST_F(SurfaceTest, BltArgumentsAndFills)
{
    m_IDirectDrawSurface4* s = Make(DDSCAPS_OFFSCREENPLAIN, 8, 8);
    // With no source and no fill flag there is nothing to blit, and the call is refused.
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_WAIT, nullptr), E_INVALIDARG);
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0x00102030;
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    // All 64 pixels are compared with the colour exactly as given. The alpha byte stays 0, since a
    // fill doesn't make pixels opaque as a copy does.
    std::vector<DWORD> all = Read(s, 8, 64);
    for (DWORD p : all)
        ASSERT_EQ(p, 0x00102030u);
    fx.dwFillColor = 0x00FFEEDD;
    // Right and bottom are exclusive, so columns 2 to 4 and rows 3 to 5 change. The probes at x 5
    // and at y 6 must still show the first fill.
    RECT r = {2, 3, 5, 6};
    EXPECT_EQ(s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    all = Read(s, 8, 64);
    // Either side of each edge.
    const struct {
        int x, y;
        DWORD expected;
    } probes[] = {{2, 3, 0x00FFEEDD}, {4, 5, 0x00FFEEDD}, {1, 3, 0x00102030}, {5, 3, 0x00102030},
                  {2, 2, 0x00102030}, {2, 6, 0x00102030}, {4, 3, 0x00FFEEDD}, {2, 5, 0x00FFEEDD}};
    for (const auto& p : probes)
        EXPECT_EQ(all[static_cast<size_t>(p.y * 8 + p.x)], p.expected) << p.x << "," << p.y;

    m_IDirectDrawSurface4* z = Make(DDSCAPS_ZBUFFER);
    const RECT whole = {0, 0, 4, 4};
    // A z-buffer has a backing, unlike the kinds with nothing behind them, so its drawing calls
    // have to fail by themselves instead of at a null check.
    EXPECT_EQ(z->Backing()->ColorFill(&whole, 0), E_FAIL);
    EXPECT_EQ(z->Backing()->Blt(s->Backing(), &whole, &whole, nullptr, nullptr), E_FAIL);
    HDC dc = nullptr;
    EXPECT_EQ(z->Backing()->GetDC(&dc), E_FAIL);
    // BltFast serves off-screen plain and back-buffer destinations only.
    m_IDirectDrawSurface4* primary = Make(DDSCAPS_PRIMARYSURFACE);
    RECT src = {0, 0, 2, 2};
    // The refusal comes from the kind of destination, since the source surface and rectangle are
    // valid here.
    EXPECT_EQ(primary->BltFast(0, 0, s, &src, 0), E_FAIL);
    EXPECT_EQ(s->BltFast(0, 0, nullptr, &src, 0), E_INVALIDARG);
    // BltFast insists on a source rectangle, whereas Blt takes a null one as the whole surface.
    EXPECT_EQ(s->BltFast(0, 0, s, nullptr, 0), E_INVALIDARG);
}

// Key rules through the surfaces on system-memory backings.
struct KeyCase {
    const char* label;
    DWORD bltFastFlags; // BltFast is used when blitFlags is 0
    // Non-zero selects Blt, which is why the row without a key passes DDBLT_WAIT instead of 0.
    DWORD blitFlags;
    // Whether a key is set on the surface, which is separate from the flags that ask for its use.
    // The last row asks for a destination key without setting one.
    bool sourceKey, destinationKey;
    // The four destination pixels after the blit, alpha included. An alpha of 0xFF marks a pixel
    // that was written; the others keep the value they started with.
    std::vector<DWORD> expected;
};

const DWORD K = 0x00FF00FF;  // source key
const DWORD DK = 0x00000010; // destination key
// The key colour, the same colour with an alpha, an ordinary colour and black. The second shows
// that keys ignore alpha, and the last that a zero pixel isn't taken as transparent here.
const std::vector<DWORD> kSource = {K, 0x80FF00FF, 0x00112233, 0x00000000};
// Three pixels hold the destination key and the second doesn't, so a destination-keyed blit must
// leave exactly that one alone.
const std::vector<DWORD> kDestination = {DK, 0x00445566, DK, DK};

// With both keys, pixels 0 and 1 are skipped because their source is the key colour, while 2 and 3
// are drawn since the source differs from K and the destination is DK. In the last row the key is
// 0 and no destination pixel is 0, so nothing is written.
const KeyCase kKeyCases[] = {
    {"no key: everything, made opaque", 0, DDBLT_WAIT, false, false, {0xFFFF00FF, 0xFFFF00FF, 0xFF112233, 0xFF000000}},
    {"source key via BltFast: key colour skipped whatever its alpha",
     DDBLTFAST_SRCCOLORKEY,
     0,
     true,
     false,
     {DK, 0x00445566, 0xFF112233, 0xFF000000}},
    {"source key via Blt", 0, DDBLT_KEYSRC, true, false, {DK, 0x00445566, 0xFF112233, 0xFF000000}},
    {"destination key via BltFast: only where the destination has it",
     DDBLTFAST_DESTCOLORKEY,
     0,
     false,
     true,
     {0xFFFF00FF, 0x00445566, 0xFF112233, 0xFF000000}},
    {"both keys",
     DDBLTFAST_SRCCOLORKEY | DDBLTFAST_DESTCOLORKEY,
     0,
     true,
     true,
     {DK, 0x00445566, 0xFF112233, 0xFF000000}},
    {"destination key flag without a key set: the description's zero key is used", 0, DDBLT_KEYDEST, false, false,
     kDestination},
};

TEST_F(SoftwareSurfaceTest, SoftwareBlitKeyRules)
{
    // New surfaces for each row keep a key set in one from reaching the next, which matters for
    // the rows that rely on no key being set.
    for (const KeyCase& c : kKeyCases) {
        m_IDirectDrawSurface4* src = Make(DDSCAPS_OFFSCREENPLAIN, 4, 1);
        m_IDirectDrawSurface4* dst = Make(DDSCAPS_OFFSCREENPLAIN, 4, 1);
        Fill(src, kSource, 4);
        Fill(dst, kDestination, 4);
        DDCOLORKEY sk = {K, K}, dk = {DK, DK};
        if (c.sourceKey)
            src->SetColorKey(DDCKEY_SRCBLT, &sk);
        if (c.destinationKey)
            dst->SetColorKey(DDCKEY_DESTBLT, &dk);
        RECT r = {0, 0, 4, 1};
        // Blt takes null rectangles as both whole surfaces. BltFast gets the explicit source
        // rectangle it needs, and both forms cover the same four pixels.
        const HRESULT hr = c.blitFlags ? dst->Blt(nullptr, src, nullptr, c.blitFlags, nullptr)
                                       : dst->BltFast(0, 0, src, &r, c.bltFastFlags);
        EXPECT_EQ(hr, DD_OK) << c.label;
        EXPECT_EQ(Read(dst, 4, 4), c.expected) << c.label;
    }
}

// Neither surface has a key set here, so any keying must come from the DDBLTFX. The second half
// checks that the CPU path picks a nearest pixel when it scales, without blending.
TEST_F(SoftwareSurfaceTest, SoftwareBlitOverridesAndScales)
{
    m_IDirectDrawSurface4* src = Make(DDSCAPS_OFFSCREENPLAIN, 4, 1);
    m_IDirectDrawSurface4* dst = Make(DDSCAPS_OFFSCREENPLAIN, 4, 1);
    Fill(src, kSource, 4);
    Fill(dst, kDestination, 4);
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.ddckSrcColorkey = {0x00112233, 0x00112233}; // the override keys a different colour
    // The ordinary colour is now the one skipped, so pixel 2 keeps DK, and the magenta pixels that
    // the key cases skipped are drawn opaque.
    EXPECT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_KEYSRCOVERRIDE, &fx), DD_OK);
    EXPECT_EQ(Read(dst, 4, 4), (std::vector<DWORD>{0xFFFF00FF, 0xFFFF00FF, DK, 0xFF000000}));

    // The destination is reset because the previous blit overwrote the colour that the next key
    // looks for.
    Fill(dst, kDestination, 4);
    fx.ddckDestColorkey = {0x00445566, 0x00445566};
    // Only pixel 1 holds 0x00445566, so it alone takes its source, 0x80FF00FF, which is stored as
    // 0xFFFF00FF.
    EXPECT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_KEYDESTOVERRIDE, &fx), DD_OK);
    EXPECT_EQ(Read(dst, 4, 4), (std::vector<DWORD>{DK, 0xFFFF00FF, DK, DK}));

    // Two source pixels stretched over eight, then four shrunk onto two.
    m_IDirectDrawSurface4* wide = Make(DDSCAPS_OFFSCREENPLAIN, 8, 1);
    Fill(wide, std::vector<DWORD>(8, 0), 8);
    // Selects source pixels 2 and 3. Each covers four of the eight destination pixels: x 0 to 3
    // read pixel 2 and x 4 to 7 read pixel 3.
    RECT two = {2, 0, 4, 1};
    EXPECT_EQ(wide->Blt(nullptr, src, &two, 0, nullptr), DD_OK);
    EXPECT_EQ(Read(wide, 8, 8),
              (std::vector<DWORD>{0xFF112233, 0xFF112233, 0xFF112233, 0xFF112233, 0xFF000000, 0xFF000000, 0xFF000000,
                                  0xFF000000}));
    Fill(dst, kDestination, 4);
    RECT half = {0, 0, 2, 1};
    // Four source pixels onto two gives a step of 2, so destination pixels 0 and 1 read source
    // pixels 0 and 2. The right half lies outside the rectangle and keeps DK.
    EXPECT_EQ(dst->Blt(&half, src, nullptr, 0, nullptr), DD_OK);
    EXPECT_EQ(Read(dst, 4, 4), (std::vector<DWORD>{0xFFFF00FF, 0xFF112233, DK, DK}));
}

// A stretched blit without keys is filtered (blends neighbouring texels); a
// keyed or same-size one copies texels exactly. Where the picture's halves meet
// shows the scale. The picture: alternating black and green columns above,
// red left and blue right below.
TEST_F(SurfaceTest, HardwareBlitScaleAndFilter)
{
    constexpr int kW = 320, kH = 240;
    constexpr DWORD kFill = 0x00405060, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
    // This surface can't be locked, being a 3D target, so its pixels are read through BackingPixel
    // rather than Read.
    m_IDirectDrawSurface4* target = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 640, 480);
    m_IDirectDrawSurface4* picture = Make(DDSCAPS_OFFSCREENPLAIN, kW, kH);
    ASSERT_TRUE(target && picture);
    std::vector<DWORD> pixels(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            pixels[y * kW + x] = y < kH / 2 ? (x % 2 ? 0xFF00FF00 : 0xFF000000) : (x < kW / 2 ? kRed : kBlue);
    Fill(picture, pixels, kW);
    // The picture doesn't contain this colour. The key therefore removes no pixel, and in the
    // keyed case it changes only how the texels are sampled.
    DDCOLORKEY key = {K, K};
    picture->SetColorKey(DDCKEY_SRCBLT, &key);
    RECT from = {0, 0, kW, kH};
    const struct {
        const char* label;
        DWORD flags;
        RECT to;
        bool blends;
    } cases[] = {
        {"double size", 0, {0, 0, 640, 480}, true},
        {"double size with a source key", DDBLT_KEYSRC, {0, 0, 640, 480}, false},
        {"same size", 0, {10, 10, 330, 250}, false},
        {"half width", 0, {0, 0, 160, 240}, true},
    };
    for (const auto& c : cases) {
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = kFill;
        // Each case starts from a plain background, so pixels left by a larger blit before it
        // can't hide one that reaches too far or not far enough.
        ASSERT_EQ(target->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK) << c.label;
        RECT dst = c.to;
        EXPECT_EQ(target->Blt(&dst, picture, &from, c.flags, nullptr), DD_OK) << c.label;
        // Double size gives 2 for both factors. Half width gives 0.5 across and 1 down, so the two
        // directions are tested separately.
        const float sx = static_cast<float>(c.to.right - c.to.left) / kW;
        const float sy = static_cast<float>(c.to.bottom - c.to.top) / kH;
        // Maps a point of the picture to the target pixel that shows it. At half width, picture
        // point (152, 180) is looked up at x 76, y 180.
        auto at = [&](int x, int y) {
            return BackingPixel(target, c.to.left + static_cast<int>(sx * x), c.to.top + static_cast<int>(sy * y));
        };
        // Scale: the red and blue halves meet at the picture's middle.
        EXPECT_TRUE(testsupport::ColourNear(at(kW / 2 - 8, 180), kRed, 2)) << c.label;
        // The probes stay 8 texels away from the seam, so a filter blending neighbours can't reach
        // the other colour, while a wrong scale would move the seam across one of them.
        EXPECT_TRUE(testsupport::ColourNear(at(kW / 2 + 8, 180), kBlue, 2)) << c.label;
        EXPECT_TRUE(testsupport::ColourNear(at(8, kH - 4), kRed, 2)) << c.label << ": bottom-left corner";
        EXPECT_TRUE(testsupport::ColourNear(at(kW - 4, kH - 4), kBlue, 2)) << c.label << ": bottom-right corner";
        // A destination that ends at the surface's right edge has no pixel beyond it to read. For
        // the same-size case the probe is at x 330, the first column outside.
        if (c.to.right < 640) {
            EXPECT_TRUE(testsupport::ColourNear(BackingPixel(target, c.to.right, 180 * c.to.bottom / kH), kFill))
                << c.label << ": nothing right of the destination";
        }
        if (c.to.bottom < 480) {
            EXPECT_TRUE(testsupport::ColourNear(BackingPixel(target, c.to.left + 8, c.to.bottom), kFill))
                << c.label << ": nothing below the destination";
        }
        // Filter: a row of the striped half, pure black and green texels or blends.
        const int row = c.to.top + static_cast<int>(sy * 60);
        int blended = 0;
        // Sixteen neighbouring pixels are enough, as the stripes are one texel wide and a filter
        // shows in nearly any of them. A linear filter sampling at pixel centres gives a green of
        // about 64 or 191 at double size and about 128 at half width.
        for (int x = c.to.left + 40; x < c.to.left + 56; ++x) {
            const int green = static_cast<int>((BackingPixel(target, x, row) >> 8) & 0xFF);
            // Pure texels have a green of 0 or 255. The margin of 8 at both ends lets small
            // rounding differences pass as unblended.
            blended += green > 8 && green < 247;
        }
        if (c.blends) {
            EXPECT_GT(blended, 0) << c.label << ": a stretched blit is filtered";
        } else {
            EXPECT_EQ(blended, 0) << c.label << ": texels copied exactly";
        }
        // The factors are exact here, since 320 / 320 and 240 / 240 give 1.0f without rounding. An
        // even column must be black and the next one green, so a shift of a single texel would
        // swap them.
        if (sx == 1.0f && sy == 1.0f) {
            EXPECT_EQ(at(100, 60) & 0xFFFFFF, 0x000000u) << c.label << ": texel for texel";
            EXPECT_EQ(at(101, 60) & 0xFFFFFF, 0x00FF00u) << c.label << ": texel for texel";
        }
    }
}

// The GPU must give the values that the software key cases list for the same four source pixels,
// this time with a system-memory sprite drawn onto the back buffer.
TEST_F(SurfaceTest, HardwareKeyedSpritesDrawOpaqueAndSkipTheKey)
{
    m_IDirectDrawSurface4* primary = MakeChain(1);
    m_IDirectDrawSurface4* back = BackBufferOf(primary);
    m_IDirectDrawSurface4* sprite = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 4, 1);
    Fill(sprite, {K, 0x80FF00FF, 0x00112233, 0x00000000}, 4);
    DDCOLORKEY key = {K, K};
    // The key is set once, and both blits below use this sprite. Only the one that passes the
    // source key flag may skip pixels.
    sprite->SetColorKey(DDCKEY_SRCBLT, &key);
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0x00405060;
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    RECT r = {0, 0, 4, 1};
    ASSERT_EQ(back->BltFast(10, 20, sprite, &r, DDBLTFAST_SRCCOLORKEY), DD_OK);
    ASSERT_EQ(back->BltFast(10, 30, sprite, &r, 0), DD_OK);
    // The sprite covers x 10 to 13, so the probes at 9 and 14 are its direct neighbours and catch
    // a quad that is one pixel too wide or shifted.
    const struct {
        const char* label;
        int x, y;
        DWORD expected;
    } probes[] = {
        // Fills store the game's colour as given, alpha 0 included.
        {"key colour skipped", 10, 20, 0x00405060},        {"key colour with alpha skipped", 11, 20, 0x00405060},
        {"colour drawn opaque", 12, 20, 0xFF112233},       {"black drawn", 13, 20, 0xFF000000},
        {"left of the sprite", 9, 20, 0x00405060},         {"right of the sprite", 14, 20, 0x00405060},
        {"unkeyed: key colour drawn", 10, 30, 0xFFFF00FF}, {"unkeyed: colour drawn", 12, 30, 0xFF112233},
    };
    for (const auto& p : probes)
        EXPECT_EQ(BackingPixel(back, p.x, p.y), p.expected) << p.label;
}

// Sprites drawn with BltFast are collected and drawn together. The test pins down when the batch
// must end: before anyone receives the device, and before a change that would alter how the
// waiting sprites look.
TEST_F(SurfaceTest, QueuedSpritesAreFinishedBeforeTheDeviceIsHandedOut)
{
    m_IDirectDrawSurface4* primary = MakeChain(1);
    m_IDirectDrawSurface4* back = BackBufferOf(primary);
    m_IDirectDrawSurface4* sprite = Make(DDSCAPS_OFFSCREENPLAIN, 2, 1);
    Fill(sprite, {K, 0x00336699}, 2);
    DDCOLORKEY key = {K, K};
    sprite->SetColorKey(DDCKEY_SRCBLT, &key);
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0x00101010;
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    IDirect3DSurface9* frame = static_cast<IDirect3DSurface9*>(Resource(device_->GetFrameBufferId()));
    RECT r = {0, 0, 2, 1};
    // The sprites are 2 pixels wide and lie side by side from x 0 to 99 without overlapping, so
    // each pixel checked later belongs to one known sprite.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(back->BltFast(2 * i, 7, sprite, &r, DDBLTFAST_SRCCOLORKEY), DD_OK);
    // If nothing were waiting here, the checks after GetDevice would prove nothing about finishing
    // a batch.
    ASSERT_NE(device_->PendingDrawing(), nullptr) << "the sprites wait in one batch";

    // Whoever asks for the device finds the state it left and every sprite drawn.
    IDirect3DDevice9* device = nullptr;
    device_->GetDevice(&device);
    EXPECT_EQ(device_->PendingDrawing(), nullptr);
    IDirect3DSurface9* bound = nullptr;
    device->GetRenderTarget(0, &bound);
    // The batch had the back buffer as its target. Whoever receives the device would draw onto the
    // wrong surface if that binding were left in place.
    EXPECT_EQ(bound, frame) << "render target 0 is the frame buffer again";
    bound->Release();
    // Poison again: GetPixelShader must write null, which shows that the batch's own shader was
    // taken off the device.
    IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(kPoison);
    device->GetPixelShader(&shader);
    EXPECT_EQ(shader, nullptr);
    // Reached with a real shader only when the check above has failed. The poison must not be
    // released, as there is no object behind it.
    if (shader && shader != reinterpret_cast<IDirect3DPixelShader9*>(kPoison))
        shader->Release();
    device->Release();
    // Steps of 7 test sprites 0, 7 and so on up to 49, so the first and the last of the batch are
    // both included.
    for (int i = 0; i < 50; i += 7) {
        EXPECT_EQ(BackingPixel(back, 2 * i, 7), 0x00101010u) << "key texel of sprite " << i;
        EXPECT_EQ(BackingPixel(back, 2 * i + 1, 7), 0xFF336699u) << "sprite " << i;
    }

    // A different key, a different destination, a fill or a lock: each ends
    // the batch before it runs.
    ASSERT_EQ(back->BltFast(0, 9, sprite, &r, DDBLTFAST_SRCCOLORKEY), DD_OK);
    // This sprite has no key flag although the one before it did. Joined to the same batch, it
    // would be drawn with the source key and lose its first pixel.
    ASSERT_EQ(back->BltFast(4, 9, sprite, &r, 0), DD_OK);
    EXPECT_EQ(BackingPixel(back, 0, 9), 0x00101010u);
    EXPECT_EQ(BackingPixel(back, 4, 9), 0xFFFF00FFu) << "the unkeyed sprite drew its key colour";
    ASSERT_EQ(back->BltFast(0, 11, sprite, &r, DDBLTFAST_SRCCOLORKEY), DD_OK);
    // The waiting sprite refers to these texels, so drawing it after the lock would show
    // 0xFFBBBBBB at (1, 11) instead of the colour it had when BltFast was called.
    Fill(sprite, {0x00AAAAAA, 0x00BBBBBB}, 2); // the lock finishes the batch with the old pixels
    EXPECT_EQ(BackingPixel(back, 1, 11), 0xFF336699u);
}

// While a Direct3D device is registered in the family, BltFast must draw at once; when it is gone,
// sprites may wait again. The same two calls are compared in both states.
TEST_F(SurfaceTest, NothingWaitsWhileTheFamilyHasADirect3DDevice)
{
    m_IDirectDrawSurface4* primary = MakeChain(1);
    m_IDirectDrawSurface4* back = BackBufferOf(primary);
    m_IDirectDrawSurface4* sprite = Make(DDSCAPS_OFFSCREENPLAIN, 2, 1);
    Fill(sprite, {0x00123456, 0x00654321}, 2);
    RECT r = {0, 0, 2, 1};
    // A stand-in for the Direct3D 6 device registered in the family.
    struct StandIn : AddressLookupTableObject {};
    // Lives on the stack, so it has to be unregistered before the test ends. Otherwise the family
    // would be left with a pointer to a dead object during TearDown.
    StandIn device3;
    const GUID iidDirect3DDevice3 = {0xB0AB3B60, 0x33D7, 0x11D1, {0xA9, 0x81, 0x00, 0xC0, 0x4F, 0xD7, 0xB1, 0x74}};
    back->Family()->Register(iidDirect3DDevice3, &device3);
    ASSERT_EQ(back->BltFast(3, 3, sprite, &r, 0), DD_OK);
    // Checked directly after the blit, before any pixel is read, because reading one could itself
    // finish a waiting batch.
    EXPECT_EQ(device_->PendingDrawing(), nullptr) << "drawn at once";
    back->Family()->Unregister(iidDirect3DDevice3);
    ASSERT_EQ(back->BltFast(5, 3, sprite, &r, 0), DD_OK);
    EXPECT_NE(device_->PendingDrawing(), nullptr) << "without a Direct3D device the sprite may wait";
    EXPECT_EQ(BackingPixel(back, 3, 3), 0xFF123456u);
    // The second sprite starts at x 5, so this is its right pixel. It was still waiting a moment
    // ago and must be drawn by the time it is read.
    EXPECT_EQ(BackingPixel(back, 6, 3), 0xFF654321u);
}

// The blit onto the primary keeps the size of the asked rectangle but puts it at the frame
// buffer's origin, presents once, and then clears the part of the back buffer that it took.
TEST_F(SurfaceTest, PrimaryBltMovesTheRectangleToTheOriginAndPresents)
{
    m_IDirectDrawSurface4* primary = MakeChain(1);
    m_IDirectDrawSurface4* back = BackBufferOf(primary);
    IDirect3DSurface9* frame = static_cast<IDirect3DSurface9*>(Resource(device_->GetFrameBufferId()));
    // A colour that the back buffer doesn't contain, so pixels the blit left alone can be told
    // from copied ones.
    real_->ColorFill(frame, nullptr, 0xFF000080);
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0x00C0FFEE;
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);

    // Installed after the set-up drawing, so the count belongs to the one blit below.
    DeviceLossHook hook(real_);
    // Both rectangles measure 640x480, so nothing is scaled. The asked position runs from (100,
    // 50) to (739, 529), and the picture must appear at (0, 0) to (639, 479) instead.
    RECT to = {100, 50, 740, 530}, from = {0, 0, 640, 480};
    EXPECT_EQ(primary->Blt(&to, back, &from, DDBLT_WAIT, nullptr), DD_OK);
    // Exactly one: a second present would show the same frame twice, and none would leave the
    // screen unchanged.
    EXPECT_EQ(hook.presents, 1);
    const struct {
        const char* label;
        int x, y;
        DWORD expected;
    } probes[] = {
        {"origin", 0, 0, 0xC0FFEE},
        {"inside the moved rectangle", 639, 479, 0xC0FFEE},
        {"right of it", 640, 100, 0x000080},
        {"below it", 100, 480, 0x000080},
        {"where the rectangle was asked for", 700, 500, 0x000080},
    };
    for (const auto& p : probes)
        EXPECT_EQ(FrameBufferPixel(p.x, p.y), p.expected) << p.label;
    // The source rectangle of the back buffer is cleared after the present.
    EXPECT_EQ(BackingPixel(back, 5, 5), 0u);
    EXPECT_EQ(BackingPixel(back, 639, 479), 0u);
    // The whole back buffer was filled, but only the 640x480 source is cleared. This pixel lies
    // outside it and keeps the fill, alpha 0 included.
    EXPECT_EQ(BackingPixel(back, 700, 500), 0x00C0FFEEu) << "outside the source rectangle";
}

// Each kind of batch is drawn by a shader of its own (no key, source key,
// onto the primary, both): every one must keep the rules of the others.
TEST_F(SurfaceTest, HardwareBlitsKeepTheKeyAndZeroRulesInEveryKindOfBatch)
{
    m_IDirectDrawSurface4* primary = MakeChain(1);
    m_IDirectDrawSurface4* back = BackBufferOf(primary);
    m_IDirectDrawSurface4* sprite = Make(DDSCAPS_OFFSCREENPLAIN, 4, 1);
    m_IDirectDrawSurface4* keyedOntoPrimary = Make(DDSCAPS_OFFSCREENPLAIN, 4, 1);
    // Zero, the key, a colour and a near black. The last differs from zero in one bit of red, so a
    // shader that compares with too wide a tolerance would wrongly drop it.
    const std::vector<DWORD> pixels = {0x00000000, K, 0x00445566, 0x00010000};
    Fill(sprite, pixels, 4);
    Fill(keyedOntoPrimary, pixels, 4);
    DDCOLORKEY key = {K, K};
    sprite->SetColorKey(DDCKEY_SRCBLT, &key);
    keyedOntoPrimary->SetColorKey(DDCKEY_SRCBLT, &key);
    IDirect3DSurface9* frame = static_cast<IDirect3DSurface9*>(Resource(device_->GetFrameBufferId()));
    real_->ColorFill(frame, nullptr, 0xFF000080);

    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0;
    // Leaves the back buffer entirely 0, the value that must not reach the primary. Anything drawn
    // afterwards stands out against it.
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    fx.dwFillColor = 0x00102030; // not zero, though its alpha is
    RECT strip = {0, 0, 8, 1};
    ASSERT_EQ(back->Blt(&strip, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    RECT all = {0, 0, 4, 1};
    // Unkeyed copies are made opaque, so the sprite's zero pixel is stored as 0xFF000000. That is
    // no longer entirely zero, and the black at x 10 reaches the primary.
    ASSERT_EQ(back->BltFast(10, 0, sprite, &all, 0), DD_OK);
    // At x 21 the key is skipped and the zero of the first fill remains beneath, so the primary
    // keeps its old colour there, while the black at x 20 is drawn opaque and arrives.
    ASSERT_EQ(back->BltFast(20, 0, sprite, &all, DDBLTFAST_SRCCOLORKEY), DD_OK);
    ASSERT_EQ(primary->Blt(nullptr, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Onto the primary with a source key; the primary takes the rectangle at its origin.
    RECT to = {30, 0, 34, 1};
    // The rectangle asked for at x 30 lands at x 0 to 3, over the strip copied just before. Where
    // a pixel is kept out, the strip's 0x102030 shows through, which tells skipped pixels from
    // drawn black.
    ASSERT_EQ(primary->Blt(&to, keyedOntoPrimary, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);

    const struct {
        const char* label;
        int x;
        DWORD expected;
    } probes[] = {
        {"keyed onto the primary: zero kept out", 0, 0x102030},
        {"keyed onto the primary: key kept out", 1, 0x102030},
        {"keyed onto the primary: colour", 2, 0x445566},
        {"keyed onto the primary: near black", 3, 0x010000},
        {"fill of alpha 0 reaches the primary", 7, 0x102030},
        {"zero left by the fill stays off the primary", 9, 0x000080},
        {"no key: black drawn opaque reaches the primary", 10, 0x000000},
        {"no key: key colour drawn", 11, 0xFF00FF},
        {"no key: colour", 12, 0x445566},
        {"no key: near black", 13, 0x010000},
        {"source key: black drawn", 20, 0x000000},
        {"source key: key skipped, zero below stays off the primary", 21, 0x000080},
        {"source key: colour", 22, 0x445566},
        {"source key: near black", 23, 0x010000},
        {"untouched", 40, 0x000080},
    };
    for (const auto& p : probes)
        EXPECT_EQ(FrameBufferPixel(p.x, 0), p.expected) << p.label;
}

// Destination-keyed blits on the GPU give what the software rule gives for the
// same pixels: onto a back buffer and onto the primary, with and without a
// source key, at the sprite's size and stretched; next to a destination
// pixel of the key's colour lies one that differs from it in alpha only (the
// same to the rule) and one that differs in one colour bit.
TEST_F(SurfaceTest, HardwareDestinationKeyFollowsTheSoftwareRule)
{
    // The expected values aren't written out by hand: CpuKeyedBlit computes them from the same
    // pixels, and the GPU's result is compared with them pixel by pixel.
    const DWORD kDk = 0x00204060;
    const std::vector<DWORD> source = {0x00A0B0C0, K, 0x00000000, 0x00112233, 0x80FF00FF, 0x00010203};
    // Pixel 3 is one bit away from the key and must be kept; pixel 4 differs from it in alpha only
    // and counts as the key. The second six pixels lie under the sprite just in the stretched
    // case, where 6 and 8 must be kept too.
    const std::vector<DWORD> destination = {kDk,        kDk, kDk,        0x00204061, 0x80204060, kDk,
                                            0x00102030, kDk, 0x00204160, kDk,        kDk,        kDk};
    const int sourceWidth = static_cast<int>(source.size());
    const int destinationWidth = static_cast<int>(destination.size());
    struct Case {
        const char* label;
        bool ontoPrimary;
        bool sourceKey;
        DWORD bltFastFlags; // BltFast is used when blitFlags is 0
        DWORD blitFlags;
        RECT destinationRect; // for Blt
    };
    const Case cases[] = {
        {"BltFast onto the back buffer", false, false, DDBLTFAST_DESTCOLORKEY, 0, {}},
        {"BltFast with both keys", false, true, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_DESTCOLORKEY, 0, {}},
        {"Blt onto the back buffer, stretched twice", false, false, 0, DDBLT_KEYDEST, {0, 0, 12, 1}},
        {"Blt onto the primary", true, false, 0, DDBLT_KEYDEST | DDBLT_WAIT, {0, 0, 6, 1}},
        {"Blt onto the primary with both keys", true, true, 0, DDBLT_KEYDEST | DDBLT_KEYSRC | DDBLT_WAIT, {0, 0, 6, 1}},
    };
    m_IDirectDrawSurface4* primary = MakeChain(1);
    m_IDirectDrawSurface4* back = BackBufferOf(primary);
    m_IDirectDrawSurface4* sprite = Make(DDSCAPS_OFFSCREENPLAIN, sourceWidth, 1);
    DDCOLORKEY sk = {K, K}, dk = {kDk, kDk};
    // The destination keys stay on both surfaces for the whole loop. Whether a blit uses them is
    // decided by each case's flags.
    ASSERT_EQ(back->SetColorKey(DDCKEY_DESTBLT, &dk), DD_OK);
    ASSERT_EQ(primary->SetColorKey(DDCKEY_DESTBLT, &dk), DD_OK);

    // The software rule on system-memory surfaces of the same pixels.
    auto systemSurface = [&](const std::vector<DWORD>& pixels) {
        ComPtr<IDirect3DSurface9> s;
        real_->CreateOffscreenPlainSurface(static_cast<UINT>(pixels.size()), 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                           s.Receive(), nullptr);
        D3DLOCKED_RECT locked;
        if (s && SUCCEEDED(s->LockRect(&locked, nullptr, 0))) {
            // The surface is a single row, so the pixels can be copied in one go without regard to
            // the pitch.
            std::memcpy(locked.pBits, pixels.data(), pixels.size() * sizeof(DWORD));
            s->UnlockRect();
        }
        return s;
    };
    for (const Case& c : cases) {
        // The sprite is written again for each case, so all of them start from the same source
        // pixels.
        Fill(sprite, source, sourceWidth);
        if (c.sourceKey) {
            ASSERT_EQ(sprite->SetColorKey(DDCKEY_SRCBLT, &sk), DD_OK);
        }
        m_IDirectDrawSurface4* target = c.ontoPrimary ? primary : back;
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        for (int x = 0; x < destinationWidth; ++x) {
            // The pixels are set with fills one pixel wide because neither the back buffer nor the
            // primary can be locked. A fill stores its colour as given, so the alpha of pixel 4
            // reaches the back buffer.
            RECT pixel = {x, 0, x + 1, 1};
            fx.dwFillColor = destination[static_cast<size_t>(x)];
            ASSERT_EQ(target->Blt(&pixel, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        }
        RECT all = {0, 0, sourceWidth, 1};
        // BltFast has no destination rectangle, so the software rule is given the one it implies:
        // the sprite's size at the origin.
        const RECT to = c.blitFlags ? c.destinationRect : RECT{0, 0, sourceWidth, 1};
        ASSERT_EQ(c.blitFlags ? target->Blt(const_cast<RECT*>(&to), sprite, nullptr, c.blitFlags, nullptr)
                              : target->BltFast(0, 0, sprite, &all, c.bltFastFlags),
                  DD_OK)
            << c.label;

        ComPtr<IDirect3DSurface9> from = systemSurface(source);
        // Starts as the destination's old pixels and is overwritten in place by the software blit,
        // which turns it into the expected result.
        ComPtr<IDirect3DSurface9> expected = systemSurface(destination);
        ASSERT_TRUE(from && expected);
        std::vector<uint32_t> staging;
        std::vector<int> columns, rows;
        CpuKeyedBlit(from.Get(), all, expected.Get(), to, c.sourceKey ? &sk : nullptr, &dk, c.ontoPrimary, &staging,
                     &columns, &rows);
        // The frame buffer keeps no alpha.
        const DWORD compared = c.ontoPrimary ? 0x00FFFFFF : 0xFFFFFFFF;
        // Guards against a comparison that passes without testing the key: if both sides drew
        // every pixel they would agree as well.
        int keyMattered = 0;
        for (int x = 0; x < destinationWidth; ++x) {
            const DWORD rule = ReadPixel(real_, expected.Get(), x, 0) & compared;
            const DWORD hardware = (c.ontoPrimary ? FrameBufferPixel(x, 0) : BackingPixel(back, x, 0)) & compared;
            EXPECT_EQ(hardware, rule) << c.label << ", pixel " << x;
            // Counts pixels inside the drawn rectangle whose result equals what was there before.
            // Pixel 3 is one in the plain BltFast case, since 0x00204061 isn't the key.
            keyMattered += x < to.right && rule == (destination[static_cast<size_t>(x)] & compared);
        }
        EXPECT_GT(keyMattered, 0) << c.label << ": the key kept some pixels out";
        // SetColorKey refuses null, so K is replaced by 0 instead of being taken off. A blit that
        // applied the sprite's key without being asked would then drop the zero source pixel and
        // not the magenta ones.
        DDCOLORKEY none = {0, 0};
        sprite->SetColorKey(DDCKEY_SRCBLT, &none);
    }
}

// The back buffer onto the primary: where the back buffer holds a pixel that
// is entirely 0, the frame buffer keeps what it had, whatever the back buffer
// took before (a whole fill of another colour included) and in the frame
// after (the blit onto the primary leaves the back buffer 0 again).
TEST_F(SurfaceTest, PrimaryKeepsTheZeroRuleWhateverTheBackBufferTook)
{
    // The old colour is written without alpha to match FrameBufferPixel; the ColorFill calls add
    // the 0xFF.
    constexpr DWORD kOld = 0x000080, kBackground = 0x00203858, kSpriteColour = 0x00112233;
    struct ColourFill {
        RECT rect; // all zero: the whole surface
        DWORD colour;
    };
    struct Probe {
        int x;
        DWORD expected;
    };
    struct Case {
        const char* label;
        // Applied in order, so a later fill covers part of an earlier one. That order separates a
        // test of each pixel from a shortcut that remembers only the last whole fill.
        std::vector<ColourFill> fills;
        bool sprite;      // a 4x1 sprite at (40, 0)
        bool secondFrame; // a second frame with the sprite only
        std::vector<Probe> probes;
    };
    // In the second case x 10 to 19 are set back to 0 after a whole fill, so the old colour stays
    // there, while 9 and 20 on either side take the background. The fill with 0x00000001 has alpha
    // 0 but isn't zero, and must arrive.
    const Case cases[] = {
        {"whole fill, then a sprite",
         {{{}, kBackground}},
         true,
         false,
         {{0, kBackground}, {40, kSpriteColour}, {100, kBackground}}},
        {"whole fill, then a fill of 0",
         {{{}, kBackground}, {{10, 0, 20, 1}, 0}},
         true,
         false,
         {{9, kBackground}, {10, kOld}, {19, kOld}, {20, kBackground}, {40, kSpriteColour}}},
        {"whole fill of 0, then a fill of a colour",
         {{{}, 0}, {{10, 0, 20, 1}, kBackground}},
         false,
         false,
         {{9, kOld}, {10, kBackground}, {20, kOld}}},
        {"whole fill of alpha 0, colour not 0", {{{}, 0x00000001}}, false, false, {{0, 0x000001}, {30, 0x000001}}},
        {"the frame after a whole fill",
         {{{}, kBackground}},
         true,
         true,
         {{0, kBackground}, {40, kSpriteColour}, {100, kBackground}}},
    };
    m_IDirectDrawSurface4* primary = MakeChain(1);
    m_IDirectDrawSurface4* back = BackBufferOf(primary);
    m_IDirectDrawSurface4* sprite = Make(DDSCAPS_OFFSCREENPLAIN, 4, 1);
    IDirect3DSurface9* frame = static_cast<IDirect3DSurface9*>(Resource(device_->GetFrameBufferId()));
    // The frame buffer is set to the old colour at the end of each pass, so the first case runs on
    // whatever it held before. That works because the first case doesn't probe for the old colour.
    for (const Case& c : cases) {
        Fill(sprite, std::vector<DWORD>(4, kSpriteColour), 4);
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        for (const auto& f : c.fills) {
            fx.dwFillColor = f.colour;
            RECT r = f.rect;
            // A right edge of 0 marks the empty rectangle, which is passed as null to fill the
            // whole surface.
            ASSERT_EQ(back->Blt(f.rect.right ? &r : nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        }
        RECT all = {0, 0, 4, 1};
        if (c.sprite) {
            ASSERT_EQ(back->BltFast(40, 0, sprite, &all, 0), DD_OK);
        }
        // Besides copying, this leaves the back buffer 0 again, which both the second frame and
        // the next case start from.
        ASSERT_EQ(primary->Blt(nullptr, back, nullptr, DDBLT_WAIT, nullptr), DD_OK) << c.label;
        if (c.secondFrame) {
            // Between the frames the frame buffer changes where the game drew
            // nothing; those pixels keep the change.
            ASSERT_EQ(real_->ColorFill(frame, nullptr, 0xFF000000 | kOld), D3D_OK);
            // The background isn't filled again. If the back buffer still held it from the first
            // frame, the blit would cover the changed frame buffer with it.
            ASSERT_EQ(back->BltFast(40, 0, sprite, &all, 0), DD_OK);
            ASSERT_EQ(primary->Blt(nullptr, back, nullptr, DDBLT_WAIT, nullptr), DD_OK) << c.label;
        }
        for (const Probe& p : c.probes) {
            // In the second frame only the sprite at x 40 is drawn, so the other probes expect the
            // old colour in place of the value in the table.
            const DWORD expected = c.secondFrame && p.x != 40 ? kOld : p.expected;
            EXPECT_EQ(FrameBufferPixel(p.x, 0), expected) << c.label << ", pixel " << p.x;
        }
        ASSERT_EQ(real_->ColorFill(frame, nullptr, 0xFF000000 | kOld), D3D_OK);
    }
}

// Covers a z-buffer's size and format, attaching it, what Restore sets up again, and how a lost
// device is reported. The loss comes last because it changes the state the earlier checks need.
TEST_F(SurfaceTest, ZBufferAttachAndRestore)
{
    m_IDirectDrawSurface4* primary = MakeChain(1);
    m_IDirectDrawSurface4* back = BackBufferOf(primary);
    m_IDirectDrawSurface4* z = Make(DDSCAPS_ZBUFFER);
    int32_t bw = 0, bh = 0;
    device_->GetBackBufferSize(&bw, &bh);
    // No size was asked for, so the z-buffer takes the back buffer's; a depth surface has to be at
    // least as large as the target it is used with.
    EXPECT_EQ(static_cast<int32_t>(z->Description().dwWidth), bw);
    IDirect3DSurface9* depth = nullptr;
    z->Backing()->GetSurface(&depth);
    ASSERT_NE(depth, nullptr);
    D3DSURFACE_DESC desc;
    depth->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_D24X8);
    EXPECT_EQ(static_cast<int32_t>(desc.Height), bh);

    const LONG before = static_cast<LONG>(CountOf(z));
    EXPECT_EQ(back->AddAttachedSurface(z), DD_OK);
    // The back buffer keeps its own reference, so the z-buffer lives on while it is attached even
    // if the game releases it.
    EXPECT_EQ(static_cast<LONG>(CountOf(z)), before + 1);
    IDirect3DSurface9* bound = nullptr;
    real_->GetDepthStencilSurface(&bound);
    // Attaching also makes it the device's depth surface at once, without a further call from the
    // game.
    EXPECT_EQ(bound, depth);
    if (bound)
        bound->Release();
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_ZBUFFER;
    IDirectDrawSurface4* out = nullptr;
    EXPECT_EQ(back->GetAttachedSurface(&caps, &out), DDERR_NOTFOUND) << "an attached z-buffer is never returned";

    // Undoes the binding and sets two render states to other values, so the checks after Restore
    // can't be met by what attaching had left.
    real_->SetDepthStencilSurface(nullptr);
    real_->SetRenderState(D3DRS_ZENABLE, FALSE);
    real_->SetRenderState(D3DRS_AMBIENT, 0);
    EXPECT_EQ(z->Restore(), DD_OK);
    real_->GetDepthStencilSurface(&bound);
    EXPECT_EQ(bound, depth);
    if (bound)
        bound->Release();
    DWORD zenable = 0, ambient = 0;
    real_->GetRenderState(D3DRS_ZENABLE, &zenable);
    real_->GetRenderState(D3DRS_AMBIENT, &ambient);
    // Restore brings back more than the surface: depth testing is turned on again and the ambient
    // light is set to full white.
    EXPECT_EQ(zenable, static_cast<DWORD>(TRUE));
    EXPECT_EQ(ambient, 0xFFFFFFFFu);
    // Held until here so that both comparisons with the bound surface use the address of a live
    // object.
    depth->Release();
    EXPECT_EQ(primary->IsLost(), DD_OK);
    // Tells the emulation of the loss directly; the Direct3D device itself isn't lost. The
    // primary's IsLost is checked just before, so the change comes from this call.
    device_->OnDeviceLost();
    EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(back->IsLost(), DD_OK) << "only the primary reports the loss";
}

// Drawing through GDI must end up in the pixels that Lock shows, in the right place and with the
// channels in the right order.
TEST_F(SurfaceTest, TextThroughGetDC)
{
    m_IDirectDrawSurface4* s = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 64, 16);
    Fill(s, std::vector<DWORD>(64 * 16, 0x00000000), 64);
    HDC dc = nullptr;
    ASSERT_EQ(s->GetDC(&dc), DD_OK);
    ASSERT_NE(dc, nullptr);
    RECT r = {8, 4, 24, 12};
    // RGB puts red in the lowest byte, whereas the surface keeps it above green and blue. With
    // three different values, swapped channels would read as 0x563412 instead of 0x123456.
    HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    // The context is given back before reading, because Direct3D 9 doesn't allow a surface to be
    // locked while its device context is out.
    EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
    const std::vector<DWORD> pixels = Read(s, 64, 64 * 16);
    // The rectangle covers x 8 to 23 and y 4 to 11, so (10, 5) lies inside and (30, 5) outside on
    // the same row. The top byte is masked because GDI doesn't maintain alpha.
    EXPECT_EQ(pixels[5 * 64 + 10] & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(pixels[5 * 64 + 30] & 0xFFFFFF, 0u);
}

} // namespace
