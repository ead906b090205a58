// Device loss end to end through the game's own calls: a present that
// reports loss makes the primary report DDERR_SURFACELOST; the game's Restore
// of the primary and the z-buffer resets the device; default-pool resources
// are made again and the others told; the next frame is right again; and
// nothing leaks over many loss-and-reset cycles.
#include "ddraw/CreateEmulatedDirectDraw.h"
#include "ddraw/m_IDirectDrawSurface4.h"
#include "tests/support/DeviceContextBed.h"
#include "tests/ddraw/DirectDrawBedTest.h"
#include "tests/support/CountingFactory.h"
#include "tests/support/DeviceLossHook.h"
#include "tests/support/SurfaceDescriptions.h"

#include <cstring>

// The device context's font slot, not GDI's CreateFont macro.
#undef CreateFont

namespace {

using testsupport::CountingFactory;
using testsupport::CountOf;
using testsupport::DeviceLossHook;
using testsupport::ReadPixel;

constexpr DWORD kKey = 0x00FF00FF;
constexpr DWORD kBackground = 0x00203040;
constexpr DWORD kSpriteColour = 0x00E0A010;

class DeviceLossTest : public testsupport::DirectDrawBedTest {
protected:
    void SetUp() override
    {
        DirectDrawBedTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        DDSURFACEDESC2 d = testsupport::FlipChainDescription(1);
        ASSERT_EQ(dd4_->CreateSurface(&d, &primary_, nullptr), DD_OK);
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_BACKBUFFER;
        ASSERT_EQ(primary_->GetAttachedSurface(&caps, &back_), DD_OK);

        std::memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
        ASSERT_EQ(dd4_->CreateSurface(&d, &zbuffer_, nullptr), DD_OK);
        ASSERT_EQ(back_->AddAttachedSurface(zbuffer_), DD_OK);

        // A 2x2 sprite: one key texel, three coloured ones.
        std::memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = 2;
        d.dwHeight = 2;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        ASSERT_EQ(dd4_->CreateSurface(&d, &sprite_, nullptr), DD_OK);
        DDSURFACEDESC2 locked = {};
        locked.dwSize = sizeof(locked);
        ASSERT_EQ(sprite_->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
        DWORD* row0 = static_cast<DWORD*>(locked.lpSurface);
        DWORD* row1 = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.lpSurface) + locked.lPitch);
        row0[0] = kKey;
        row0[1] = kSpriteColour;
        row1[0] = kSpriteColour;
        row1[1] = kSpriteColour;
        ASSERT_EQ(sprite_->Unlock(nullptr), DD_OK);
        DDCOLORKEY key = {kKey, kKey};
        ASSERT_EQ(sprite_->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);

        // What else lives in the table: one of each survival kind.
        fontId_ = device_->CreateFont(14, 0, 400, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, "Arial");
        spriteId_ = device_->CreateSprite();
        managedId_ = device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        defaultId_ = device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
        CountingFactory* survivor = new CountingFactory(false, &survivorLog_);
        survivorId_ = device_->RegisterResource(survivor, survivor->Create(device_));
        CountingFactory* remade = new CountingFactory(true, &remadeLog_);
        remadeId_ = device_->RegisterResource(remade, remade->Create(device_));
        ASSERT_TRUE(fontId_ && spriteId_ && managedId_ && defaultId_ && survivorId_ && remadeId_);
        hook_.reset(new DeviceLossHook(real_));
    }

    void TearDown() override
    {
        hook_.reset();
        for (IDirectDrawSurface4** s : {&sprite_, &zbuffer_, &back_, &primary_})
            if (*s)
                (*s)->Release();
        DirectDrawBedTest::TearDown();
    }

    // One frame of the game: fill, a keyed sprite, back buffer to primary.
    HRESULT Frame()
    {
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = kBackground;
        HRESULT hr = back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        if (FAILED(hr))
            return hr;
        RECT r = {0, 0, 2, 2};
        hr = back_->BltFast(100, 100, sprite_, &r, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
        if (FAILED(hr))
            return hr;
        return primary_->Blt(nullptr, back_, nullptr, DDBLT_WAIT, nullptr);
    }

    DWORD FrameBufferPixel(int x, int y)
    {
        return ReadPixel(real_, static_cast<IDirect3DSurface9*>(Resource(device_->GetFrameBufferId())), x, y) &
            0xFFFFFF;
    }

    void ExpectFrameIsRight(const char* when)
    {
        EXPECT_EQ(FrameBufferPixel(100, 100), kBackground) << when << ": the key texel shows the background";
        EXPECT_EQ(FrameBufferPixel(101, 100), kSpriteColour) << when;
        EXPECT_EQ(FrameBufferPixel(100, 101), kSpriteColour) << when;
        EXPECT_EQ(FrameBufferPixel(50, 50), kBackground) << when;
    }

    // The game's reaction to DDERR_SURFACELOST.
    void GameRestores()
    {
        EXPECT_EQ(primary_->Restore(), DD_OK);
        EXPECT_EQ(zbuffer_->Restore(), DD_OK);
    }

    size_t Count(const char* event) const
    {
        size_t n = 0;
        for (const std::string& name : events_->names)
            n += name == event;
        return n;
    }

    IDirectDrawSurface4* primary_ = nullptr;
    IDirectDrawSurface4* back_ = nullptr;
    IDirectDrawSurface4* zbuffer_ = nullptr;
    IDirectDrawSurface4* sprite_ = nullptr;
    int32_t fontId_ = 0, spriteId_ = 0, managedId_ = 0, defaultId_ = 0, survivorId_ = 0, remadeId_ = 0;
    CountingFactory::Log survivorLog_, remadeLog_;
    std::unique_ptr<DeviceLossHook> hook_;
};

TEST_F(DeviceLossTest, LossResetAndTheNextFrame)
{
    ASSERT_EQ(Frame(), DD_OK);
    ExpectFrameIsRight("before the loss");
    EXPECT_EQ(hook_->presents, 1);

    hook_->Lose(D3DERR_DEVICELOST);
    EXPECT_EQ(Frame(), DDERR_SURFACELOST);
    EXPECT_EQ(primary_->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(back_->IsLost(), DD_OK);
    EXPECT_TRUE(device_->IsDeviceLost());
    EXPECT_EQ(Count("ID3D9Context_DeviceLost"), 1u);

    // Still lost: the game's Restore fails and nothing is touched.
    EXPECT_EQ(primary_->Restore(), E_FAIL);
    EXPECT_EQ(hook_->resets, 0);
    EXPECT_EQ(survivorLog_.lost, 0);
    EXPECT_EQ(remadeLog_.creates, 1);
    EXPECT_EQ(Count("ID3D9Context_DeviceReset"), 0u);

    // Ready to be reset: Restore resets; every default-pool object was let go
    // before Reset (the platform refuses to reset otherwise).
    hook_->level = D3DERR_DEVICENOTRESET;
    IUnknown* fontBefore = Resource(fontId_);
    IUnknown* spriteBefore = Resource(spriteId_);
    IUnknown* managedBefore = Resource(managedId_);
    GameRestores();
    EXPECT_EQ(hook_->resets, 1);
    EXPECT_EQ(hook_->lastResetResult, D3D_OK);
    EXPECT_FALSE(device_->IsDeviceLost());
    EXPECT_EQ(primary_->IsLost(), DD_OK);
    EXPECT_EQ(Count("ID3D9Context_DeviceReset"), 1u);
    EXPECT_EQ(remadeLog_.creates, 2) << "default-pool objects are made again";
    EXPECT_EQ(survivorLog_.creates, 1);
    EXPECT_EQ(survivorLog_.lost, 1) << "the others are told";
    EXPECT_EQ(survivorLog_.reset, 1);
    EXPECT_EQ(Resource(fontId_), fontBefore);
    EXPECT_EQ(Resource(spriteId_), spriteBefore);
    EXPECT_EQ(Resource(managedId_), managedBefore);
    EXPECT_NE(Resource(defaultId_), nullptr);
    EXPECT_NE(Resource(device_->GetFrameBufferId()), nullptr);

    // The z-buffer's Restore bound it again.
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* bound = nullptr;
    static_cast<m_IDirectDrawSurface4*>(zbuffer_)->Backing()->GetSurface(&depth);
    real_->GetDepthStencilSurface(&bound);
    EXPECT_EQ(bound, depth);
    if (bound)
        bound->Release();
    if (depth)
        depth->Release();

    ASSERT_EQ(Frame(), DD_OK);
    ExpectFrameIsRight("after the reset");
}

TEST_F(DeviceLossTest, FiftyCyclesLeakNothing)
{
    ASSERT_EQ(Frame(), DD_OK);
    // Warm-up cycle: first-time allocations inside the platform are not leaks.
    hook_->Lose();
    ASSERT_EQ(Frame(), DDERR_SURFACELOST);
    GameRestores();
    ASSERT_EQ(Frame(), DD_OK);

    struct Counts {
        ULONG device, font, sprite, managed, survivor;
        LONG primary, back, zbuffer, spriteSurface;
        int32_t nextId; // ids are never reused: a probe's id counts every record made before it
        size_t wrappers;
    };
    auto take = [&]() {
        Counts c;
        c.device = CountOf(real_);
        c.font = CountOf(Resource(fontId_));
        c.sprite = CountOf(Resource(spriteId_));
        c.managed = CountOf(Resource(managedId_));
        c.survivor = CountOf(Resource(survivorId_));
        c.primary = static_cast<LONG>(CountOf(primary_));
        c.back = static_cast<LONG>(CountOf(back_));
        c.zbuffer = static_cast<LONG>(CountOf(zbuffer_));
        c.spriteSurface = static_cast<LONG>(CountOf(sprite_));
        c.nextId = device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
        device_->ReleaseResource(c.nextId);
        c.wrappers = GlobalWrapperTable::Instance().Size();
        return c;
    };
    const Counts before = take();
    const size_t lostBefore = Count("ID3D9Context_DeviceLost");
    const int resetsBefore = hook_->resets;
    for (int cycle = 0; cycle < 50; ++cycle) {
        hook_->Lose();
        ASSERT_EQ(Frame(), DDERR_SURFACELOST) << "cycle " << cycle;
        GameRestores();
        ASSERT_EQ(hook_->lastResetResult, D3D_OK) << "cycle " << cycle;
        ASSERT_EQ(Frame(), DD_OK) << "cycle " << cycle;
    }
    const Counts after = take();
    EXPECT_EQ(after.device, before.device) << "references on the device";
    EXPECT_EQ(after.font, before.font);
    EXPECT_EQ(after.sprite, before.sprite);
    EXPECT_EQ(after.managed, before.managed);
    EXPECT_EQ(after.survivor, before.survivor);
    EXPECT_EQ(after.primary, before.primary);
    EXPECT_EQ(after.back, before.back);
    EXPECT_EQ(after.zbuffer, before.zbuffer);
    EXPECT_EQ(after.spriteSurface, before.spriteSurface);
    EXPECT_NE(before.nextId, 0);
    EXPECT_EQ(after.nextId, before.nextId + 1) << "resource records made during the cycles";
    EXPECT_EQ(after.wrappers, before.wrappers);
    EXPECT_EQ(Count("ID3D9Context_DeviceLost") - lostBefore, 50u);
    EXPECT_EQ(hook_->resets - resetsBefore, 50);
    EXPECT_EQ(remadeLog_.creates, 1 + 51);
    EXPECT_EQ(survivorLog_.lost, 51);
    EXPECT_EQ(survivorLog_.reset, 51);
    ExpectFrameIsRight("after 50 cycles");
}

} // namespace
