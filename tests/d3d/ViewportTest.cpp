// Viewports: the rectangle, when it reaches Direct3D 9, and Clear2.
#include "tests/d3d/D3D6Family.h"

using namespace d3dbed;

namespace {

// Takes one viewport through its life: empty, given a rectangle, made current, used for clearing
// and emptied again. Until it has a rectangle, both reading it and making it current are refused.
TEST_F(Family, ViewportRectangleReachesDirect3D9WhenMadeCurrent)
{
    dx6::IDirect3DViewport3* viewport = NewViewport();
    ASSERT_NE(nullptr, viewport);
    EXPECT_EQ(E_INVALIDARG, device_->SetCurrentViewport(viewport)) << "nothing to apply yet";
    // The filler bytes show which fields the later successful call writes, since untouched ones
    // would keep 0x77.
    dx6::D3DVIEWPORT2 v = Filled<dx6::D3DVIEWPORT2>(0x77);
    EXPECT_EQ(E_INVALIDARG, viewport->GetViewport2(&v)) << "no rectangle yet";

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
    // Eleven fields of four bytes each.
    EXPECT_EQ(44u, v.dwSize);
    EXPECT_EQ(4u, v.dwX);
    EXPECT_EQ(8u, v.dwY);
    EXPECT_EQ(40u, v.dwWidth);
    EXPECT_EQ(30u, v.dwHeight);
    // The clip values went in as -1, 1, 2 and 2 but come back as zero, so callers can't read them
    // back.
    EXPECT_EQ(0.0f, v.dvClipX);
    EXPECT_EQ(0.0f, v.dvClipY);
    EXPECT_EQ(0.0f, v.dvClipWidth);
    EXPECT_EQ(0.0f, v.dvClipHeight);
    EXPECT_EQ(0.25f, v.dvMinZ);
    EXPECT_EQ(0.75f, v.dvMaxZ);
    IDirectDrawSurface4* depth = reinterpret_cast<IDirectDrawSurface4*>(0x1);
    EXPECT_EQ(E_FAIL, viewport->GetBackgroundDepth2(&depth, nullptr));

    Target target;
    ASSERT_TRUE(target.Create(device9_));
    // A different viewport is set first, so the values read afterwards can only come from
    // SetCurrentViewport.
    D3DVIEWPORT9 full = {0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f};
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
    // Direct3D 9 clears only inside the viewport, so the full one is needed for black to cover the
    // whole target.
    device9_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The right and bottom edges are exclusive, so this covers 10 x 10 pixels.
    dx6::D3DRECT rect = {10, 12, 20, 22};
    EXPECT_EQ(D3D_OK, viewport->Clear2(1, &rect, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0));
    const RECT cleared = {10, 12, 20, 22};
    EXPECT_TRUE(testsupport::RectangleEdges([&](int x, int y) { return target.Pixel(device9_, x, y); }, cleared,
                                            0xFF00FF00, 0xFF000000, 0, SIZE{kTargetSize, kTargetSize}));
    // A failing clear (a z-buffer flag with no depth buffer bound) still reports success.
    device9_->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(D3D_OK, viewport->Clear2(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));

    // Null discards the rectangle.
    ASSERT_EQ(D3D_OK, viewport->SetViewport2(nullptr));
    EXPECT_EQ(E_INVALIDARG, viewport->GetViewport2(&v));
    // The viewport is still current here, so zero shows that the device holds no counted reference
    // to it.
    EXPECT_EQ(0u, viewport->Release());
}

} // namespace
