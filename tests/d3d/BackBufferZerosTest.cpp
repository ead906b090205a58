// The back buffer cleared after each frame holds only zeros, which add
// nothing to the primary: whatever drawing reaches it before the next blit
// onto the primary (Direct3D 6 clears and draws while it is the render
// target, 2D blits, fills) must still land there, and what lands on the
// frame buffer directly must stay.
#include "tests/d3d/D3D6Family.h"

#include "ddraw/m_IDirectDrawSurface4.h"
#include "tests/support/SurfaceDescriptions.h"

#include <cstring>
#include <vector>

using namespace d3dbed;

namespace {

struct TlVertex {
    float x, y, z, rhw;
    DWORD diffuse;
};
constexpr DWORD kTlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

constexpr DWORD kOld = 0x00000080;     // the frame buffer before the frame
constexpr DWORD kLater = 0x00400000;   // the frame buffer before the frame after
constexpr DWORD kColour = 0xFF30A050;  // what the frame draws, opaque
constexpr RECT kArea = {8, 4, 24, 12};   // where it draws
constexpr RECT kElsewhere = {40, 20, 56, 28}; // where the frame after draws

class BackBufferZeros : public Family {
protected:
    void SetUp() override
    {
        Family::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(S_OK, ddraw_->QueryInterface(IID_IDirectDraw4, ddraw4_.ReceiveVoid()));
        DDSURFACEDESC2 d = testsupport::FlipChainDescription(1);
        ASSERT_EQ(DD_OK, ddraw4_->CreateSurface(&d, primary_.Receive(), nullptr));
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_BACKBUFFER;
        ASSERT_EQ(DD_OK, primary_->GetAttachedSurface(&caps, back_.Receive()));
        ComPtr<IUnknown> frame;
        PluginSDK::ID3D9Context* context = BedDeviceContext();
        ASSERT_NE(nullptr, context);
        context->GetResource(context->GetFrameBufferId(), frame.Receive(), nullptr, 0);
        ASSERT_EQ(S_OK, frame->QueryInterface(IID_IDirect3DSurface9, frame_.ReceiveVoid()));
        device9_->GetRenderTarget(0, savedTarget_.Receive());
    }
    void TearDown() override
    {
        if (device9_ && savedTarget_)
            device9_->SetRenderTarget(0, savedTarget_.Get());
        savedTarget_.Reset();
        frame_.Reset();
        back_.Reset();
        primary_.Reset();
        ddraw4_.Reset();
        Family::TearDown();
    }
    void FillFrameBuffer(DWORD colour) { ASSERT_EQ(D3D_OK, device9_->ColorFill(frame_.Get(), nullptr, colour)); }
    DWORD FrameBufferPixel(int x, int y) { return testsupport::ReadPixel(device9_, frame_.Get(), x, y) & 0xFFFFFF; }
    // The frame's end as the game makes it: the back buffer onto the primary.
    void EndFrame() { ASSERT_EQ(DD_OK, primary_->Blt(nullptr, back_.Get(), nullptr, DDBLT_WAIT, nullptr)); }
    void DrawQuad(const RECT& area = kArea)
    {
        const float x0 = static_cast<float>(area.left), y0 = static_cast<float>(area.top);
        const float x1 = static_cast<float>(area.right), y1 = static_cast<float>(area.bottom);
        TlVertex q[6] = {{x0, y0, 0.5f, 1.0f, kColour}, {x1, y0, 0.5f, 1.0f, kColour},
                         {x0, y1, 0.5f, 1.0f, kColour}, {x1, y0, 0.5f, 1.0f, kColour},
                         {x1, y1, 0.5f, 1.0f, kColour}, {x0, y1, 0.5f, 1.0f, kColour}};
        SetPlainColourStates(device9_);
        ASSERT_EQ(D3D_OK, device_->BeginScene());
        ASSERT_EQ(D3D_OK, device_->DrawPrimitive(dx6::D3DPT_TRIANGLELIST, kTlFvf, q, 6, 0));
        ASSERT_EQ(D3D_OK, device_->EndScene());
    }
    void ClearArea()
    {
        ComPtr<dx6::IDirect3DViewport3> viewport = ComPtr<dx6::IDirect3DViewport3>::Adopt(NewViewport());
        ASSERT_NE(nullptr, viewport.Get());
        dx6::D3DRECT r = {kArea.left, kArea.top, kArea.right, kArea.bottom};
        ASSERT_EQ(D3D_OK, viewport->Clear2(1, &r, D3DCLEAR_TARGET, kColour, 1.0f, 0));
    }
    void FillArea(DWORD colour, const RECT& area = kArea)
    {
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = colour;
        RECT r = area;
        ASSERT_EQ(DD_OK, back_->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx));
    }
    void BlitSprite(const RECT& area = kArea)
    {
        DDSURFACEDESC2 d = testsupport::SurfaceDescription(DDSCAPS_OFFSCREENPLAIN,
                                                           static_cast<DWORD>(area.right - area.left),
                                                           static_cast<DWORD>(area.bottom - area.top));
        ComPtr<IDirectDrawSurface4> sprite;
        ASSERT_EQ(DD_OK, ddraw4_->CreateSurface(&d, sprite.Receive(), nullptr));
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = kColour;
        ASSERT_EQ(DD_OK, sprite->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx));
        RECT all = {0, 0, static_cast<LONG>(d.dwWidth), static_cast<LONG>(d.dwHeight)};
        ASSERT_EQ(DD_OK, back_->BltFast(static_cast<DWORD>(area.left), static_cast<DWORD>(area.top), sprite.Get(),
                                        &all, 0));
    }

    ComPtr<IDirectDraw4> ddraw4_;
    ComPtr<IDirectDrawSurface4> primary_;
    ComPtr<IDirectDrawSurface4> back_;
    ComPtr<IDirect3DSurface9> frame_;
    ComPtr<IDirect3DSurface9> savedTarget_;
};

enum class Step {
    Nothing,
    Direct3DClearOnBackBuffer,
    Direct3DDrawOnBackBuffer,
    Direct3DDrawOnFrameBuffer,
    SpriteOntoBackBuffer,
    FillOntoBackBuffer,
    FillOfZeroOntoBackBuffer,
};

TEST_F(BackBufferZeros, DrawingBetweenFramesReachesThePrimaryExactlyOnce)
{
    struct Case {
        const char* label;
        Step step;
        bool drawn; // the area shows the frame's colour; else the old frame buffer
    };
    const Case cases[] = {
        {"nothing drawn", Step::Nothing, false},
        {"Direct3D 6 clear with the back buffer as target", Step::Direct3DClearOnBackBuffer, true},
        {"Direct3D 6 draw with the back buffer as target", Step::Direct3DDrawOnBackBuffer, true},
        {"Direct3D 6 draw onto the frame buffer bound after the present", Step::Direct3DDrawOnFrameBuffer, true},
        {"sprite blitted onto the back buffer", Step::SpriteOntoBackBuffer, true},
        {"fill of a colour onto the back buffer", Step::FillOntoBackBuffer, true},
        {"fill of 0 onto the back buffer", Step::FillOfZeroOntoBackBuffer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A first frame leaves the back buffer cleared to 0 and the frame
        // buffer bound, as every frame does.
        EndFrame();
        FillFrameBuffer(kOld);
        switch (c.step) {
        case Step::Nothing: break;
        case Step::Direct3DClearOnBackBuffer:
            ASSERT_EQ(D3D_OK, device_->SetRenderTarget(back_.Get(), 0));
            ClearArea();
            break;
        case Step::Direct3DDrawOnBackBuffer:
            ASSERT_EQ(D3D_OK, device_->SetRenderTarget(back_.Get(), 0));
            DrawQuad();
            break;
        case Step::Direct3DDrawOnFrameBuffer: DrawQuad(); break;
        case Step::SpriteOntoBackBuffer: BlitSprite(); break;
        case Step::FillOntoBackBuffer: FillArea(kColour); break;
        case Step::FillOfZeroOntoBackBuffer: FillArea(0); break;
        }
        EndFrame();
        const DWORD inside = c.drawn ? kColour & 0xFFFFFF : kOld;
        EXPECT_TRUE(ColourNear(FrameBufferPixel(kArea.left, kArea.top), inside)) << "top left of the area";
        EXPECT_TRUE(ColourNear(FrameBufferPixel(kArea.right - 1, kArea.bottom - 1), inside)) << "bottom right";
        EXPECT_TRUE(ColourNear(FrameBufferPixel(kArea.left - 1, kArea.top), kOld)) << "left of the area";
        EXPECT_TRUE(ColourNear(FrameBufferPixel(kArea.right, kArea.bottom), kOld)) << "below right of the area";

        // The frame after draws nothing: the back buffer was cleared behind
        // the blit, so the frame buffer keeps what it holds.
        FillFrameBuffer(kLater);
        EndFrame();
        EXPECT_TRUE(ColourNear(FrameBufferPixel(kArea.left, kArea.top), kLater)) << "the frame after";
        EXPECT_TRUE(ColourNear(FrameBufferPixel(kArea.right - 1, kArea.bottom - 1), kLater)) << "the frame after";
    }
}

// After a frame that drew on the back buffer, its clear behind the blit
// onto the primary must hold wherever the next frame draws only in part.
TEST_F(BackBufferZeros, TheClearAfterAFrameHoldsUnderPartialDrawing)
{
    struct Case {
        const char* label;
        Step step; // drawn at kElsewhere in the frame after
    };
    const Case cases[] = {
        {"a fill", Step::FillOntoBackBuffer},
        {"a sprite", Step::SpriteOntoBackBuffer},
        {"a Direct3D 6 draw with the back buffer as target", Step::Direct3DDrawOnBackBuffer},
        {"a Direct3D 6 clear with the back buffer as target", Step::Direct3DClearOnBackBuffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EndFrame();
        FillArea(kColour);
        EndFrame();
        FillFrameBuffer(kLater);
        switch (c.step) {
        case Step::FillOntoBackBuffer: FillArea(kColour, kElsewhere); break;
        case Step::SpriteOntoBackBuffer: BlitSprite(kElsewhere); break;
        case Step::Direct3DDrawOnBackBuffer:
            ASSERT_EQ(D3D_OK, device_->SetRenderTarget(back_.Get(), 0));
            DrawQuad(kElsewhere);
            break;
        case Step::Direct3DClearOnBackBuffer: {
            ASSERT_EQ(D3D_OK, device_->SetRenderTarget(back_.Get(), 0));
            ComPtr<dx6::IDirect3DViewport3> viewport = ComPtr<dx6::IDirect3DViewport3>::Adopt(NewViewport());
            ASSERT_NE(nullptr, viewport.Get());
            dx6::D3DRECT r = {kElsewhere.left, kElsewhere.top, kElsewhere.right, kElsewhere.bottom};
            ASSERT_EQ(D3D_OK, viewport->Clear2(1, &r, D3DCLEAR_TARGET, kColour, 1.0f, 0));
            break;
        }
        default: FAIL() << "not a partial drawing";
        }
        EndFrame();
        EXPECT_TRUE(ColourNear(FrameBufferPixel(kElsewhere.left, kElsewhere.top), kColour & 0xFFFFFF)) << "drawn";
        EXPECT_TRUE(ColourNear(FrameBufferPixel(kArea.left, kArea.top), kLater)) << "the first frame's area";
        EXPECT_TRUE(ColourNear(FrameBufferPixel(kArea.right - 1, kArea.bottom - 1), kLater)) << "its other corner";
    }
}

} // namespace
