// The device state saver on a live device: every kind of state and binding
// an internal draw names comes back as the game left it, after a draw and
// on an early way out; and the internal draws that use it (the sprite batch
// and the colour fill of the surface backings) leave the game's state alone.
#include "d3d9/DeviceStateSaver.h"
#include "ddraw/Surface9Backings.h"
#include "framework/ComPtr.h"
#include "tests/support/DeviceContextBed.h"
#include "tests/support/SurfaceDescriptions.h"

#include <d3dx9.h>

#include <cstring>
#include <type_traits>

namespace {

// A shader of the given profile from HLSL text; null when it does not build.
template <class Shader>
ComPtr<Shader> CompileShader(IDirect3DDevice9* device, const char* source, const char* profile)
{
    // The compiler's error text is dropped (the error buffer argument is null), so a shader that
    // does not build shows up as a null pointer, which SetUp turns into a fatal failure.
    ComPtr<ID3DXBuffer> code;
    if (FAILED(D3DXCompileShader(source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr, "main", profile, 0,
                                 code.Receive(), nullptr, nullptr)))
        return nullptr;
    ComPtr<Shader> shader;
    const DWORD* bytes = static_cast<const DWORD*>(code->GetBufferPointer());
    // The choice has to be made at compile time: the two create calls take different interface
    // pointers, so with a plain if the branch for the other shader type would not compile.
    if constexpr (std::is_same<Shader, IDirect3DPixelShader9>::value)
        device->CreatePixelShader(bytes, shader.Receive());
    else
        device->CreateVertexShader(bytes, shader.Receive());
    return shader;
}

// The usage goes to the second element, so that the game's set and the internal set get
// declarations with different contents.
ComPtr<IDirect3DVertexDeclaration9> Declaration(IDirect3DDevice9* device, BYTE usage)
{
    // A 16-byte position followed by a 4-byte colour gives 20 bytes per vertex, the layout of
    // Vertex and the stride bound in Apply and InternalDraw.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                          {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, usage, 0},
                                          D3DDECL_END()};
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    device->CreateVertexDeclaration(elements, declaration.Receive());
    return declaration;
}

// Member order and size must follow kVertexFvf: four floats, then the colour, 20 bytes without
// padding. The draws from user memory pass sizeof(Vertex) as their stride.
struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
};
// XYZRHW marks positions already in screen space, so Direct3D draws them without transforms or a
// vertex shader.
constexpr DWORD kVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// What the game had set, one value of every kind, and what an internal draw
// sets instead.
struct Bindings {
    ComPtr<IDirect3DTexture9> texture;
    ComPtr<IDirect3DPixelShader9> pixelShader;
    ComPtr<IDirect3DVertexShader9> vertexShader;
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    ComPtr<IDirect3DVertexBuffer9> buffer;
    ComPtr<IDirect3DSurface9> target;
    ComPtr<IDirect3DSurface9> depth;
    D3DVIEWPORT9 viewport;
    DWORD zEnable, cullMode, minFilter, colourOp;
};

// The tests set the game's values straight on real_, make changes through a saver, and read the
// device back once the saver has gone out of scope. Reading real_ rather than asking the saver is
// what makes the result independent of the saver's own bookkeeping.
class DeviceStateSaverTest : public testsupport::DeviceContextTest {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp returns from that function alone, so the check below
        // is needed: without it Make would run with a null real_.
        DeviceContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The two sets differ in each plain value, for example cull mode CW against NONE and min
        // filter LINEAR against POINT. A value shared by both would pass the comparison even if it
        // were not restored.
        game_ = Make(16, 1, {5, 6, 200, 100, 0.25f, 0.75f}, TRUE, D3DCULL_CW, D3DTEXF_LINEAR, D3DTOP_SELECTARG1,
                     "float4 main() : COLOR { return float4(1, 0, 0, 1); }");
        internal_ = Make(32, 2, {0, 0, 64, 64, 0.0f, 1.0f}, FALSE, D3DCULL_NONE, D3DTEXF_POINT, D3DTOP_MODULATE,
                         "float4 main() : COLOR { return float4(0, 1, 0, 1); }");
        // The shaders get a fatal check here because the null ones would otherwise weaken the
        // comparison: null set and null read back are equal. After a fatal failure in SetUp, gtest
        // does not run the test body.
        ASSERT_TRUE(game_.pixelShader && internal_.pixelShader) << "no pixel shaders on the test bed";
        ASSERT_TRUE(game_.vertexShader && internal_.vertexShader) << "no vertex shaders on the test bed";
    }

    // The stride argument scales the buffer length (1 gives 256 bytes, 2 gives 512) and picks the
    // declaration's usage. It is not the stream stride, which is 20 for both sets.
    Bindings Make(UINT size, UINT stride, D3DVIEWPORT9 viewport, DWORD zEnable, DWORD cull, DWORD filter, DWORD op,
                  const char* pixelShader)
    {
        Bindings b;
        real_->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, b.texture.Receive(), nullptr);
        b.pixelShader = CompileShader<IDirect3DPixelShader9>(real_, pixelShader, "ps_2_0");
        b.vertexShader = CompileShader<IDirect3DVertexShader9>(
            real_, "float4 main(float4 p : POSITION) : POSITION { return p; }", "vs_2_0");
        b.declaration = Declaration(real_, stride == 1 ? D3DDECLUSAGE_COLOR : D3DDECLUSAGE_TEXCOORD);
        real_->CreateVertexBuffer(256 * stride, 0, 0, D3DPOOL_MANAGED, b.buffer.Receive(), nullptr);
        // At 256 by 256 the target holds both viewports; the game's reaches x = 5 + 200 = 205 and
        // y = 6 + 100 = 106. Direct3D rejects a viewport that goes beyond the render target.
        real_->CreateRenderTarget(256, 256, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, b.target.Receive(),
                                  nullptr);
        // Size and multisample type match the render target, since Direct3D wants a depth surface
        // at least as large and sampled the same way.
        real_->CreateDepthStencilSurface(256, 256, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, FALSE, b.depth.Receive(),
                                         nullptr);
        b.viewport = viewport;
        b.zEnable = zEnable;
        b.cullMode = cull;
        b.minFilter = filter;
        b.colourOp = op;
        // A non-fatal check, because gtest's fatal assertions work only in functions that return
        // void.
        EXPECT_TRUE(b.texture && b.declaration && b.buffer && b.target && b.depth);
        return b;
    }

    void Apply(const Bindings& b)
    {
        real_->SetRenderTarget(0, b.target.Get()); // resets the viewport: set first
        real_->SetDepthStencilSurface(b.depth.Get());
        real_->SetViewport(&b.viewport);
        real_->SetRenderState(D3DRS_ZENABLE, b.zEnable);
        real_->SetRenderState(D3DRS_CULLMODE, b.cullMode);
        real_->SetSamplerState(0, D3DSAMP_MINFILTER, b.minFilter);
        real_->SetTextureStageState(0, D3DTSS_COLOROP, b.colourOp);
        real_->SetTexture(0, b.texture.Get());
        real_->SetPixelShader(b.pixelShader.Get());
        real_->SetVertexShader(b.vertexShader.Get());
        real_->SetVertexDeclaration(b.declaration.Get());
        // The offset of 16 differs from the 0 used by the internal draw, so a restore that brought
        // back the buffer but lost the offset would be noticed.
        real_->SetStreamSource(0, b.buffer.Get(), 16, 20);
    }

    // An internal draw of the kind the module makes: it names what it
    // changes, changes it, and draws, or gives up half-way.
    void InternalDraw(bool giveUpEarly)
    {
        // The saver is built before the first change, while the device still holds the game's
        // values. It is a local, so its destructor puts them back on both ways out of this
        // function.
        DeviceStateSaver saved(real_,
                               {DeviceState::RenderTargetOf(0), DeviceState::DepthStencilBinding(),
                                DeviceState::ViewportBinding(), DeviceState::Render(D3DRS_ZENABLE),
                                DeviceState::Render(D3DRS_CULLMODE), DeviceState::Sampler(0, D3DSAMP_MINFILTER),
                                DeviceState::Stage(0, D3DTSS_COLOROP), DeviceState::TextureOf(0),
                                DeviceState::PixelShaderBinding(), DeviceState::VertexShaderBinding(),
                                DeviceState::VertexDeclarationBinding(), DeviceState::StreamSourceOf(0)});
        const Bindings& b = internal_;
        saved.SetRenderTarget(0, b.target.Get());
        saved.SetDepthStencilSurface(b.depth.Get());
        saved.SetViewport(b.viewport);
        saved.SetRenderState(D3DRS_ZENABLE, b.zEnable);
        saved.SetRenderState(D3DRS_CULLMODE, b.cullMode);
        saved.SetSamplerState(0, D3DSAMP_MINFILTER, b.minFilter);
        saved.SetTextureStageState(0, D3DTSS_COLOROP, b.colourOp);
        saved.SetTexture(0, b.texture.Get());
        saved.SetPixelShader(b.pixelShader.Get());
        // Null differs from the game's shader, so the restore has something to do, and it suits
        // the triangle, whose positions are already transformed.
        saved.SetVertexShader(nullptr);
        saved.SetVertexDeclaration(b.declaration.Get());
        saved.SetStreamSource(0, b.buffer.Get(), 0, 20);
        // By now the named states have been changed but nothing has been drawn, so this path tests
        // the restore without the stream reset that the draw causes.
        if (giveUpEarly)
            return;
        const Vertex triangle[] = {{0, 0, 0, 1, 0xFFFFFFFF}, {64, 0, 0, 1, 0xFFFFFFFF}, {0, 64, 0, 1, 0xFFFFFFFF}};
        real_->BeginScene();
        // Draws from user memory reset stream 0 behind the saver's back.
        EXPECT_EQ(real_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
        real_->EndScene();
    }

    // Every piece of the game's state as it set it. The viewport is left
    // out where the module's draw switches render targets without naming
    // it: Direct3D 9 then resets it to the whole target.
    void ExpectGameState(const char* what, bool viewportKept = true)
    {
        const Bindings& g = game_;
        // The device's Get calls add a reference to what they return; these pointers release it at
        // the end of the function. If a call fails, its pointer stays null and the comparison with
        // the game's object fails.
        ComPtr<IDirect3DSurface9> target, depth;
        ComPtr<IDirect3DBaseTexture9> texture;
        ComPtr<IDirect3DPixelShader9> pixelShader;
        ComPtr<IDirect3DVertexShader9> vertexShader;
        ComPtr<IDirect3DVertexDeclaration9> declaration;
        ComPtr<IDirect3DVertexBuffer9> buffer;
        UINT offset = 0, stride = 0;
        real_->GetRenderTarget(0, target.Receive());
        real_->GetDepthStencilSurface(depth.Receive());
        real_->GetTexture(0, texture.Receive());
        real_->GetPixelShader(pixelShader.Receive());
        real_->GetVertexShader(vertexShader.Receive());
        real_->GetVertexDeclaration(declaration.Receive());
        real_->GetStreamSource(0, buffer.Receive(), &offset, &stride);
        EXPECT_EQ(target.Get(), g.target.Get()) << what << ": render target";
        EXPECT_EQ(depth.Get(), g.depth.Get()) << what << ": depth-stencil surface";
        // GetTexture returns the base interface, so the game's texture is cast to the same type
        // before the pointers are compared.
        EXPECT_EQ(texture.Get(), static_cast<IDirect3DBaseTexture9*>(g.texture.Get())) << what << ": texture";
        EXPECT_EQ(pixelShader.Get(), g.pixelShader.Get()) << what << ": pixel shader";
        EXPECT_EQ(vertexShader.Get(), g.vertexShader.Get()) << what << ": vertex shader";
        EXPECT_EQ(declaration.Get(), g.declaration.Get()) << what << ": vertex declaration";
        EXPECT_EQ(buffer.Get(), g.buffer.Get()) << what << ": stream source";
        // The numbers repeat those in Apply and must change with them. Both matter after a draw
        // from user memory, which leaves stream 0 with no buffer and a stride of 0.
        EXPECT_EQ(offset, 16u) << what << ": stream offset";
        EXPECT_EQ(stride, 20u) << what << ": stream stride";
        D3DVIEWPORT9 viewport = {};
        real_->GetViewport(&viewport);
        if (viewportKept) {
            // A byte comparison works here because the viewport structure is six 4-byte members
            // with no padding.
            EXPECT_EQ(std::memcmp(&viewport, &g.viewport, sizeof(viewport)), 0) << what << ": viewport";
        }
        const struct {
            const char* name;
            DWORD value, expected;
        } states[] = {
            {"z enable", RenderState(D3DRS_ZENABLE), g.zEnable},
            {"cull mode", RenderState(D3DRS_CULLMODE), g.cullMode},
            {"min filter", SamplerState(D3DSAMP_MINFILTER), g.minFilter},
            {"colour op", StageState(D3DTSS_COLOROP), g.colourOp},
        };
        for (const auto& s : states)
            EXPECT_EQ(s.value, s.expected) << what << ": " << s.name;
    }

    DWORD RenderState(D3DRENDERSTATETYPE type)
    {
        // The starting value is none of the expected ones, so a failed read cannot pass for a
        // correct state. The two helpers below do the same.
        DWORD v = 0xDEADBEEF;
        real_->GetRenderState(type, &v);
        return v;
    }
    DWORD SamplerState(D3DSAMPLERSTATETYPE type)
    {
        DWORD v = 0xDEADBEEF;
        real_->GetSamplerState(0, type, &v);
        return v;
    }
    DWORD StageState(D3DTEXTURESTAGESTATETYPE type)
    {
        DWORD v = 0xDEADBEEF;
        real_->GetTextureStageState(0, type, &v);
        return v;
    }

    // Both sets are released when the fixture object is destroyed, which gtest does after
    // TearDown, so these references outlast device_->Shutdown().
    Bindings game_;
    Bindings internal_;
};

TEST_F(DeviceStateSaverTest, EveryNamedStateComesBackAfterADrawAndAfterGivingUpEarly)
{
    for (bool giveUpEarly : {false, true}) {
        const char* what = giveUpEarly ? "given up early" : "after the draw";
        // Applied afresh in each round, so the second does not depend on what the first left
        // behind.
        Apply(game_);
        InternalDraw(giveUpEarly);
        ExpectGameState(what);
    }
}

TEST_F(DeviceStateSaverTest, WhatTheDeviceHoldsAlreadyIsNotChangedAndNotRestored)
{
    Apply(game_);
    {
        DeviceStateSaver saved(real_, {DeviceState::Render(D3DRS_CULLMODE)});
        EXPECT_EQ(saved.SavedValue(DeviceState::Render(D3DRS_CULLMODE)), static_cast<DWORD>(D3DCULL_CW));
        // The device already holds CW from Apply, so this call changes nothing and must not mark
        // the state for restoring.
        saved.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        // Changed by someone else while the saver runs: a saver that had
        // written the state would put its value back over this one.
        real_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    }
    // CCW must survive the end of the inner scope. If the saver had counted the CW call as a
    // change, its destructor would have put CW back.
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW)) << "never changed through the saver";
}

// The vertex format has a test of its own because SetFVF and SetVertexDeclaration replace each
// other on the device, so one set of bindings cannot hold both.
TEST_F(DeviceStateSaverTest, AVertexFormatComesBackAfterADrawWithAnother)
{
    const DWORD gameFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    real_->SetFVF(gameFvf);
    {
        DeviceStateSaver saved(real_, {DeviceState::FvfBinding()});
        saved.SetFVF(kVertexFvf);
        const Vertex point = {1, 1, 0, 1, 0xFFFFFFFF};
        real_->BeginScene();
        EXPECT_EQ(real_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(point)), D3D_OK);
        real_->EndScene();
        // Reading the format inside the scope proves that the saver really switched it; otherwise
        // the last check would also pass if SetFVF did nothing.
        DWORD during = 0;
        real_->GetFVF(&during);
        EXPECT_EQ(during, kVertexFvf);
    }
    DWORD fvf = 0;
    real_->GetFVF(&fvf);
    EXPECT_EQ(fvf, gameFvf);
}

// The filter goes LINEAR, POINT, then ANISOTROPIC behind the saver's back. The second request for
// POINT is skipped because the saver believes it is in place; after Overwritten the third one
// reaches the device.
TEST_F(DeviceStateSaverTest, AStateOverwrittenBehindTheSaversBackIsWrittenAgain)
{
    Apply(game_);
    DeviceStateSaver saved(real_, {DeviceState::Sampler(0, D3DSAMP_MINFILTER)});
    saved.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    real_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC); // as a D3DX sprite's Begin does
    saved.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    EXPECT_EQ(SamplerState(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_ANISOTROPIC))
        << "without word of it the saver takes its own change as still in place";
    saved.Overwritten({DeviceState::Sampler(0, D3DSAMP_MINFILTER)});
    saved.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    EXPECT_EQ(SamplerState(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
}

TEST_F(DeviceStateSaverTest, ANullDeviceMakesEveryCallANoOp)
{
    DeviceStateSaver saved(nullptr, {DeviceState::Render(D3DRS_ZENABLE), DeviceState::TextureOf(0)});
    saved.SetRenderState(D3DRS_ZENABLE, TRUE);
    saved.SetTexture(0, nullptr);
    // Two states are named, yet the count is 0: with no device there is nothing to save.
    EXPECT_EQ(saved.Count(), 0u);
    EXPECT_EQ(saved.SavedBinding(DeviceState::TextureOf(0)), nullptr);
}

// The blits of the hardware backing draw a sprite batch with the colour-key
// shader and fill with Clear; both run between the game's own draws.
TEST_F(DeviceStateSaverTest, SpriteBatchAndColourFillLeaveTheGameStateAsItWas)
{
    DDSURFACEDESC2 description = testsupport::SurfaceDescription(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
    HardwareSurface9Wrapper source(device_, 32, 32, D3DFMT_A8R8G8B8, kSurfaceOffscreenPlain, description);
    // The description is reused, so the caps must be changed between the two constructions.
    description.ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_3DDEVICE;
    HardwareSurface9Wrapper back(device_, 64, 64, D3DFMT_A8R8G8B8, kSurfaceBackBuffer, description);
    const RECT from = {0, 0, 32, 32};
    // The left rectangle stretches the 32 by 32 source to double height; the right one copies it
    // at its own size.
    const RECT left = {0, 0, 32, 64}, right = {32, 0, 64, 32};
    const DDCOLORKEY key = {0x00FF00FF, 0x00FF00FF};
    // The source: green with a keyed corner; the back buffer blue.
    const RECT corner = {0, 0, 8, 8};
    ASSERT_EQ(source.ColorFill(nullptr, 0xFF00FF00), DD_OK);
    // The corner is filled with the key colour, so a keyed blit has pixels to skip.
    ASSERT_EQ(source.ColorFill(&corner, key.dwColorSpaceLowValue), DD_OK);
    ASSERT_EQ(back.ColorFill(nullptr, 0xFF0000FF), DD_OK);

    // Applied after the preparing fills, so the check that follows covers the blits alone.
    Apply(game_);
    // The batches draw opaque pixels with blending and alpha test off.
    real_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    real_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    ASSERT_EQ(back.Blt(&source, &from, &left, nullptr, nullptr), DD_OK);
    ASSERT_EQ(back.Blt(&source, &from, &right, &key, nullptr), DD_OK); // another key: a second batch
    // Must come before the checks, so that the batches have been drawn when state and pixels are
    // read.
    device_->FinishPendingDrawing();
    ExpectGameState("after the sprite batches", false);
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE)) << "the game's blending";
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE)) << "the game's alpha test";
    {
        ComPtr<IDirect3DSurface9> drawn;
        back.GetSurface(drawn.Receive());
        ASSERT_TRUE(drawn);
        // Row 40 of the stretched copy comes from source row 20, outside the 8 by 8 corner, so
        // green is expected. The mask drops the alpha byte.
        EXPECT_EQ(testsupport::ReadPixel(real_, drawn.Get(), 16, 40) & 0xFFFFFF, 0x00FF00u) << "the first batch";
        EXPECT_EQ(testsupport::ReadPixel(real_, drawn.Get(), 48, 16) & 0xFFFFFF, 0x00FF00u) << "the keyed batch";
        // Pixel (34, 2) maps to source (2, 2), inside the keyed corner. The first batch ends at x
        // = 32, so the blue from the first fill must still show.
        EXPECT_EQ(testsupport::ReadPixel(real_, drawn.Get(), 34, 2) & 0xFFFFFF, 0x0000FFu)
            << "the keyed batch skips the key colour";
    }
    // Bindings covers the min filter alone, so the other two are set here to a known value and
    // checked after one more keyed blit.
    real_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    real_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    ASSERT_EQ(back.Blt(&source, &from, &from, &key, nullptr), DD_OK);
    device_->FinishPendingDrawing();
    EXPECT_EQ(SamplerState(D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR)) << "magnification filter";
    EXPECT_EQ(SamplerState(D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_LINEAR)) << "mip filter";

    // Right and bottom are exclusive, so this is a 4 by 4 block, and the pixel read at (5, 5) lies
    // inside it.
    const RECT part = {4, 4, 8, 8};
    EXPECT_EQ(back.ColorFill(&part, 0xFF123456), DD_OK);
    ExpectGameState("after the colour fill", false);
    IDirect3DSurface9* surface = nullptr;
    back.GetSurface(&surface);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(testsupport::ReadPixel(real_, surface, 5, 5) & 0xFFFFFF, 0x123456u) << "the fill reached its surface";
    // GetSurface hands out a reference, and with a raw pointer the test has to give it back
    // itself.
    surface->Release();
}

} // namespace
