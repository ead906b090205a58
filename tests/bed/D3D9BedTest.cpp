// The test bed can do what the module needs of it: a window, a Direct3D 9
// device, a ps_2_a pixel shader with tex2D compiled by D3DX, a textured quad
// drawn with it, and the pixels read back.
#include "tests/support/BareDevice.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Each test starts with a fresh 64x64 device from the fixture and skips itself where none can be
// created. Drawing goes to the back buffer, and ReadBack then copies it row by row into a plain
// array of kSize * kSize pixels, which the checks index as y * kSize + x. The first test proves
// clearing and reading back alone, so a failure only in the second points at the shader, the
// texture or the draw.
constexpr int kSize = 64;

// Registers s0 and c0 are what the test fills through texture stage 0 and pixel constant 0, so the
// numbers must agree.
const char kPixelShader[] = "sampler2D tex : register(s0);\n"
                            "float4 tint : register(c0);\n"
                            "float4 main(float2 uv : TEXCOORD0) : COLOR0\n"
                            "{\n"
                            "    float4 c = tex2D(tex, uv);\n"
                            "    if (c.g > 0.9) discard;\n"
                            "    return c * tint;\n"
                            "}\n";

// Field order and packing must match D3DFVF_XYZRHW | D3DFVF_TEX1: position already in pixels, then
// one pair of texture coordinates.
struct Vertex {
    float x, y, z, rhw;
    float u, v;
};

class D3D9Bed : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::BareDeviceOptions options;
        options.width = kSize;
        options.height = kSize;
        if (!bed_.Create(options))
            GTEST_SKIP() << bed_.Reason();
        device_ = bed_.Device();
    }

    // A 2x1 texture: left texel red, right texel green (discarded by the shader).
    IDirect3DTexture9* MakeTexture()
    {
        // The caller owns the returned reference; null means creation or locking failed.
        IDirect3DTexture9* tex = nullptr;
        if (FAILED(device_->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr)))
            return nullptr;
        D3DLOCKED_RECT lr;
        if (FAILED(tex->LockRect(0, &lr, nullptr, 0))) {
            tex->Release();
            return nullptr;
        }
        auto* row = static_cast<uint32_t*>(lr.pBits);
        // Texels are 0xAARRGGBB. With a single row, the pitch is not needed.
        row[0] = 0xFFFF0000u;
        row[1] = 0xFF00FF00u;
        tex->UnlockRect(0);
        return tex;
    }

    // Reads the back buffer through a system-memory copy.
    bool ReadBack(uint32_t* pixels)
    {
        // GetRenderTargetData neither scales nor converts, so the copy must have the back buffer's
        // size and format.
        ComPtr<IDirect3DSurface9> back, copy;
        if (FAILED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Receive())) ||
            FAILED(device_->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                        copy.Receive(), nullptr)) ||
            FAILED(device_->GetRenderTargetData(back.Get(), copy.Get())))
            return false;
        D3DLOCKED_RECT lr;
        if (FAILED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
            return false;
        // Pitch may exceed the 256 bytes of a row, so rows are copied one at a time.
        for (int y = 0; y < kSize; ++y)
            std::memcpy(pixels + y * kSize, static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch, kSize * 4);
        copy->UnlockRect();
        return true;
    }

    testsupport::BareDevice bed_;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(D3D9Bed, ClearReadsBack)
{
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
    uint32_t pixels[kSize * kSize];
    ASSERT_TRUE(ReadBack(pixels));
    // The top byte of X8R8G8B8 carries no colour and is masked off.
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x336699u);
    EXPECT_EQ(pixels[kSize * kSize - 1] & 0xFFFFFFu, 0x336699u);
}

TEST_F(D3D9Bed, CompiledTex2DShaderDrawsTexturedQuad)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCompileShader(kPixelShader, sizeof(kPixelShader) - 1, nullptr, nullptr, "main", "ps_2_a", 0, &code,
                                   &errors, nullptr);
    // Warnings arrive here too, so any compiler message fails the test, even if the shader
    // compiled.
    if (errors) {
        ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    ASSERT_EQ(hr, D3D_OK);
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
    code->Release();

    IDirect3DTexture9* tex = MakeTexture();
    ASSERT_NE(tex, nullptr);

    // Left half samples red, right half green; green is discarded and leaves
    // the clear colour. The tint halves red.
    const float s = static_cast<float>(kSize) - 0.5f;
    // Direct3D 9 puts pixel centres at whole coordinates; the half-pixel shift gives pixel x the
    // coordinate u = (x + 0.5) / 64, so x = 31 gets 0.492 (red) and x = 32 gets 0.508 (green).
    const Vertex quad[4] = {
        {-0.5f, -0.5f, 0.5f, 1.0f, 0.0f, 0.0f},
        {s, -0.5f, 0.5f, 1.0f, 1.0f, 0.0f},
        {-0.5f, s, 0.5f, 1.0f, 0.0f, 1.0f},
        {s, s, 0.5f, 1.0f, 1.0f, 1.0f},
    };
    const float tint[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetTexture(0, tex);
    // Linear filtering with wrapping would mix about 36% green into column 4, breaking the check
    // for pure red.
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device_->SetPixelShader(shader);
    device_->SetPixelShaderConstantF(0, tint, 1);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    device_->EndScene();

    uint32_t pixels[kSize * kSize];
    ASSERT_TRUE(ReadBack(pixels));
    // The triangles meet along x + y = 63, so these rows test both halves in both triangles.
    for (int y : {1, kSize / 2, kSize - 2}) {
        const uint32_t left = pixels[y * kSize + 4] & 0xFFFFFFu;
        const uint32_t right = pixels[y * kSize + kSize - 4] & 0xFFFFFFu;
        // Half of 0xFF, within one step of rounding.
        EXPECT_NEAR(static_cast<int>((left >> 16) & 0xFF), 0x80, 1) << "row " << y;
        EXPECT_EQ(left & 0xFFFFu, 0u) << "row " << y;
        EXPECT_EQ(right, 0x0000FFu) << "discarded texels keep the clear colour, row " << y;
    }

    // The device holds references to what is bound; unbinding first lets the releases below free
    // the objects.
    device_->SetPixelShader(nullptr);
    device_->SetTexture(0, nullptr);
    tex->Release();
    shader->Release();
}

} // namespace
