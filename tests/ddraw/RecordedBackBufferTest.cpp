// A back buffer filled whole with a colour records its drawing instead of
// drawing it; whatever needs its pixels first gets them drawn, and the plain
// whole copy onto the primary draws the record onto the frame buffer instead
// of copying. Every sequence below runs twice, recording on and off, each on
// a DirectDraw object of its own: the frame buffer, the back buffer's texture
// and the other targets must come out the same pixel for pixel. Where the
// copy is skipped, the back buffer's texture must not have been drawn at all.
#include "d3d/Direct3D6.h"
#include "d3d/Direct3DFamily.h"
#include "ddraw/CreateEmulatedDirectDraw.h"
#include "ddraw/Surface9Backings.h"
#include "ddraw/m_IDirectDrawSurface4.h"
#include "tests/ddraw/DirectDrawBedTest.h"
#include "tests/support/DeviceLossHook.h"
#include "tests/support/SurfaceDescriptions.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using testsupport::DeviceLossHook;
using testsupport::Picture;
using testsupport::ReadPicture;
using testsupport::SamePicture;

constexpr DWORD kKey = 0x00FF00FF;
constexpr DWORD kBackground = 0x00203858;
constexpr DWORD kOtherBackground = 0x00586020;
constexpr DWORD kBar = 0x00C03030;
constexpr DWORD kSpriteColour = 0x00E0A010;
constexpr DWORD kSecondSpriteColour = 0x0010A0E0;
constexpr DWORD kOffscreenColour = 0x00406080;
// What the back buffer's texture holds before a sequence, written past its
// backing: it still shows wherever the sequence never drew the texture.
constexpr DWORD kUntouched = 0x00FF8000;
constexpr DWORD kFrameBefore = 0x00102030; // the frame buffer before a sequence
constexpr DWORD kDrawn = 0xFF30A050;       // what the Direct3D 6 device draws
constexpr DWORD kRefill = 0x0080F040;
constexpr int kSpriteX = 100, kSpriteY = 60, kBelow = 100;

enum class Step {
    FillWhole,        // the background, as every 2D frame begins
    FillWholeOther,   // a second whole fill in the same frame
    FillBar,          // a partial fill of a colour
    FillZeroPart,     // a partial fill of 0
    Sprites,          // colour-keyed sprites, BltFast
    RefillSprites,    // the sprite sheet filled with one colour
    SpritesBelow,     // the sprites again, further down
    Scaled,           // a picture stretched three times its size, Blt
    DestinationKeyed, // a sprite drawn only over the background
    SpriteFromTarget, // a sprite from a render-target surface
    Present,          // the whole back buffer onto the primary
    PresentFails,     // the same, its present failing once; the game restores
    PresentLost,      // the same on a lost device; the game restores, resetting it
    PartialPresent,   // a part of the back buffer onto the primary
    GetDC,            // the back buffer's device context, drawn on with GDI
    CopyToOffscreen,  // the whole back buffer onto an off-screen render target
    Direct3DDevice,   // a Direct3D 6 device made, the back buffer its target
    Direct3DDraw,     // the device draws a quad
    Reset,            // a device loss and the game's restore
    LetGoOfChain,     // the flip chain released, its texture still held elsewhere
};

// What the back buffer's own texture must show at the end.
enum class Texture {
    SameBothWays,
    Untouched, // recording on: never drawn; off: drawn as always
    Either,    // made anew by a reset: not compared
};

class RecordedBackBufferTest : public testsupport::DirectDrawBedTest {
protected:
    struct Result {
        Picture frame;
        Picture texture;
        Picture offscreen;
    };

    void SetUp() override
    {
        DirectDrawBedTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterDirect3D6WithDirectDraw();
        device_->GetFrameBufferSize(&width_, &height_);
        ASSERT_TRUE(width_ > 200 && height_ > 200);
    }

    // One run of `steps` on a family of its own, everything let go after.
    Result Run(const std::vector<Step>& steps, bool record)
    {
        Result result;
        ComPtr<IDirectDraw> dd;
        EXPECT_EQ(CreateEmulatedDirectDraw(dd.Receive()), DD_OK);
        if (!dd || FAILED(dd->QueryInterface(IID_IDirectDraw4, ddraw_.ReceiveVoid())))
            return result;
        built_ = false;
        Build();
        if (built_) {
            backing_->SetRecordDrawing(record);
            for (Step step : steps)
                Do(step);
            result.frame = ReadPicture(real_, PeekSurface(device_->GetFrameBufferId(), false));
            result.texture = ReadPicture(real_, held_ ? held_.Get() : PeekSurface(backing_->ResourceId(), true));
            result.offscreen = ReadPicture(real_, PeekSurface(OffscreenBacking()->ResourceId(), true));
        }
        LetGo();
        return result;
    }

    // The surface of a resource without anything pending being drawn.
    IDirect3DSurface9* PeekSurface(int32_t id, bool texture)
    {
        IUnknown* object = device_->PeekResource(id);
        if (!object || !texture)
            return static_cast<IDirect3DSurface9*>(object);
        level_ = nullptr;
        static_cast<IDirect3DTexture9*>(object)->GetSurfaceLevel(0, level_.Receive());
        return level_.Get();
    }

    HardwareSurface9Wrapper* OffscreenBacking() const
    {
        return dynamic_cast<HardwareSurface9Wrapper*>(static_cast<m_IDirectDrawSurface4*>(offscreen_.Get())->Backing());
    }

    void Build()
    {
        DDSURFACEDESC2 d = testsupport::FlipChainDescription(1);
        ASSERT_EQ(ddraw_->CreateSurface(&d, primary_.Receive(), nullptr), DD_OK);
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_BACKBUFFER;
        ASSERT_EQ(primary_->GetAttachedSurface(&caps, back_.Receive()), DD_OK);
        backing_ = dynamic_cast<HardwareSurface9Wrapper*>(static_cast<m_IDirectDrawSurface4*>(back_.Get())->Backing());
        ASSERT_NE(backing_, nullptr);

        // Sprites: two 4x4 kinds side by side, the top left texel of each the key.
        d = testsupport::SurfaceDescription(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 4);
        ASSERT_EQ(ddraw_->CreateSurface(&d, sprites_.Receive(), nullptr), DD_OK);
        ASSERT_TRUE(WritePixels(sprites_.Get(), 8, 4, [](int x, int y) {
            if ((x == 0 || x == 4) && y == 0)
                return kKey;
            return x < 4 ? kSpriteColour : kSecondSpriteColour;
        }));
        DDCOLORKEY key = {kKey, kKey};
        ASSERT_EQ(sprites_->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
        // A picture whose neighbouring texels differ, so that filtering shows.
        d = testsupport::SurfaceDescription(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 8, 8);
        ASSERT_EQ(ddraw_->CreateSurface(&d, picture_.Receive(), nullptr), DD_OK);
        ASSERT_TRUE(WritePixels(picture_.Get(), 8, 8, [](int x, int y) {
            return static_cast<DWORD>(((x * 32) << 16) | ((y * 32) << 8) | ((x + y) * 16));
        }));
        // An off-screen render target, filled once.
        d = testsupport::SurfaceDescription(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 64, 48);
        ASSERT_EQ(ddraw_->CreateSurface(&d, offscreen_.Receive(), nullptr), DD_OK);
        ASSERT_NE(OffscreenBacking(), nullptr);
        Fill(offscreen_.Get(), nullptr, kOffscreenColour);

        IDirect3DSurface9* frame = PeekSurface(device_->GetFrameBufferId(), false);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(real_->ColorFill(frame, nullptr, kFrameBefore), D3D_OK);
        IDirect3DSurface9* texture = PeekSurface(backing_->ResourceId(), true);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(real_->ColorFill(texture, nullptr, kUntouched), D3D_OK);
        level_ = nullptr; // a default-pool object held would make a reset fail
        built_ = true;
    }

    void LetGo()
    {
        hook_.reset();
        held_ = nullptr;
        level_ = nullptr;
        device3_ = nullptr;
        d3d_ = nullptr;
        offscreen_ = nullptr;
        picture_ = nullptr;
        sprites_ = nullptr;
        backing_ = nullptr;
        back_ = nullptr;
        primary_ = nullptr;
        ddraw_ = nullptr;
    }

    template <class F>
    static bool WritePixels(IDirectDrawSurface4* surface, int width, int height, F pixel)
    {
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        if (FAILED(surface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr)))
            return false;
        for (int y = 0; y < height; ++y) {
            DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(d.lpSurface) + d.lPitch * y);
            for (int x = 0; x < width; ++x)
                row[x] = pixel(x, y);
        }
        return SUCCEEDED(surface->Unlock(nullptr));
    }

    static void Fill(IDirectDrawSurface4* surface, RECT* rect, DWORD colour)
    {
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = colour;
        EXPECT_EQ(surface->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    }

    void Do(Step step)
    {
        switch (step) {
        case Step::FillWhole: Fill(back_.Get(), nullptr, kBackground); break;
        case Step::FillWholeOther: Fill(back_.Get(), nullptr, kOtherBackground); break;
        case Step::FillBar: {
            RECT bar = {16, height_ - 48, width_ - 16, height_ - 16};
            Fill(back_.Get(), &bar, kBar);
            break;
        }
        case Step::FillZeroPart: {
            RECT part = {kSpriteX + 2, kSpriteY, kSpriteX + 40, kSpriteY + 20};
            Fill(back_.Get(), &part, 0);
            break;
        }
        case Step::Sprites:
            for (int i = 0; i < 12; ++i) {
                RECT r = {(i % 2) * 4, 0, (i % 2) * 4 + 4, 4};
                EXPECT_EQ(back_->BltFast(static_cast<DWORD>(kSpriteX + i * 3), static_cast<DWORD>(kSpriteY + i),
                                         sprites_.Get(), &r, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT),
                          DD_OK);
            }
            break;
        case Step::RefillSprites: Fill(sprites_.Get(), nullptr, kRefill); break;
        case Step::SpritesBelow: {
            RECT r = {0, 0, 4, 4};
            EXPECT_EQ(back_->BltFast(kSpriteX, kSpriteY + kBelow, sprites_.Get(), &r, DDBLTFAST_WAIT), DD_OK);
            break;
        }
        case Step::Scaled: {
            RECT to = {kSpriteX - 40, kSpriteY + 30, kSpriteX - 16, kSpriteY + 54};
            EXPECT_EQ(back_->Blt(&to, picture_.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
            break;
        }
        case Step::DestinationKeyed: {
            DDBLTFX fx = {};
            fx.dwSize = sizeof(fx);
            fx.ddckDestColorkey.dwColorSpaceLowValue = kBackground;
            fx.ddckDestColorkey.dwColorSpaceHighValue = kBackground;
            RECT from = {4, 0, 8, 4};
            RECT to = {kSpriteX + 4, kSpriteY - 1, kSpriteX + 12, kSpriteY + 7};
            EXPECT_EQ(back_->Blt(&to, sprites_.Get(), &from, DDBLT_KEYDESTOVERRIDE | DDBLT_WAIT, &fx), DD_OK);
            break;
        }
        case Step::SpriteFromTarget: {
            RECT r = {0, 0, 16, 16};
            EXPECT_EQ(back_->BltFast(kSpriteX, kSpriteY + 60, offscreen_.Get(), &r, DDBLTFAST_WAIT), DD_OK);
            break;
        }
        case Step::Present: EXPECT_EQ(primary_->Blt(nullptr, back_.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK); break;
        case Step::PresentFails:
            if (!hook_)
                hook_.reset(new DeviceLossHook(real_));
            hook_->failingPresents = 1;
            EXPECT_EQ(primary_->Blt(nullptr, back_.Get(), nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
            EXPECT_EQ(primary_->Restore(), DD_OK);
            break;
        case Step::PresentLost:
            if (!hook_)
                hook_.reset(new DeviceLossHook(real_));
            hook_->Lose();
            EXPECT_EQ(primary_->Blt(nullptr, back_.Get(), nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
            EXPECT_EQ(primary_->Restore(), DD_OK);
            EXPECT_EQ(hook_->lastResetResult, D3D_OK) << "nothing of the device was held across the reset";
            Fill(offscreen_.Get(), nullptr, kOffscreenColour); // made anew by the reset
            break;
        case Step::PartialPresent: {
            RECT part = {kSpriteX - 50, kSpriteY - 10, kSpriteX + 60, kSpriteY + 40};
            EXPECT_EQ(primary_->Blt(&part, back_.Get(), &part, DDBLT_WAIT, nullptr), DD_OK);
            break;
        }
        case Step::GetDC: {
            HDC dc = nullptr;
            ASSERT_EQ(back_->GetDC(&dc), DD_OK);
            RECT r = {kSpriteX + 30, kSpriteY + 30, kSpriteX + 50, kSpriteY + 40};
            FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            EXPECT_EQ(back_->ReleaseDC(dc), DD_OK);
            break;
        }
        case Step::CopyToOffscreen: {
            RECT all = {0, 0, width_, height_};
            RECT to = {0, 0, 64, 48};
            EXPECT_EQ(offscreen_->Blt(&to, back_.Get(), &all, DDBLT_WAIT, nullptr), DD_OK);
            break;
        }
        case Step::Direct3DDevice:
            ASSERT_EQ(ddraw_->QueryInterface(dx6::IID_IDirect3D3, d3d_.ReceiveVoid()), S_OK);
            ASSERT_EQ(d3d_->CreateDevice(dx6::IID_IDirect3DHALDevice, back_.Get(), device3_.Receive(), nullptr),
                      D3D_OK);
            ASSERT_EQ(device3_->SetRenderTarget(back_.Get(), 0), D3D_OK);
            break;
        case Step::Direct3DDraw: DrawQuad(); break;
        case Step::LetGoOfChain:
            held_ = ComPtr<IDirect3DSurface9>(PeekSurface(backing_->ResourceId(), true));
            backing_ = nullptr;
            back_ = nullptr;
            primary_ = nullptr;
            break;
        case Step::Reset:
            if (!hook_)
                hook_.reset(new DeviceLossHook(real_));
            hook_->Lose();
            EXPECT_EQ(primary_->Restore(), DD_OK);
            EXPECT_EQ(hook_->lastResetResult, D3D_OK) << "nothing of the device was held across the reset";
            EXPECT_FALSE(device_->IsDeviceLost());
            Fill(offscreen_.Get(), nullptr, kOffscreenColour); // made anew by the reset
            break;
        }
    }

    void DrawQuad()
    {
        ASSERT_NE(device3_.Get(), nullptr);
        struct Vertex {
            float x, y, z, rhw;
            DWORD diffuse;
        };
        const float x0 = kSpriteX + 50.0f, y0 = kSpriteY + 40.0f, x1 = x0 + 16.0f, y1 = y0 + 8.0f;
        Vertex q[6] = {{x0, y0, 0.5f, 1.0f, kDrawn}, {x1, y0, 0.5f, 1.0f, kDrawn}, {x0, y1, 0.5f, 1.0f, kDrawn},
                       {x1, y0, 0.5f, 1.0f, kDrawn}, {x1, y1, 0.5f, 1.0f, kDrawn}, {x0, y1, 0.5f, 1.0f, kDrawn}};
        // Untextured, unlit: a drawn pixel is the vertex colour.
        real_->SetRenderState(D3DRS_ZENABLE, FALSE);
        real_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        real_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        real_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        real_->SetRenderState(D3DRS_FOGENABLE, FALSE);
        real_->SetTexture(0, nullptr);
        real_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        real_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        ASSERT_EQ(device3_->BeginScene(), D3D_OK);
        ASSERT_EQ(device3_->DrawPrimitive(dx6::D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, q, 6, 0), D3D_OK);
        ASSERT_EQ(device3_->EndScene(), D3D_OK);
    }

    int32_t width_ = 0, height_ = 0;
    bool built_ = false;
    ComPtr<IDirectDraw4> ddraw_;
    ComPtr<IDirectDrawSurface4> primary_, back_, sprites_, picture_, offscreen_;
    HardwareSurface9Wrapper* backing_ = nullptr;
    ComPtr<dx6::IDirect3D3> d3d_;
    ComPtr<dx6::IDirect3DDevice3> device3_;
    ComPtr<IDirect3DSurface9> level_;
    ComPtr<IDirect3DSurface9> held_; // the back buffer's texture after the chain went
    std::unique_ptr<DeviceLossHook> hook_;
};

TEST_F(RecordedBackBufferTest, PicturesAreTheSameWithAndWithoutTheRecord)
{
    using S = Step;
    const std::vector<Step> frame = {S::FillWhole, S::Scaled, S::FillBar, S::Sprites, S::Present};
    struct Case {
        const char* label;
        std::vector<Step> steps;
        Texture texture;
        // The frame buffer's last frame: its background (0: not checked) and
        // whether the sprites show on it.
        DWORD background;
        bool sprites;
        DWORD below = 0; // the colour of the sprite further down, 0: not checked
    };
    const Case cases[] = {
        {"the usual frame", frame, Texture::Untouched, kBackground, true},
        {"three usual frames",
         {S::FillWhole, S::Sprites, S::Present, S::FillWhole, S::Scaled, S::Present, S::FillWhole, S::Scaled,
          S::FillBar, S::Sprites, S::Present},
         Texture::Untouched,
         kBackground,
         true},
        {"a second whole fill in the frame",
         {S::FillWhole, S::Sprites, S::FillWholeOther, S::Scaled, S::Present},
         Texture::Untouched,
         kOtherBackground,
         false},
        {"a sprite from a render target",
         {S::FillWhole, S::SpriteFromTarget, S::Sprites, S::Present},
         Texture::Untouched,
         kBackground,
         true},
        {"the sprite sheet filled between its sprites",
         {S::FillWhole, S::Sprites, S::RefillSprites, S::SpritesBelow, S::Present},
         Texture::SameBothWays,
         kBackground,
         true,
         kRefill},
        {"a partial fill of 0",
         {S::FillWhole, S::Sprites, S::FillZeroPart, S::Scaled, S::Present},
         Texture::SameBothWays,
         kBackground,
         false},
        {"the flip chain let go of in the middle",
         {S::FillWhole, S::Sprites, S::Scaled, S::LetGoOfChain},
         Texture::SameBothWays,
         0,
         false},
        {"GetDC after drawing", {S::FillWhole, S::Sprites, S::Scaled, S::GetDC}, Texture::SameBothWays, 0, false},
        {"GetDC, then the frame's end",
         {S::FillWhole, S::Sprites, S::GetDC, S::FillBar, S::Present},
         Texture::SameBothWays,
         kBackground,
         true},
        {"the back buffer onto an off-screen surface",
         {S::FillWhole, S::Sprites, S::Scaled, S::CopyToOffscreen, S::FillBar, S::Present},
         Texture::SameBothWays,
         kBackground,
         true},
        {"a part of the back buffer onto the primary",
         {S::FillWhole, S::Scaled, S::Sprites, S::PartialPresent},
         Texture::SameBothWays,
         0,
         false},
        {"a destination-keyed sprite",
         {S::FillWhole, S::Sprites, S::DestinationKeyed, S::Scaled, S::Present},
         Texture::SameBothWays,
         kBackground,
         true},
        {"a Direct3D 6 device made in the middle",
         {S::FillWhole, S::Sprites, S::Direct3DDevice, S::Direct3DDraw, S::Scaled, S::FillBar, S::Present},
         Texture::SameBothWays,
         kBackground,
         true},
        {"a Direct3D 6 device drawing in a frame",
         {S::Direct3DDevice, S::FillWhole, S::Direct3DDraw, S::Sprites, S::Present},
         Texture::SameBothWays,
         kBackground,
         true},
        {"a reset in the middle, then a frame",
         {S::FillWhole, S::SpriteFromTarget, S::Sprites, S::Reset, S::FillWhole, S::Sprites, S::Present},
         Texture::Either,
         kBackground,
         true},
        {"a failed present, then a frame that draws in part",
         {S::FillWhole, S::Scaled, S::Sprites, S::PresentFails, S::FillBar, S::Present},
         Texture::SameBothWays,
         kBackground,
         true},
        {"a present on a lost device, then a frame",
         {S::FillWhole, S::SpriteFromTarget, S::Sprites, S::PresentLost, S::FillWhole, S::Sprites, S::Present},
         Texture::Either,
         kBackground,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Result on = Run(c.steps, true);
        const Result off = Run(c.steps, false);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(SamePicture(on.frame, off.frame)) << "the frame buffer";
        EXPECT_TRUE(SamePicture(on.offscreen, off.offscreen)) << "the off-screen surface";
        if (c.texture == Texture::SameBothWays) {
            EXPECT_TRUE(SamePicture(on.texture, off.texture)) << "the back buffer's texture";
        } else if (c.texture == Texture::Untouched) {
            EXPECT_EQ(on.texture.At(0, 0) & 0xFFFFFF, kUntouched) << "the copy was skipped";
            EXPECT_EQ(on.texture.At(width_ - 1, height_ - 1) & 0xFFFFFF, kUntouched);
            EXPECT_EQ(off.texture.At(width_ - 2, 2) & 0xFFFFFF, c.background) << "without the record, drawn";
        }
        // What the last frame must show, so that both ways cannot agree on
        // a picture that is wrong.
        if (c.background) {
            EXPECT_EQ(on.frame.At(width_ - 2, 2) & 0xFFFFFF, c.background);
            EXPECT_EQ(on.frame.At(2, height_ - 2) & 0xFFFFFF, c.background);
        }
        if (c.below) {
            EXPECT_EQ(on.frame.At(kSpriteX, kSpriteY + kBelow) & 0xFFFFFF, c.below) << "the sprite below";
            EXPECT_EQ(off.frame.At(kSpriteX + 3, kSpriteY + kBelow + 3) & 0xFFFFFF, c.below) << "the sprite below";
        }
        if (c.sprites) {
            EXPECT_EQ(on.frame.At(kSpriteX, kSpriteY) & 0xFFFFFF, kBackground) << "a key texel";
            EXPECT_EQ(on.frame.At(kSpriteX + 1, kSpriteY) & 0xFFFFFF, kSpriteColour);
            EXPECT_EQ(on.frame.At(kSpriteX + 3 * 11 + 1, kSpriteY + 11 + 1) & 0xFFFFFF, kSecondSpriteColour);
        }
    }
}

} // namespace
