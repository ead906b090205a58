// Device loss end to end through the game's own calls: a present that
// reports loss makes the primary report DDERR_SURFACELOST; the game's Restore
// of the primary and the z-buffer resets the device; default-pool resources
// are made again and the others told; the next frame is right again; and
// nothing leaks over many loss-and-reset cycles. A lit, textured, colour-keyed
// 3D scene drawn through the Direct3D 6 device looks the same after a reset,
// after a reset the platform refuses at first, and after a present that
// failed once on a device that was never lost.
#include "d3d/Direct3D6.h"
#include "d3d/Direct3DFamily.h"
#include "ddraw/CreateEmulatedDirectDraw.h"
#include "ddraw/m_IDirectDrawSurface4.h"
#include "tests/support/DeviceContextBed.h"
#include "tests/ddraw/DirectDrawBedTest.h"
#include "tests/support/CountingFactory.h"
#include "tests/support/DeviceLossHook.h"
#include "tests/support/SurfaceDescriptions.h"

#include <cmath>
#include <cstring>
#include <imgui.h>

// The device context's font slot, not GDI's CreateFont macro.
#undef CreateFont

namespace {

using testsupport::CountingFactory;
using testsupport::CountOf;
using testsupport::DeviceLossHook;
using testsupport::Picture;
using testsupport::ReadPicture;
using testsupport::ReadPixel;
using testsupport::SamePicture;

constexpr DWORD kKey = 0x00FF00FF;
constexpr DWORD kBackground = 0x00203040;
constexpr DWORD kSpriteColour = 0x00E0A010;

// The game's flip chain on a live device context, as every case below needs
// it: a primary with one back buffer carrying an attached z-buffer, what the
// case draws with on top, then the loss hook on the real device; the game's
// reaction to a lost primary and the event counts are the same for all.
class FlipChainLossTest : public testsupport::DirectDrawBedTest {
protected:
    void SetUp() override
    {
        DirectDrawBedTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        BeforeFlipChain();
        if (HasFatalFailure())
            return;

        DDSURFACEDESC2 d = testsupport::FlipChainDescription(1);
        ASSERT_EQ(dd4_->CreateSurface(&d, &primary_, nullptr), DD_OK);
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_BACKBUFFER;
        ASSERT_EQ(primary_->GetAttachedSurface(&caps, &back_), DD_OK);
        d = testsupport::SurfaceDescription(DDSCAPS_ZBUFFER);
        ASSERT_EQ(dd4_->CreateSurface(&d, &zbuffer_, nullptr), DD_OK);
        ASSERT_EQ(back_->AddAttachedSurface(zbuffer_), DD_OK);

        BuildOnFlipChain();
        if (HasFatalFailure())
            return;
        hook_.reset(new DeviceLossHook(real_));
    }

    void TearDown() override
    {
        ReleaseEmulation();
        DirectDrawBedTest::TearDown();
    }

    // The hook taken off the device, then every emulated object the case
    // made let go, the DirectDraw object last.
    void ReleaseEmulation()
    {
        hook_.reset();
        ReleaseWhatWasBuilt();
        for (IDirectDrawSurface4** s : {&zbuffer_, &back_, &primary_})
            if (*s) {
                (*s)->Release();
                *s = nullptr;
            }
        dd4_.Reset();
    }

    // Runs before the flip chain is made.
    virtual void BeforeFlipChain() {}
    // What the case draws with, made on the flip chain before the hook.
    virtual void BuildOnFlipChain() = 0;
    // Released before the flip chain.
    virtual void ReleaseWhatWasBuilt() = 0;

    // The game's reaction to DDERR_SURFACELOST.
    void GameRestores(HRESULT primaryResult = DD_OK)
    {
        EXPECT_EQ(primary_->Restore(), primaryResult);
        EXPECT_EQ(zbuffer_->Restore(), DD_OK);
    }

    size_t Count(const char* event) const
    {
        size_t n = 0;
        for (const std::string& name : events_->names)
            n += name == event;
        return n;
    }

    // The id the next resource record gets: ids are never reused, so it
    // counts every record made before it.
    int32_t NextResourceId()
    {
        const int32_t id = device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
        device_->ReleaseResource(id);
        return id;
    }

    IDirectDrawSurface4* primary_ = nullptr;
    IDirectDrawSurface4* back_ = nullptr;
    IDirectDrawSurface4* zbuffer_ = nullptr;
    std::unique_ptr<DeviceLossHook> hook_;
};

class DeviceLossTest : public FlipChainLossTest {
protected:
    void BuildOnFlipChain() override
    {
        // A 2x2 sprite: one key texel, three coloured ones.
        DDSURFACEDESC2 d = testsupport::SurfaceDescription(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 2, 2);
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
    }

    void ReleaseWhatWasBuilt() override
    {
        if (sprite_) {
            sprite_->Release();
            sprite_ = nullptr;
        }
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

    IDirectDrawSurface4* sprite_ = nullptr;
    int32_t fontId_ = 0, spriteId_ = 0, managedId_ = 0, defaultId_ = 0, survivorId_ = 0, remadeId_ = 0;
    CountingFactory::Log survivorLog_, remadeLog_;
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
        int32_t nextId;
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
        c.nextId = NextResourceId();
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

// Lost while the game presented nothing (a game that stops drawing while it
// is in the background and restores its surfaces when it comes back): the
// first Restore announces the loss, resets and recovers; no present had to
// fail first.
TEST_F(DeviceLossTest, RestoreBeforeAnyFailedPresentResets)
{
    ASSERT_EQ(Frame(), DD_OK);
    hook_->Lose();
    ASSERT_EQ(primary_->Restore(), DD_OK);
    EXPECT_EQ(zbuffer_->Restore(), DD_OK);
    EXPECT_EQ(hook_->resets, 1);
    EXPECT_EQ(hook_->lastResetResult, D3D_OK);
    EXPECT_EQ(Count("ID3D9Context_DeviceLost"), 1u) << "the loss is announced before the reset";
    EXPECT_EQ(Count("ID3D9Context_DeviceReset"), 1u);
    EXPECT_FALSE(device_->IsDeviceLost());
    EXPECT_EQ(remadeLog_.creates, 2);
    EXPECT_EQ(survivorLog_.lost, 1);
    ASSERT_EQ(Frame(), DD_OK);
    ExpectFrameIsRight("after the reset");
}

// The overlay makes its device objects at its first frame and a reset makes
// them again at once, so the count is compared where both have them: after a
// frame. No reset keeps a reference the first frame did not have, and once
// the table is empty the shutdown lets go of the device altogether.
TEST_F(DeviceLossTest, ResetsKeepNoDeviceReferenceBeyondShutdown)
{
    ASSERT_EQ(Frame(), DD_OK);
    const ULONG afterFirstFrame = CountOf(real_);
    for (int cycle = 0; cycle < 3; ++cycle) {
        hook_->Lose();
        ASSERT_EQ(Frame(), DDERR_SURFACELOST) << "cycle " << cycle;
        GameRestores();
        ASSERT_EQ(hook_->lastResetResult, D3D_OK) << "cycle " << cycle;
        ASSERT_EQ(Frame(), DD_OK) << "cycle " << cycle;
        EXPECT_EQ(CountOf(real_), afterFirstFrame) << "references on the device after reset " << cycle + 1;
    }

    ReleaseEmulation();
    const int32_t next = NextResourceId();
    for (int32_t id = 1; id < next; ++id)
        device_->ReleaseResource(id);
    int records = 0;
    for (int32_t id = 1; id < next; ++id)
        records += Resource(id) != nullptr;
    ASSERT_EQ(records, 0) << "records still referenced after the emulation let go";

    real_->AddRef(); // ours, to see what the shutdown leaves
    events_.reset();
    bed_.Stop();
    EXPECT_EQ(real_->Release(), 0u) << "references the shutdown left on the device";
}

// The scene: one quad facing the camera, textured with an 8x8 texture whose
// bottom-right quarter is the colour key, lit by one directional light. Every
// state it needs is set once, as a game sets its states at start; only the
// clear, the draw and the blit onto the primary are repeated each frame.
constexpr DWORD kSceneBackground = 0xFF183050;
constexpr DWORD kTexelWhite = 0x00FFFFFF;
constexpr DWORD kTexelBlue = 0x0080C0FF;
constexpr int kTexels = 8;
// Quad corners at x, y = +-1 in the plane z = 0, camera 3 units in front of it.
constexpr float kCameraDistance = 3.0f;
constexpr float kFovY = 0.9f;
constexpr float kLight[3] = {0.8f, 0.8f, 0.8f};
constexpr float kDiffuse[3] = {1.0f, 0.5f, 0.25f};

DWORD SceneTexel(int x, int y)
{
    if (x >= kTexels / 2 && y >= kTexels / 2)
        return kKey;
    return x < kTexels / 2 ? kTexelWhite : kTexelBlue;
}

// A texel lit by the light alone (the material reflects no ambient light).
DWORD LitTexel(DWORD texel)
{
    DWORD out = 0;
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const float value = static_cast<float>((texel >> shift) & 0xFF) * kLight[c] * kDiffuse[c];
        out |= static_cast<DWORD>(std::lround(value)) << shift;
    }
    return out;
}

class SceneAcrossResetTest : public FlipChainLossTest {
protected:
    struct Vertex { // D3DFVF_VERTEX
        float x, y, z, nx, ny, nz, u, v;
    };
    static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

    void BeforeFlipChain() override
    {
        RegisterDirect3D6WithDirectDraw(); // as start-up does
        // Without the widescreen service the game runs at the desktop's size.
        device_->GetFrameBufferSize(&width_, &height_);
        ASSERT_TRUE(width_ > 0 && height_ > 0);
    }

    void BuildOnFlipChain() override
    {
        ASSERT_EQ(dd4_->QueryInterface(dx6::IID_IDirect3D3, reinterpret_cast<void**>(&d3d_)), S_OK);
        ASSERT_EQ(d3d_->CreateDevice(dx6::IID_IDirect3DHALDevice, back_, &device3_, nullptr), D3D_OK);
        ASSERT_EQ(device3_->SetRenderTarget(back_, 0), D3D_OK);
        ASSERT_EQ(d3d_->CreateViewport(&viewport_, nullptr), D3D_OK);
        ASSERT_EQ(device3_->AddViewport(viewport_), D3D_OK);
        dx6::D3DVIEWPORT2 vp = {};
        vp.dwSize = sizeof(vp);
        vp.dwWidth = static_cast<DWORD>(width_);
        vp.dwHeight = static_cast<DWORD>(height_);
        vp.dvClipX = -1.0f;
        vp.dvClipY = 1.0f;
        vp.dvClipWidth = 2.0f;
        vp.dvClipHeight = 2.0f;
        vp.dvMaxZ = 1.0f;
        ASSERT_EQ(viewport_->SetViewport2(&vp), D3D_OK);
        ASSERT_EQ(device3_->SetCurrentViewport(viewport_), D3D_OK);

        MakeTexture();
        ASSERT_TRUE(texture_);

        ASSERT_EQ(d3d_->CreateMaterial(&material_, nullptr), D3D_OK);
        dx6::D3DMATERIAL m = {};
        m.dwSize = sizeof(m);
        m.diffuse.r = kDiffuse[0];
        m.diffuse.g = kDiffuse[1];
        m.diffuse.b = kDiffuse[2];
        m.diffuse.a = 1.0f;
        ASSERT_EQ(material_->SetMaterial(&m), D3D_OK);
        ASSERT_EQ(material_->GetHandle(device3_, &materialHandle_), D3D_OK);

        ASSERT_EQ(d3d_->CreateLight(&light_, nullptr), D3D_OK);
        dx6::D3DLIGHT2 l = {};
        l.dwSize = sizeof(l);
        l.dltType = dx6::D3DLIGHT_DIRECTIONAL;
        l.dcvColor.r = kLight[0];
        l.dcvColor.g = kLight[1];
        l.dcvColor.b = kLight[2];
        l.dcvColor.a = 1.0f;
        l.dvDirection.z = 1.0f; // into the screen, onto the quad's face
        l.dwFlags = D3DLIGHT_ACTIVE | D3DLIGHT_NO_SPECULAR;
        ASSERT_EQ(light_->SetLight(reinterpret_cast<dx6::D3DLIGHT*>(&l)), D3D_OK);
        ASSERT_EQ(viewport_->AddLight(light_), D3D_OK);

        SetStatesOnce();
    }

    void ReleaseWhatWasBuilt() override
    {
        if (viewport_ && light_)
            viewport_->DeleteLight(light_);
        if (device3_ && viewport_)
            device3_->DeleteViewport(viewport_);
        for (IUnknown** p : {reinterpret_cast<IUnknown**>(&light_), reinterpret_cast<IUnknown**>(&material_),
                             reinterpret_cast<IUnknown**>(&texture_), reinterpret_cast<IUnknown**>(&textureSurface_),
                             reinterpret_cast<IUnknown**>(&viewport_), reinterpret_cast<IUnknown**>(&device3_),
                             reinterpret_cast<IUnknown**>(&d3d_)})
            if (*p) {
                (*p)->Release();
                *p = nullptr;
            }
    }

    // As the game makes a texture: a keyed system-memory surface filled
    // through Lock, loaded into a keyed video-memory texture surface.
    void MakeTexture()
    {
        DDSURFACEDESC2 d = testsupport::SurfaceDescription(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, kTexels, kTexels);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_RGB;
        d.ddpfPixelFormat.dwRGBBitCount = 32;
        d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        d.ddpfPixelFormat.dwGBitMask = 0xFF00;
        d.ddpfPixelFormat.dwBBitMask = 0xFF;
        IDirectDrawSurface4* source = nullptr;
        ASSERT_EQ(dd4_->CreateSurface(&d, &source, nullptr), DD_OK);
        DDSURFACEDESC2 locked = {};
        locked.dwSize = sizeof(locked);
        ASSERT_EQ(source->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
        for (int y = 0; y < kTexels; ++y)
            for (int x = 0; x < kTexels; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.lpSurface) + locked.lPitch * y)[x] =
                    SceneTexel(x, y);
        ASSERT_EQ(source->Unlock(nullptr), DD_OK);

        d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
        ASSERT_EQ(dd4_->CreateSurface(&d, &textureSurface_, nullptr), DD_OK);
        DDCOLORKEY key = {kKey, kKey};
        ASSERT_EQ(textureSurface_->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
        dx6::IDirect3DTexture2* from = nullptr;
        ASSERT_EQ(source->QueryInterface(dx6::IID_IDirect3DTexture2, reinterpret_cast<void**>(&from)), S_OK);
        ASSERT_EQ(textureSurface_->QueryInterface(dx6::IID_IDirect3DTexture2, reinterpret_cast<void**>(&texture_)),
                  S_OK);
        EXPECT_EQ(texture_->Load(from), D3D_OK);
        from->Release();
        source->Release();
    }

    void SetStatesOnce()
    {
        const float h = 1.0f / std::tan(kFovY / 2.0f);
        const float aspect = static_cast<float>(width_) / static_cast<float>(height_);
        dx6::D3DMATRIX world = {};
        world._11 = world._22 = world._33 = world._44 = 1.0f;
        dx6::D3DMATRIX view = world;
        view._43 = kCameraDistance;
        dx6::D3DMATRIX projection = {};
        projection._11 = h / aspect;
        projection._22 = h;
        projection._33 = 10.0f / (10.0f - 0.5f);
        projection._34 = 1.0f;
        projection._43 = -0.5f * 10.0f / (10.0f - 0.5f);
        EXPECT_EQ(device3_->SetTransform(dx6::D3DTRANSFORMSTATE_WORLD, &world), D3D_OK);
        EXPECT_EQ(device3_->SetTransform(dx6::D3DTRANSFORMSTATE_VIEW, &view), D3D_OK);
        EXPECT_EQ(device3_->SetTransform(dx6::D3DTRANSFORMSTATE_PROJECTION, &projection), D3D_OK);
        EXPECT_EQ(device3_->SetLightState(dx6::D3DLIGHTSTATE_AMBIENT, 0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(device3_->SetLightState(dx6::D3DLIGHTSTATE_MATERIAL, materialHandle_), D3D_OK);
        // The quad is wound counter-clockwise: the platform's default culling
        // would drop it.
        EXPECT_EQ(device3_->SetRenderState(dx6::D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
        EXPECT_EQ(device3_->SetRenderState(dx6::D3DRENDERSTATE_ZENABLE, D3DZB_TRUE), D3D_OK);
        EXPECT_EQ(device3_->SetRenderState(dx6::D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL), D3D_OK);
        EXPECT_EQ(device3_->SetRenderState(dx6::D3DRENDERSTATE_COLORKEYENABLE, TRUE), D3D_OK);
        EXPECT_EQ(device3_->SetTexture(0, texture_), D3D_OK);
        EXPECT_EQ(device3_->SetRenderState(dx6::D3DRENDERSTATE_TEXTUREMAPBLEND, dx6::D3DTBLEND_MODULATEALPHA), D3D_OK);
        EXPECT_EQ(device3_->SetTextureStageState(0, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_LINEAR), D3D_OK);
        EXPECT_EQ(device3_->SetTextureStageState(0, dx6::D3DTSS_MINFILTER, dx6::D3DTFN_LINEAR), D3D_OK);
    }

    HRESULT Frame()
    {
        static const Vertex quad[4] = {{-1, 1, 0, 0, 0, -1, 0, 0},
                                       {1, 1, 0, 0, 0, -1, 1, 0},
                                       {-1, -1, 0, 0, 0, -1, 0, 1},
                                       {1, -1, 0, 0, 0, -1, 1, 1}};
        static WORD indices[6] = {0, 2, 1, 1, 2, 3};
        dx6::D3DRECT all = {0, 0, width_, height_};
        HRESULT hr = viewport_->Clear2(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kSceneBackground, 1.0f, 0);
        if (SUCCEEDED(hr))
            hr = device3_->BeginScene();
        if (FAILED(hr))
            return hr;
        hr = device3_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLELIST, kFvf, const_cast<Vertex*>(quad), 4, indices, 6, 0);
        const HRESULT end = device3_->EndScene();
        if (FAILED(hr) || FAILED(end))
            return FAILED(hr) ? hr : end;
        return primary_->Blt(nullptr, back_, nullptr, DDBLT_WAIT, nullptr);
    }

    Picture FramePicture()
    {
        return ReadPicture(real_, static_cast<IDirect3DSurface9*>(Resource(device_->GetFrameBufferId())));
    }

    // Screen position of the centre of texel (tx, ty).
    POINT TexelCentre(int tx, int ty) const
    {
        const float h = 1.0f / std::tan(kFovY / 2.0f);
        const float aspect = static_cast<float>(width_) / static_cast<float>(height_);
        const float u = (static_cast<float>(tx) + 0.5f) / kTexels, v = (static_cast<float>(ty) + 0.5f) / kTexels;
        const float x = -1.0f + 2.0f * u, y = 1.0f - 2.0f * v;
        POINT p;
        p.x = static_cast<LONG>((1.0f + x * h / aspect / kCameraDistance) * static_cast<float>(width_) / 2);
        p.y = static_cast<LONG>((1.0f - y * h / kCameraDistance) * static_cast<float>(height_) / 2);
        return p;
    }

    // The picture shows the scene: lit texels of both colours, the
    // background through the keyed quarter and around the quad.
    void ExpectScene(const Picture& picture, const char* when)
    {
        struct Probe {
            const char* what;
            POINT at;
            DWORD expected;
        };
        const Probe probes[] = {
            {"lit white texel", TexelCentre(1, 1), LitTexel(kTexelWhite)},
            {"lit blue texel", TexelCentre(6, 1), LitTexel(kTexelBlue)},
            {"keyed texel", TexelCentre(6, 6), kSceneBackground},
            {"outside the quad", {20, 20}, kSceneBackground},
        };
        for (const Probe& p : probes)
            EXPECT_TRUE(testsupport::ColourNear(picture.At(p.at.x, p.at.y), p.expected, 3))
                << when << ": " << p.what << " at (" << p.at.x << ", " << p.at.y << ")";
    }

    // The reference picture: the frame after the first, when drawing has
    // settled on the frame buffer.
    Picture Reference()
    {
        EXPECT_EQ(Frame(), DD_OK);
        EXPECT_EQ(Frame(), DD_OK);
        Picture picture = FramePicture();
        ExpectScene(picture, "before the loss");
        return picture;
    }

    IDirectDrawSurface4* textureSurface_ = nullptr;
    dx6::IDirect3D3* d3d_ = nullptr;
    dx6::IDirect3DDevice3* device3_ = nullptr;
    dx6::IDirect3DViewport3* viewport_ = nullptr;
    dx6::IDirect3DTexture2* texture_ = nullptr;
    dx6::IDirect3DMaterial3* material_ = nullptr;
    dx6::IDirect3DLight* light_ = nullptr;
    dx6::D3DMATERIALHANDLE materialHandle_ = 0;
    int32_t width_ = 0, height_ = 0;
};

TEST_F(SceneAcrossResetTest, ResetGivesTheSamePicture)
{
    const Picture before = Reference();
    hook_->Lose();
    EXPECT_EQ(Frame(), DDERR_SURFACELOST);
    GameRestores();
    ASSERT_EQ(hook_->resets, 1);
    ASSERT_EQ(hook_->lastResetResult, D3D_OK);
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(Frame(), DD_OK) << "frame " << frame << " after the reset";
        const Picture after = FramePicture();
        ExpectScene(after, "after the reset");
        EXPECT_TRUE(SamePicture(after, before, 1)) << "frame " << frame << " after the reset";
    }
}

// The platform refuses to reset while a default-pool object made outside the
// resource table lives (one a plug-in made straight on the device, say): the
// game's Restore fails as often as it tries while its frames go on, and the
// first Restore after that recovers, the frame looks as before, and nothing
// leaked.
TEST_F(SceneAcrossResetTest, RefusedResetIsRetriedUntilItSucceeds)
{
    const Picture before = Reference();
    auto refusedCycle = [&](int attempts, const char* which) {
        const int resets = hook_->resets;
        const size_t resetEvents = Count("ID3D9Context_DeviceReset");
        hook_->Lose();
        hook_->refusedResets = attempts;
        EXPECT_EQ(Frame(), DDERR_SURFACELOST) << which;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            GameRestores(E_FAIL);
            EXPECT_EQ(hook_->lastResetResult, D3DERR_INVALIDCALL) << which << ", attempt " << attempt;
            EXPECT_TRUE(device_->IsDeviceLost()) << which;
            EXPECT_EQ(primary_->IsLost(), DDERR_SURFACELOST) << which;
            EXPECT_EQ(Frame(), DDERR_SURFACELOST) << which << ", attempt " << attempt;
        }
        EXPECT_EQ(hook_->resets - resets, attempts) << which;
        EXPECT_EQ(Count("ID3D9Context_DeviceReset"), resetEvents) << which;
        EXPECT_EQ(hook_->drawsAfterRefusal, 0) << which << ": drawing reached the refused device";
        GameRestores();
        EXPECT_EQ(hook_->resets - resets, attempts + 1) << which;
        EXPECT_EQ(hook_->lastResetResult, D3D_OK) << which;
        EXPECT_FALSE(device_->IsDeviceLost()) << which;
        EXPECT_EQ(Count("ID3D9Context_DeviceReset"), resetEvents + 1) << which;
        ASSERT_EQ(Frame(), DD_OK) << which;
        const Picture after = FramePicture();
        ExpectScene(after, which);
        EXPECT_TRUE(SamePicture(after, before, 1)) << which;
    };

    struct Counts {
        ULONG device, texture, textureSurface, primary, back, zbuffer;
        int32_t nextId;
        size_t wrappers;
    };
    auto take = [&]() {
        Counts c;
        c.device = testsupport::CountOf(real_);
        c.texture = testsupport::CountOf(texture_);
        c.textureSurface = testsupport::CountOf(textureSurface_);
        c.primary = testsupport::CountOf(primary_);
        c.back = testsupport::CountOf(back_);
        c.zbuffer = testsupport::CountOf(zbuffer_);
        c.nextId = NextResourceId();
        c.wrappers = GlobalWrapperTable::Instance().Size();
        return c;
    };
    // Warm-up: first-time allocations inside the platform are not leaks.
    refusedCycle(1, "first refused cycle");
    const Counts start = take();
    refusedCycle(3, "second refused cycle");
    const Counts end = take();
    EXPECT_EQ(end.device, start.device) << "references on the device";
    EXPECT_EQ(end.texture, start.texture);
    EXPECT_EQ(end.textureSurface, start.textureSurface);
    EXPECT_EQ(end.primary, start.primary);
    EXPECT_EQ(end.back, start.back);
    EXPECT_EQ(end.zbuffer, start.zbuffer);
    EXPECT_NE(start.nextId, 0);
    EXPECT_EQ(end.nextId, start.nextId + 1) << "resource records made during the cycle";
    EXPECT_EQ(end.wrappers, start.wrappers);
}

// The platform itself refuses to reset while a default-pool object made
// outside the resource table lives, and a device it refused faults when drawn
// on. The game goes on with its frames, 3D and 2D, over many refused attempts:
// none of it reaches the device; once the object is gone the next Restore
// recovers and the frame is as before.
TEST_F(SceneAcrossResetTest, PlatformRefusalKeepsDrawingOffTheDevice)
{
    DDSURFACEDESC2 d = testsupport::SurfaceDescription(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 4, 4);
    IDirectDrawSurface4* sprite = nullptr;
    ASSERT_EQ(dd4_->CreateSurface(&d, &sprite, nullptr), DD_OK);
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = kSpriteColour;
    ASSERT_EQ(sprite->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    // What the game draws in 2D over its scene: a fill and a sprite blit.
    auto drawIn2D = [&]() {
        RECT fill = {8, 8, 24, 24};
        EXPECT_EQ(back_->Blt(&fill, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
        RECT r = {0, 0, 4, 4};
        EXPECT_EQ(back_->BltFast(30, 8, sprite, &r, DDBLTFAST_WAIT), DD_OK);
    };

    const Picture before = Reference();
    IDirect3DSurface9* outside = nullptr;
    ASSERT_EQ(real_->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &outside, nullptr),
              D3D_OK);
    hook_->Lose();
    EXPECT_EQ(Frame(), DDERR_SURFACELOST);
    constexpr int kRefusedFrames = 60;
    for (int frame = 0; frame < kRefusedFrames; ++frame) {
        GameRestores(E_FAIL);
        ASSERT_EQ(hook_->lastResetResult, D3DERR_INVALIDCALL) << "the platform refuses, frame " << frame;
        EXPECT_TRUE(device_->IsDeviceLost());
        drawIn2D();
        EXPECT_EQ(Frame(), DDERR_SURFACELOST) << "frame " << frame;
    }
    EXPECT_EQ(hook_->drawsAfterRefusal, 0) << "drawing reached the refused device";
    EXPECT_EQ(Count("ID3D9Context_DeviceReset"), 0u);

    outside->Release();
    GameRestores();
    ASSERT_EQ(hook_->lastResetResult, D3D_OK);
    EXPECT_FALSE(device_->IsDeviceLost());
    EXPECT_EQ(Count("ID3D9Context_DeviceReset"), 1u);
    ASSERT_EQ(Frame(), DD_OK);
    const Picture after = FramePicture();
    ExpectScene(after, "after the refused resets");
    EXPECT_TRUE(SamePicture(after, before, 1));
    sprite->Release();
}

// A present fails once, yet the device says it is fine: the game's Restore
// needs no reset, and whoever let go of device objects on the loss is told to
// make them again.
TEST_F(SceneAcrossResetTest, PresentFailingOnceOnAWorkingDevice)
{
    const Picture before = Reference();
    IUnknown* frameBuffer = Resource(device_->GetFrameBufferId());
    hook_->failingPresents = 1;
    EXPECT_EQ(Frame(), DDERR_SURFACELOST);
    EXPECT_EQ(primary_->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(Count("ID3D9Context_DeviceLost"), 1u);

    GameRestores();
    EXPECT_EQ(hook_->resets, 0) << "a working device is not reset";
    EXPECT_FALSE(device_->IsDeviceLost());
    EXPECT_EQ(primary_->IsLost(), DD_OK);
    EXPECT_EQ(Resource(device_->GetFrameBufferId()), frameBuffer) << "nothing was made again";
    EXPECT_EQ(Count("ID3D9Context_DeviceReset"), Count("ID3D9Context_DeviceLost"))
        << "every loss announced is followed by the announcement that the device is back";
    EXPECT_NE(ImGui::GetIO().Fonts->TexID, nullptr) << "the overlay's device objects are made again";

    ASSERT_EQ(Frame(), DD_OK);
    const Picture after = FramePicture();
    ExpectScene(after, "after the failed present");
    EXPECT_TRUE(SamePicture(after, before, 1));
}

} // namespace
