// Effects packed by fxpack, loaded with D3DXCreateEffect and drawn on the test
// bed. Every check reads pixels back: a parameter the runtime cannot bind, a
// state in the wrong row or a texture reference that resolves to nothing
// still loads, but draws the wrong colour.
#include "tests/support/BareDevice.h"
#include "tests/support/PixelProbe.h"
#include "tools/fxpack/FxPack.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both sides of the back buffer and of the render target, in pixels. The half-pixel shift in Draw
// is derived from it, but the pixel positions and expected colours of the filtering cases are
// worked out by hand for 8, so changing it means working those out again.
constexpr int kSize = 8;

// Layout handed straight to DrawPrimitiveUP: position at byte 0, texture coordinates at byte 12,
// 20 bytes in all. The vertex declaration built in SetUp spells out the same offsets, so the two
// must change together.
struct Vertex {
    float x, y, z, u, v;
};

// Cuts the executable's path before its last slash or backslash, so the result has no trailing
// separator and callers add their own.
std::string ExeFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of("\\/"));
}

// Shared by every case: a pass-through vertex shader and a solid-colour
// pixel shader, reached through an include.
const char kCommon[] = "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
                       "VsOut PassVs(float4 pos : POSITION, float2 uv : TEXCOORD0)\n"
                       "{ VsOut o; o.pos = pos; o.uv = uv; return o; }\n";

// An expected colour in whole 0 to 255 levels, ready for D3DCOLOR_XRGB; shader values given as
// fractions go through Byte first.
struct Rgb {
    int r, g, b;
};

// One device and one case folder serve the whole suite, while the vertex declaration, target and
// effect belong to a single test. A test calls Load to write, pack and create an effect, then
// Clear and Draw to render it, then Pixel and Near to judge the result. Load has to succeed first,
// since Draw uses effect_ without checking it.
class FxPackBed : public ::testing::Test {
protected:
    // Runs once before the first test. When the device cannot be created, device_ stays null and
    // bed_ is kept, because SetUp needs its Reason for the skip message. The folder must be set
    // and created before WriteText, which builds its paths from it.
    static void SetUpTestSuite()
    {
        bed_ = new testsupport::BareDevice;
        testsupport::BareDeviceOptions options;
        options.width = kSize;
        options.height = kSize;
        if (bed_->Create(options))
            device_ = bed_->Device();
        folder_ = ExeFolder() + "\\fxpack_cases";
        // The result is ignored because the folder normally exists already after an earlier run; a
        // folder that is really absent shows up as a failed fopen in WriteText.
        CreateDirectoryA(folder_.c_str(), nullptr);
        WriteText("common.fxh", kCommon);
    }

    // device_ is borrowed from bed_ and never released here, so it is cleared before its owner is
    // deleted.
    static void TearDownTestSuite()
    {
        device_ = nullptr;
        delete bed_;
        bed_ = nullptr;
    }

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, but TearDown still
        // runs, which is why it must cope with null members.
        if (!device_)
            GTEST_SKIP() << bed_->Reason();
        D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl_), D3D_OK);
        ASSERT_EQ(device_->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target_,
                                              nullptr),
                  D3D_OK);
        // Setting target 0 also resets the viewport to the whole surface, so clip space from -1 to
        // 1 covers exactly the 8 by 8 pixels that are read back.
        device_->SetRenderTarget(0, target_);
        device_->SetVertexDeclaration(decl_);
    }

    // Each pointer is checked because a skipped or half-finished SetUp leaves some of them null.
    // The device keeps its own reference to the bound target, so releasing the test's reference
    // here is fine while it is still set.
    void TearDown() override
    {
        if (effect_)
            effect_->Release();
        effect_ = nullptr;
        if (target_)
            target_->Release();
        if (decl_)
            decl_->Release();
        target_ = nullptr;
        decl_ = nullptr;
    }

    // Replaces any file of that name in the case folder. Binary mode keeps each line feed as a
    // single byte. A failed ASSERT leaves only this function, so the caller carries on with the
    // failure recorded.
    static void WriteText(const std::string& name, const std::string& text)
    {
        FILE* f = std::fopen((folder_ + "\\" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // Packs the source and loads the binary; the effect is kept in effect_.
    ::testing::AssertionResult Load(const std::string& source, const std::vector<fxpack::Macro>& macros = {})
    {
        // Tests that call Load in a loop replace the effect each time; the old one is released
        // first, and clearing the pointer means a failed load leaves null rather than a stale
        // effect.
        if (effect_)
            effect_->Release();
        effect_ = nullptr;
        WriteText("case.fx", "#include \"common.fxh\"\n" + source);
        std::vector<uint8_t> binary;
        std::string error;
        if (!fxpack::PackEffectFile(folder_ + "\\case.fx", macros, &binary, &error))
            return ::testing::AssertionFailure() << "pack: " << error;
        ID3DXBuffer* errors = nullptr;
        // No macros or include handler are passed to the runtime: the packer has to have resolved
        // both, and the effect is created from the binary alone.
        HRESULT hr = D3DXCreateEffect(device_, binary.data(), static_cast<UINT>(binary.size()), nullptr, nullptr, 0,
                                      nullptr, &effect_, &errors);
        // The message buffer can be filled even when creation succeeds, so it is released before
        // the result is looked at.
        if (errors)
            errors->Release();
        if (FAILED(hr) || !effect_)
            return ::testing::AssertionFailure() << "D3DXCreateEffect failed: 0x" << std::hex << hr;
        return ::testing::AssertionSuccess();
    }

    void Clear(D3DCOLOR colour) { device_->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0); }

    // Draws the full target with every pass of a technique (or only one).
    void Draw(D3DXHANDLE technique, int onlyPass = -1, bool mirrored = false)
    {
        // ASSERT returns from Draw only, so after a failure here the calling test goes on to its
        // pixel checks and may report those as well.
        ASSERT_EQ(effect_->SetTechnique(technique), D3D_OK);
        // Mirroring swaps the left and right corners, which reverses the winding. The loop below
        // then flips u, so that u still grows from left to right: the corner at x = 1 starts with
        // u = 0 and ends with 1. The picture stays the same and only culling can tell the
        // difference.
        const float l = mirrored ? 1.0f : -1.0f, r = -l;
        Vertex quad[4] = {{l, 1, 0.5f, 0, 0}, {r, 1, 0.5f, 1, 0}, {l, -1, 0.5f, 0, 1}, {r, -1, 0.5f, 1, 1}};
        if (mirrored) {
            for (Vertex& v : quad)
                v.u = 1.0f - v.u;
        }
        // Half-pixel shift so texel centres meet pixel centres.
        for (Vertex& v : quad) {
            // Direct3D 9 puts pixel centres on whole coordinates. Clip space is 2 units over 8
            // pixels, so half a pixel is 1/8, left in x and up in y. Pixel 3 then samples u = (3 +
            // 0.5) / 8 = 0.4375; without the shift it would get 3 / 8.
            v.x -= 1.0f / kSize;
            v.y += 1.0f / kSize;
        }
        UINT passes = 0;
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        // Flags of 0 make the effect save the device state here and put it back in End, which the
        // restoration tests depend on.
        ASSERT_EQ(effect_->Begin(&passes, 0), D3D_OK);
        for (UINT p = 0; p < passes; ++p) {
            // The sign is tested before the cast, since -1 stands for all passes and would become
            // a huge unsigned index.
            if (onlyPass >= 0 && static_cast<UINT>(onlyPass) != p)
                continue;
            effect_->BeginPass(p);
            device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
            effect_->EndPass();
        }
        effect_->End();
        device_->EndScene();
    }

    void DrawNamed(const char* technique, int onlyPass = -1) { Draw(effect_->GetTechniqueByName(technique), onlyPass); }

    DWORD Pixel(int x, int y) { return testsupport::ReadPixel(device_, target_, x, y); }

    // The default tolerance of 2 levels per channel leaves room for rounding in the shader and in
    // the conversion to 8 bits; filtered results are given 3.
    static ::testing::AssertionResult Near(DWORD got, Rgb want, int tolerance = 2)
    {
        return testsupport::ColourNear(got, D3DCOLOR_XRGB(want.r, want.g, want.b), tolerance);
    }

    // Builds a single-level texture from row-major ARGB texels, of which there must be at least
    // width * height. The caller owns the returned reference; null means that creation failed.
    IDirect3DTexture9* MakeTexture(int width, int height, const std::vector<DWORD>& texels)
    {
        IDirect3DTexture9* tex = nullptr;
        if (FAILED(device_->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr)))
            return nullptr;
        D3DLOCKED_RECT lr;
        tex->LockRect(0, &lr, nullptr, 0);
        // Rows are copied one by one because the locked pitch may be larger than width * 4 bytes.
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<char*>(lr.pBits) + y * lr.Pitch, &texels[y * width], width * 4);
        tex->UnlockRect(0);
        return tex;
    }

    static testsupport::BareDevice* bed_;
    static IDirect3DDevice9* device_;
    static std::string folder_;
    IDirect3DVertexDeclaration9* decl_ = nullptr;
    IDirect3DSurface9* target_ = nullptr;
    ID3DXEffect* effect_ = nullptr;
};

testsupport::BareDevice* FxPackBed::bed_ = nullptr;
IDirect3DDevice9* FxPackBed::device_ = nullptr;
std::string FxPackBed::folder_;

std::string Technique(const std::string& name, const std::string& ps, const std::string& states = "")
{
    return "technique " + name + " { pass P0 { " + states +
        " VertexShader = compile vs_3_0 PassVs(); PixelShader = compile ps_3_0 " + ps + "(); } }\n";
}

// Rounds to the nearest level, as the render target is expected to: 0.25 gives 63.75 and so 64,
// and 0.5 gives 127.5 and so 128.
int Byte(float f)
{
    return static_cast<int>(std::lround(f * 255.0f));
}

// Initial values of every numeric kind reach the shader in their layout.
TEST_F(FxPackBed, InitialValuesReachTheShader)
{
    // The values are chosen so that a wrong layout changes the colour. In "matrix rows" the vector
    // (0, 1, 0, 0) picks the second row, 0.4 0.5 0.6, where a transposed matrix would give 0.2 0.5
    // 0. In "matrix element" m[1][2] counts from 0 and _23 from 1, so both name the sixth value,
    // 0.35. Negative values are negated in the shader because the target cannot hold them.
    struct Case {
        const char* name;
        const char* declarations;
        const char* colour; // expression of the pixel shader
        Rgb want;
    } cases[] = {
        {"scalars", "float a = 0.25; float b = 0.5;", "float4(a, b, a + b, 1)", {Byte(0.25f), Byte(0.5f), Byte(0.75f)}},
        {"vector braces", "float4 c = {0.1, 0.6, 0.9, 1.0};", "c", {Byte(0.1f), Byte(0.6f), Byte(0.9f)}},
        {"vector constructor",
         "float3 c = float3(0.7, 0.2, 0.4);",
         "float4(c, 1)",
         {Byte(0.7f), Byte(0.2f), Byte(0.4f)}},
        {"negative", "float a = -0.5; float b = -.25e0;", "float4(-a, -b, 0, 1)", {Byte(0.5f), Byte(0.25f), 0}},
        {"array element",
         "float4 arr[3] = {0,0,0,0, 0.2,0.3,0.4,1, 0.9,0.8,0.7,1};",
         "arr[2]",
         {Byte(0.9f), Byte(0.8f), Byte(0.7f)}},
        {"matrix rows",
         "float4x4 m = {0.1,0.2,0.3,0, 0.4,0.5,0.6,0, 0,0,0,0, 0,0,0,1};",
         "float4(mul(float4(0, 1, 0, 0), m).xyz, 1)",
         {Byte(0.4f), Byte(0.5f), Byte(0.6f)}},
        {"matrix element",
         "float3x3 m = {0,0,0, 0,0,0.35, 0,0,0};",
         "float4(m[1][2], m._23, 0, 1)",
         {Byte(0.35f), Byte(0.35f), 0}},
        {"scalar fills vector", "float4 c = 0.5;", "c", {Byte(0.5f), Byte(0.5f), Byte(0.5f)}},
    };
    // Every case gets an effect of its own, so the same parameter names can be declared again with
    // other types.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string src = std::string(c.declarations) + "\nfloat4 Ps(float2 uv : TEXCOORD0) : COLOR0 { return " +
            c.colour + "; }\n" + Technique("T", "Ps");
        ASSERT_TRUE(Load(src));
        Clear(0);
        DrawNamed("T");
        EXPECT_TRUE(Near(Pixel(3, 3), c.want));
    }
}

// Values set through the effect interface land in the same layout, and a
// matrix set with SetMatrix multiplies as the row-vector convention says.
TEST_F(FxPackBed, ValuesSetAtRunTime)
{
    ASSERT_TRUE(
        Load("float4 c; float4x4 m; float k[2]; texture unusedTex;\n"
             "float4 PsC(float2 uv : TEXCOORD0) : COLOR0 { return c; }\n"
             "float4 PsM(float2 uv : TEXCOORD0) : COLOR0 { return float4(mul(float4(1, 0, 0, 0), m).xyz, 1); }\n"
             "float4 PsK(float2 uv : TEXCOORD0) : COLOR0 { return float4(k[0], k[1], 0, 1); }\n" +
             Technique("C", "PsC") + Technique("M", "PsM") + Technique("K", "PsK")));
    D3DXVECTOR4 c(0.8f, 0.4f, 0.2f, 1.0f);
    EXPECT_EQ(effect_->SetVector("c", &c), D3D_OK);
    Clear(0);
    DrawNamed("C");
    EXPECT_TRUE(Near(Pixel(1, 1), {Byte(0.8f), Byte(0.4f), Byte(0.2f)}));

    // The constructor takes its values row by row. Multiplying (1, 0, 0, 0) by m yields the first
    // row, 0.3 0.6 0.9; with rows and columns swapped the pixel would show 0.3 0.1 0.
    D3DXMATRIX m(0.3f, 0.6f, 0.9f, 0, 0.1f, 0.1f, 0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(effect_->SetMatrix("m", &m), D3D_OK);
    Clear(0);
    DrawNamed("M");
    EXPECT_TRUE(Near(Pixel(1, 1), {Byte(0.3f), Byte(0.6f), Byte(0.9f)})) << "first row, not first column";

    // The two floats are adjacent here, but each element of a float array takes a whole constant
    // register in the shader. The green channel is right only if the packed description makes the
    // runtime spread them out.
    float k[2] = {0.15f, 0.85f};
    EXPECT_EQ(effect_->SetFloatArray("k", k, 2), D3D_OK);
    Clear(0);
    DrawNamed("K");
    EXPECT_TRUE(Near(Pixel(1, 1), {Byte(0.15f), Byte(0.85f), 0}));

    D3DXPARAMETER_DESC desc;
    ASSERT_EQ(effect_->GetParameterDesc(effect_->GetParameterByName(nullptr, "m"), &desc), D3D_OK);
    EXPECT_EQ(desc.Class, D3DXPC_MATRIX_ROWS);
    EXPECT_EQ(desc.Rows, 4u);
    EXPECT_EQ(desc.Columns, 4u);
    ASSERT_EQ(effect_->GetParameterDesc(effect_->GetParameterByName(nullptr, "k"), &desc), D3D_OK);
    EXPECT_EQ(desc.Elements, 2u);
    // No sampler or shader refers to this texture, yet it must still be listed as a parameter with
    // its type.
    ASSERT_EQ(effect_->GetParameterDesc(effect_->GetParameterByName(nullptr, "unusedTex"), &desc), D3D_OK);
    EXPECT_EQ(desc.Type, D3DXPT_TEXTURE);
}

// Techniques are found by name and by index, in file order, with their
// annotations and those of parameters.
TEST_F(FxPackBed, TechniquesByNameAndHandle)
{
    ASSERT_TRUE(Load("float gain < float UIMin = 0.25; string UIName = \"Gain\"; > = 1.0;\n"
                     "float4 Red(float2 uv : TEXCOORD0) : COLOR0 { return float4(gain, 0, 0, 1); }\n"
                     "float4 Green(float2 uv : TEXCOORD0) : COLOR0 { return float4(0, gain, 0, 1); }\n"
                     "float4 Blue(float2 uv : TEXCOORD0) : COLOR0 { return float4(0, 0, gain, 1); }\n"
                     "technique MakeRed < int order = 7; > { pass { VertexShader = compile vs_2_0 PassVs();"
                     " PixelShader = compile ps_2_0 Red(); } }\n" +
                     Technique("MakeGreen", "Green") + Technique("MakeBlue", "Blue")));
    D3DXEFFECT_DESC desc;
    ASSERT_EQ(effect_->GetDesc(&desc), D3D_OK);
    // The counts cover top-level entries only: gain is the single parameter, and its annotations
    // UIMin and UIName are not added to it.
    EXPECT_EQ(desc.Techniques, 3u);
    EXPECT_EQ(desc.Parameters, 1u);
    // The handles are taken in an order unlike that of the file, and by name as well as by index,
    // so an effect that kept drawing its first or its latest technique would give a wrong colour.
    struct Case {
        D3DXHANDLE handle;
        Rgb want;
    } cases[] = {
        {effect_->GetTechniqueByName("MakeGreen"), {0, 255, 0}},
        {effect_->GetTechnique(0), {255, 0, 0}},
        {effect_->GetTechnique(2), {0, 0, 255}},
        {effect_->GetTechniqueByName("MakeRed"), {255, 0, 0}},
        {effect_->GetTechnique(1), {0, 255, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.handle, nullptr);
        Clear(0);
        Draw(c.handle);
        EXPECT_TRUE(Near(Pixel(2, 5), c.want));
    }
    EXPECT_EQ(effect_->GetTechniqueByName("MakePurple"), nullptr);
    D3DXTECHNIQUE_DESC td;
    ASSERT_EQ(effect_->GetTechniqueDesc(effect_->GetTechnique(1), &td), D3D_OK);
    EXPECT_STREQ(td.Name, "MakeGreen");

    D3DXHANDLE order = effect_->GetAnnotationByName(effect_->GetTechniqueByName("MakeRed"), "order");
    INT orderValue = 0;
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(effect_->GetInt(order, &orderValue), D3D_OK);
    EXPECT_EQ(orderValue, 7);
    D3DXHANDLE gain = effect_->GetParameterByName(nullptr, "gain");
    FLOAT uiMin = 0;
    EXPECT_EQ(effect_->GetFloat(effect_->GetAnnotationByName(gain, "UIMin"), &uiMin), D3D_OK);
    EXPECT_FLOAT_EQ(uiMin, 0.25f);
    LPCSTR uiName = nullptr;
    EXPECT_EQ(effect_->GetString(effect_->GetAnnotationByName(gain, "UIName"), &uiName), D3D_OK);
    EXPECT_STREQ(uiName ? uiName : "", "Gain");
}

// Pass render states are applied by BeginPass and put back by End; a state
// given as <parameter> follows the parameter.
TEST_F(FxPackBed, PassStatesAppliedAndRestored)
{
    ASSERT_TRUE(
        Load("bool useBlend = true; int writeMask = 15;\n"
             "float4 Half(float2 uv : TEXCOORD0) : COLOR0 { return float4(1, 1, 1, 0.5); }\n" +
             Technique("Blend", "Half",
                       "AlphaBlendEnable = TRUE; SrcBlend = SRCALPHA; DestBlend = INVSRCALPHA; CullMode = NONE;") +
             Technique("Cull", "Half", "AlphaBlendEnable = FALSE; CullMode = CW;") +
             Technique("Masked", "Half", "ColorWriteEnable = RED | BLUE; CullMode = NONE;") +
             Technique("ByParameter", "Half",
                       "AlphaBlendEnable = <useBlend>; SrcBlend = SRCALPHA; DestBlend = INVSRCALPHA;"
                       " ColorWriteEnable = <writeMask>;")));
    // A known starting point for the comparison after End. Four of these five states differ from
    // what the Blend technique sets, so a state left behind is noticed. Culling CCW keeps the
    // clockwise quad, which ByParameter relies on because it sets no cull mode.
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);

    Clear(D3DCOLOR_XRGB(0, 0, 0));
    // White with alpha 0.5 over black gives 1 * 0.5 + 0 * 0.5 = 0.5, or level 128. Without
    // blending the pixel would be 255.
    DrawNamed("Blend");
    EXPECT_TRUE(Near(Pixel(4, 4), {128, 128, 128})) << "blended half white over black";

    struct Restored {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } restored[] = {{D3DRS_ALPHABLENDENABLE, FALSE},
                    {D3DRS_SRCBLEND, D3DBLEND_ONE},
                    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                    {D3DRS_CULLMODE, D3DCULL_CCW},
                    {D3DRS_COLORWRITEENABLE, 0xF}};
    for (const Restored& r : restored) {
        // Starts from a value none of the states is expected to hold, so a query that fails and
        // writes nothing cannot pass for a match.
        DWORD value = 0xdeadbeef;
        device_->GetRenderState(r.state, &value);
        EXPECT_EQ(value, r.value) << "state " << r.state << " after End";
    }

    // The quad is wound clockwise on screen: culled by CW, kept by NONE.
    Clear(D3DCOLOR_XRGB(0, 0, 255));
    DrawNamed("Cull");
    EXPECT_TRUE(Near(Pixel(4, 4), {0, 0, 255})) << "CullMode = CW culls the quad";

    // Blending is off again by now, so white overwrites red and blue in full while green keeps the
    // cleared level of 100.
    Clear(D3DCOLOR_XRGB(0, 100, 0));
    DrawNamed("Masked");
    EXPECT_TRUE(Near(Pixel(4, 4), {255, 100, 255})) << "green channel not written";

    Clear(D3DCOLOR_XRGB(0, 0, 0));
    DrawNamed("ByParameter");
    EXPECT_TRUE(Near(Pixel(4, 4), {128, 128, 128}));
    // The same technique is drawn again with nothing but its parameters changed. States fixed at
    // packing time would give 128 in all channels once more.
    effect_->SetBool("useBlend", FALSE);
    effect_->SetInt("writeMask", D3DCOLORWRITEENABLE_GREEN);
    Clear(D3DCOLOR_XRGB(0, 0, 0));
    DrawNamed("ByParameter");
    EXPECT_TRUE(Near(Pixel(4, 4), {0, 255, 0})) << "blend off and green only, from the parameters";
}

// Integer and boolean values: the shader compiler of the test bed cannot use
// them in arithmetic, so they are read back through the effect and through
// the render state they feed.
TEST_F(FxPackBed, IntegerAndBooleanValues)
{
    ASSERT_TRUE(Load("int n = 0x3; int neg = -7; bool on = true; bool off = false; int mask = 2;\n"
                     "float4 Ps(float2 uv : TEXCOORD0) : COLOR0 { return 1; }\n" +
                     Technique("T", "Ps", "ColorWriteEnable = <mask>;")));
    struct Case {
        const char* name;
        INT want;
    } ints[] = {{"n", 3}, {"neg", -7}, {"mask", 2}};
    for (const Case& c : ints) {
        INT v = 0;
        EXPECT_EQ(effect_->GetInt(c.name, &v), D3D_OK) << c.name;
        EXPECT_EQ(v, c.want) << c.name;
    }
    // Each variable starts with the opposite of the expected value, so a call that leaves it
    // untouched fails the check.
    BOOL on = FALSE, off = TRUE;
    EXPECT_EQ(effect_->GetBool("on", &on), D3D_OK);
    EXPECT_EQ(effect_->GetBool("off", &off), D3D_OK);
    EXPECT_TRUE(on);
    EXPECT_FALSE(off);
    Clear(0);
    DrawNamed("T");
    EXPECT_TRUE(Near(Pixel(2, 2), {0, 255, 0})) << "initial mask 2 writes green only";
}

// Every pass state the packer knows lands on its own render state.
TEST_F(FxPackBed, EveryPassStateLandsOnItsRenderState)
{
    // Render states are DWORDs, and the float ones carry the bit pattern of the float rather than
    // a converted number: 1.5 is stored as 0x3FC00000, not as 1.
    auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    struct Case {
        const char* assignment;
        D3DRENDERSTATETYPE state;
        DWORD want;
    } cases[] = {
        {"ZEnable = USEW", D3DRS_ZENABLE, D3DZB_USEW},
        {"FillMode = WIREFRAME", D3DRS_FILLMODE, D3DFILL_WIREFRAME},
        {"ShadeMode = FLAT", D3DRS_SHADEMODE, D3DSHADE_FLAT},
        {"ZWriteEnable = FALSE", D3DRS_ZWRITEENABLE, FALSE},
        {"AlphaTestEnable = TRUE", D3DRS_ALPHATESTENABLE, TRUE},
        {"LastPixel = FALSE", D3DRS_LASTPIXEL, FALSE},
        {"SrcBlend = DESTCOLOR", D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
        {"DestBlend = INVSRCCOLOR", D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR},
        {"CullMode = CW", D3DRS_CULLMODE, D3DCULL_CW},
        {"ZFunc = GREATEREQUAL", D3DRS_ZFUNC, D3DCMP_GREATEREQUAL},
        {"AlphaRef = 77", D3DRS_ALPHAREF, 77},
        {"AlphaFunc = NOTEQUAL", D3DRS_ALPHAFUNC, D3DCMP_NOTEQUAL},
        {"DitherEnable = TRUE", D3DRS_DITHERENABLE, TRUE},
        {"AlphaBlendEnable = TRUE", D3DRS_ALPHABLENDENABLE, TRUE},
        {"FogEnable = TRUE", D3DRS_FOGENABLE, TRUE},
        {"SpecularEnable = TRUE", D3DRS_SPECULARENABLE, TRUE},
        {"FogColor = 0x00112233", D3DRS_FOGCOLOR, 0x00112233},
        {"FogTableMode = 3", D3DRS_FOGTABLEMODE, 3},
        {"FogStart = 0.25", D3DRS_FOGSTART, bits(0.25f)},
        {"FogEnd = 2.5", D3DRS_FOGEND, bits(2.5f)},
        {"FogDensity = 0.125", D3DRS_FOGDENSITY, bits(0.125f)},
        {"RangeFogEnable = TRUE", D3DRS_RANGEFOGENABLE, TRUE},
        {"StencilEnable = TRUE", D3DRS_STENCILENABLE, TRUE},
        {"StencilFail = REPLACE", D3DRS_STENCILFAIL, D3DSTENCILOP_REPLACE},
        {"StencilZFail = INCR", D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR},
        {"StencilPass = DECRSAT", D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT},
        {"StencilFunc = LESS", D3DRS_STENCILFUNC, D3DCMP_LESS},
        {"StencilRef = 5", D3DRS_STENCILREF, 5},
        {"StencilMask = 0x0f", D3DRS_STENCILMASK, 0x0f},
        {"StencilWriteMask = 0xf0", D3DRS_STENCILWRITEMASK, 0xf0},
        {"TextureFactor = 0x80402010", D3DRS_TEXTUREFACTOR, 0x80402010},
        {"Clipping = FALSE", D3DRS_CLIPPING, FALSE},
        {"Lighting = FALSE", D3DRS_LIGHTING, FALSE},
        {"Ambient = 0x00203040", D3DRS_AMBIENT, 0x00203040},
        {"ColorVertex = FALSE", D3DRS_COLORVERTEX, FALSE},
        {"NormalizeNormals = TRUE", D3DRS_NORMALIZENORMALS, TRUE},
        {"ClipPlaneEnable = 3", D3DRS_CLIPPLANEENABLE, 3},
        {"PointSize = 4.0", D3DRS_POINTSIZE, bits(4.0f)},
        {"PointSpriteEnable = TRUE", D3DRS_POINTSPRITEENABLE, TRUE},
        {"MultiSampleAntialias = FALSE", D3DRS_MULTISAMPLEANTIALIAS, FALSE},
        {"MultiSampleMask = 0x0000ffff", D3DRS_MULTISAMPLEMASK, 0x0000ffff},
        {"ColorWriteEnable = RED | ALPHA", D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA},
        {"BlendOp = REVSUBTRACT", D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT},
        {"ScissorTestEnable = TRUE", D3DRS_SCISSORTESTENABLE, TRUE},
        {"SlopeScaleDepthBias = 1.5", D3DRS_SLOPESCALEDEPTHBIAS, bits(1.5f)},
        {"AntialiasedLineEnable = TRUE", D3DRS_ANTIALIASEDLINEENABLE, TRUE},
        {"TwoSidedStencilMode = TRUE", D3DRS_TWOSIDEDSTENCILMODE, TRUE},
        {"CCW_StencilFail = ZERO", D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_ZERO},
        {"CCW_StencilZFail = INVERT", D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_INVERT},
        {"CCW_StencilPass = INCRSAT", D3DRS_CCW_STENCILPASS, D3DSTENCILOP_INCRSAT},
        {"CCW_StencilFunc = EQUAL", D3DRS_CCW_STENCILFUNC, D3DCMP_EQUAL},
        {"ColorWriteEnable1 = GREEN", D3DRS_COLORWRITEENABLE1, D3DCOLORWRITEENABLE_GREEN},
        {"ColorWriteEnable2 = BLUE", D3DRS_COLORWRITEENABLE2, D3DCOLORWRITEENABLE_BLUE},
        {"ColorWriteEnable3 = 0", D3DRS_COLORWRITEENABLE3, 0},
        {"BlendFactor = 0x01020304", D3DRS_BLENDFACTOR, 0x01020304},
        {"SRGBWriteEnable = TRUE", D3DRS_SRGBWRITEENABLE, TRUE},
        {"DepthBias = 0.0625", D3DRS_DEPTHBIAS, bits(0.0625f)},
        {"SeparateAlphaBlendEnable = TRUE", D3DRS_SEPARATEALPHABLENDENABLE, TRUE},
        {"SrcBlendAlpha = INVDESTALPHA", D3DRS_SRCBLENDALPHA, D3DBLEND_INVDESTALPHA},
        {"DestBlendAlpha = SRCALPHASAT", D3DRS_DESTBLENDALPHA, D3DBLEND_SRCALPHASAT},
        {"BlendOpAlpha = MAX", D3DRS_BLENDOPALPHA, D3DBLENDOP_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        // The pass holds the one state and no shaders. Nothing is drawn, so neither a scene nor a
        // vertex shader is needed; BeginPass alone has to bring the state to the device.
        ASSERT_TRUE(Load(std::string("technique T { pass { ") + c.assignment + "; } }\n"));
        DWORD before = 0, during = 0, after = 0;
        device_->GetRenderState(c.state, &before);
        UINT passes = 0;
        effect_->Begin(&passes, 0);
        effect_->BeginPass(0);
        // The value has to be read between BeginPass and End, since End puts the earlier one back.
        // Comparing against the value read before Begin avoids assuming the device's defaults.
        device_->GetRenderState(c.state, &during);
        effect_->EndPass();
        effect_->End();
        device_->GetRenderState(c.state, &after);
        EXPECT_EQ(during, c.want);
        EXPECT_EQ(after, before) << "restored by End";
    }
}

// Sampler states and texture references: two samplers over two textures,
// point against linear filtering, wrap against clamp addressing.
TEST_F(FxPackBed, SamplerStatesAndTextureReferences)
{
    // Three samplers share the ramp texture, so one SetTexture call has to reach all of them
    // through their <ramp> references. The tint sampler leaves its filters unset, which makes no
    // difference with a texture of one texel.
    ASSERT_TRUE(Load(
        "texture ramp; texture tint;\n"
        "sampler2D pointRamp = sampler_state { Texture = <ramp>; MinFilter = POINT; MagFilter = POINT;"
        " MipFilter = NONE; AddressU = CLAMP; AddressV = CLAMP; };\n"
        "sampler2D linearRamp = sampler_state { Texture = <ramp>; MinFilter = LINEAR; MagFilter = LINEAR;"
        " AddressU = CLAMP; AddressV = CLAMP; };\n"
        "sampler2D wrapRamp = sampler_state { Texture = <ramp>; MinFilter = POINT; MagFilter = POINT;"
        " AddressU = WRAP; AddressV = WRAP; };\n"
        "sampler2D tintSampler = sampler_state { Texture = <tint>; };\n"
        "float4 PsPoint(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(pointRamp, uv); }\n"
        "float4 PsLinear(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(linearRamp, uv); }\n"
        "float4 PsWrap(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(wrapRamp, uv * 2); }\n"
        "float4 PsClamp(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(pointRamp, uv * 2); }\n"
        "float4 PsTint(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(tintSampler, uv) * tex2D(pointRamp, uv); }\n" +
        Technique("Point", "PsPoint") + Technique("Linear", "PsLinear") + Technique("Wrap", "PsWrap") +
        Technique("Clamp", "PsClamp") + Technique("Tint", "PsTint")));
    IDirect3DTexture9* ramp = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    // Orange with full alpha. Multiplied by the ramp it gives 255, 128, 0 where the ramp is white
    // and black where it is black, so the Tint cases need both textures bound to the right
    // samplers.
    IDirect3DTexture9* tint = MakeTexture(1, 1, {0xFFFF8000});
    ASSERT_NE(ramp, nullptr);
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(effect_->SetTexture("ramp", ramp), D3D_OK);
    EXPECT_EQ(effect_->SetTexture("tint", tint), D3D_OK);
    // Pixel x of 8 samples u = (x + 0.5) / 8; the 2-texel ramp has texel
    // centres at u = 0.25 and 0.75.
    struct Case {
        const char* technique;
        int x;
        Rgb want;
    } cases[] = {
        {"Point", 3, {0, 0, 0}},        {"Point", 4, {255, 255, 255}}, {"Linear", 3, {96, 96, 96}},
        {"Linear", 4, {159, 159, 159}}, {"Linear", 0, {0, 0, 0}},      {"Wrap", 5, {0, 0, 0}},
        {"Wrap", 7, {255, 255, 255}},   {"Clamp", 5, {255, 255, 255}}, {"Tint", 6, {255, 128, 0}},
        {"Tint", 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.technique) + " x=" + std::to_string(c.x));
        // The background matches none of the expected colours, black included, so a quad that was
        // not drawn fails in every case.
        Clear(D3DCOLOR_XRGB(10, 20, 30));
        DrawNamed(c.technique);
        EXPECT_TRUE(Near(Pixel(c.x, 2), c.want, 3));
    }
    DWORD filter = 0xdeadbeef;
    device_->GetSamplerState(0, D3DSAMP_MAGFILTER, &filter);
    EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_POINT)) << "device default after End";
    // The effect holds references to textures set on it; they are dropped before the test gives up
    // its own.
    effect_->SetTexture("ramp", nullptr);
    effect_->SetTexture("tint", nullptr);
    ramp->Release();
    tint->Release();
}

// Minification follows MinFilter, not MagFilter: a 16-texel stripe pattern
// on 8 pixels puts every sample on a texel boundary.
TEST_F(FxPackBed, MinificationFollowsMinFilter)
{
    ASSERT_TRUE(Load("texture stripes;\n"
                     "sampler2D minPoint = sampler_state { Texture = <stripes>; MinFilter = POINT; MagFilter = LINEAR;"
                     " MipFilter = NONE; AddressU = CLAMP; };\n"
                     "sampler2D minLinear = sampler_state { Texture = <stripes>; MinFilter = LINEAR; MagFilter = POINT;"
                     " MipFilter = NONE; AddressU = CLAMP; };\n"
                     "float4 PsPoint(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(minPoint, uv); }\n"
                     "float4 PsLinear(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(minLinear, uv); }\n" +
                     Technique("Point", "PsPoint") + Technique("Linear", "PsLinear")));
    std::vector<DWORD> texels(16);
    // Pixel x samples at (x + 0.5) / 8 * 16 = 2x + 1 texels, the edge between an even black texel
    // and an odd white one. Linear filtering therefore mixes them half and half, to about 128.
    for (int i = 0; i < 16; ++i)
        texels[i] = (i % 2) ? 0xFFFFFFFF : 0xFF000000;
    IDirect3DTexture9* stripes = MakeTexture(16, 1, texels);
    ASSERT_NE(stripes, nullptr);
    effect_->SetTexture("stripes", stripes);
    // The outermost pixels are left out, and the six between them are checked with both samplers.
    // Their MagFilter settings are the reverse of their MinFilter, so a mix-up of the two swaps
    // the results.
    for (int x = 1; x < 7; ++x) {
        Clear(0);
        DrawNamed("Linear");
        EXPECT_TRUE(Near(Pixel(x, 3), {128, 128, 128}, 3)) << "linear x=" << x;
        Clear(0);
        DrawNamed("Point");
        // On an exact texel edge point sampling may pick either neighbour, so the test accepts
        // black or white within 3 levels and rejects only a blend. One channel is enough, as the
        // stripes are grey.
        const int g = static_cast<int>((Pixel(x, 3) >> 8) & 0xFF);
        EXPECT_TRUE(g <= 3 || g >= 252) << "point x=" << x << " gave " << g;
    }
    effect_->SetTexture("stripes", nullptr);
    stripes->Release();
}

// Each pass binds its own shaders: pass 0 moves the quad with its own vertex
// shader, pass 1 colours with another pixel shader, and passes run in order.
TEST_F(FxPackBed, OneShaderPerPassState)
{
    // LeftVs maps x from -1..1 to -1..0, so pass Left covers pixels 0 to 3 only. Pass All covers
    // the full target and adds its colour to what is there.
    ASSERT_TRUE(Load("VsOut LeftVs(float4 pos : POSITION, float2 uv : TEXCOORD0)\n"
                     "{ VsOut o; o.pos = float4(pos.x * 0.5 - 0.5, pos.y, pos.z, 1); o.uv = uv; return o; }\n"
                     "float4 Red(float2 uv : TEXCOORD0) : COLOR0 { return float4(1, 0, 0, 1); }\n"
                     "float4 Green(float2 uv : TEXCOORD0) : COLOR0 { return float4(0, 1, 0, 1); }\n"
                     "technique TwoPasses {\n"
                     "  pass Left { VertexShader = compile vs_2_0 LeftVs(); PixelShader = compile ps_2_0 Red(); }\n"
                     "  pass All { VertexShader = compile vs_3_0 PassVs(); PixelShader = compile ps_3_0 Green();\n"
                     "             AlphaBlendEnable = TRUE; SrcBlend = ONE; DestBlend = ONE; }\n"
                     "}\n"));
    D3DXHANDLE tech = effect_->GetTechniqueByName("TwoPasses");
    D3DXPASS_DESC pd;
    ASSERT_EQ(effect_->GetPassDesc(effect_->GetPass(tech, 1), &pd), D3D_OK);
    EXPECT_STREQ(pd.Name, "All");
    ASSERT_NE(pd.pPixelShaderFunction, nullptr);
    // Pass Left compiles its pixel shader as 2.0 and pass All as 3.0, so the version number shows
    // whether the description refers to the right pass's shader.
    EXPECT_EQ(D3DXGetShaderVersion(pd.pPixelShaderFunction), static_cast<DWORD>(D3DPS_VERSION(3, 0)));

    Clear(0);
    Draw(tech, 0);
    EXPECT_TRUE(Near(Pixel(1, 4), {255, 0, 0})) << "left half from pass 0";
    EXPECT_TRUE(Near(Pixel(6, 4), {0, 0, 0})) << "right half untouched by pass 0";
    Clear(0);
    Draw(tech);
    // Red from the first pass plus green from the second gives yellow on the left. The right half
    // has only the second pass over black, hence plain green.
    EXPECT_TRUE(Near(Pixel(1, 4), {255, 255, 0})) << "pass 1 adds green over pass 0";
    EXPECT_TRUE(Near(Pixel(6, 4), {0, 255, 0}));
}

// Macros reach both the structure (which technique exists) and the shaders.
TEST_F(FxPackBed, MacrosReachStructureAndShaders)
{
    // The source is the same text each time, so differences can come only from the macros. LEVEL
    // becomes part of the shader's arithmetic, 1 / 4.0 giving level 64, while WITH_EXTRA decides
    // whether a parameter is declared at all.
    const std::string src = "#if WITH_EXTRA\nfloat extra = 1;\n#endif\n"
                            "float4 Ps(float2 uv : TEXCOORD0) : COLOR0 { return float4(LEVEL / 4.0, 0, 0, 1); }\n" +
        Technique("T", "Ps");
    for (int level = 1; level <= 3; ++level) {
        ASSERT_TRUE(Load(src, {{"LEVEL", std::to_string(level)}, {"WITH_EXTRA", level == 2 ? "1" : "0"}}));
        Clear(0);
        DrawNamed("T");
        EXPECT_TRUE(Near(Pixel(0, 0), {Byte(level / 4.0f), 0, 0}));
        // Only level 2 sets WITH_EXTRA to 1. The parameter must be absent at level 3 again, after
        // an effect that had it.
        EXPECT_EQ(effect_->GetParameterByName(nullptr, "extra") != nullptr, level == 2);
    }
}

// What cannot be packed is refused with the file and line.
TEST_F(FxPackBed, RefusalsNameFileAndLine)
{
    WriteText("inc_bad.fxh", "float ok = 1;\n\nfloat bad = 1.0 / 3.0;\n");
    struct Case {
        const char* source;
        const char* want;
    } cases[] = {
        {"float4 Ps(float k) : COLOR0 { return k; }\n"
         "technique T { pass { PixelShader = compile ps_2_0 Ps(0.5); } }\n",
         "case.fx(3): uniform arguments"},
        {"\n#include \"inc_bad.fxh\"\nfloat after;\n", "inc_bad.fxh(3): values computed from expressions"},
        {"float4 Ps() : COLOR0 { return 1; }\ntechnique T { pass { PixelShader = compile ps_2_0 Missing(); } }\n",
         "case.fx(3): compiling Missing as ps_2_0 failed"},
        {"#include \"no_such.fxh\"\n", "no_such.fxh"},
        // Wine's compiler gives each unrolled literal a register of its own.
        {"sampler2D s;\nfloat4 Many(float2 uv : TEXCOORD0) : COLOR0 { float a = 0;\n"
         " [unroll] for (int i = 0; i < 300; i++) a += tex2D(s, uv + float2(i * 0.001, 0)).r * (i + 1.5);\n"
         " return a; }\ntechnique T { pass { PixelShader = compile ps_3_0 Many(); } }\n",
         "case.fx(6): Many compiled as ps_3_0 defines constant register c"},
    };
    for (const Case& c : cases) {
        // The file is written and packed here directly, with the same first line that Load adds,
        // because the test needs the packer's own message and no effect is to be created.
        WriteText("case.fx", "#include \"common.fxh\"\n" + std::string(c.source));
        std::vector<uint8_t> binary;
        std::string error;
        EXPECT_FALSE(fxpack::PackEffectFile(folder_ + "\\case.fx", {}, &binary, &error)) << c.source;
        EXPECT_NE(error.find(c.want), std::string::npos) << "message: " << error;
    }
}

} // namespace
