// The Direct3D 6 device: caps and texture formats, render, light, transform
// and texture-stage states as they reach the real Direct3D 9 device, its
// viewport list, and drawing read back from a render target.
#include "tests/d3d/D3D6Family.h"

#include <cstring>
#include <vector>

using namespace d3dbed;

namespace {

// The two records start from different fill bytes, 0xAB and 0xCD, so the closing memcmp can match
// only if GetCaps wrote every byte in which they differed. Checking the first record field by
// field and the second by comparison then covers both.
TEST_F(Family, GetCapsCopiesTheDescriptionIntoBoth)
{
    dx6::D3DDEVICEDESC hardware = Filled<dx6::D3DDEVICEDESC>(0xAB);
    dx6::D3DDEVICEDESC software = Filled<dx6::D3DDEVICEDESC>(0xCD);
    // The size must be set after the fill, since GetCaps takes it as the limit of what it may
    // write. Left as filled, the first record would declare 0xABABABAB bytes.
    hardware.dwSize = software.dwSize = sizeof(hardware);
    ASSERT_EQ(D3D_OK, device_->GetCaps(&hardware, &software));
    ExpectFixedDescription(hardware, "GetCaps hardware");
    EXPECT_EQ(0, std::memcmp(&hardware, &software, sizeof(hardware)));

    // A record declaring itself smaller is filled only that far.
    uint8_t small[100];
    std::memset(small, 0xEE, sizeof(small));
    // The record declares 40 of the buffer's 100 bytes, so offsets 0 to 39 may change and offset
    // 40 is the first that must still hold 0xEE. The call also shows that the second description
    // may be null.
    reinterpret_cast<dx6::D3DDEVICEDESC*>(small)->dwSize = 40;
    ASSERT_EQ(D3D_OK, device_->GetCaps(reinterpret_cast<dx6::D3DDEVICEDESC*>(small), nullptr));
    EXPECT_EQ(40u, reinterpret_cast<dx6::D3DDEVICEDESC*>(small)->dwSize);
    EXPECT_EQ(0x7FFu, reinterpret_cast<dx6::D3DDEVICEDESC*>(small)->dwFlags);
    EXPECT_EQ(0xEE, small[40]) << "nothing written past the declared size";
}

// The position in the list is checked as well as the content: entry i is compared with row i, so
// adding, dropping or moving a format breaks this test.
TEST_F(Family, EnumTextureFormatsOffersTwelveInOrder)
{
    struct Expected {
        const char* name;
        // DDPIXELFORMAT keeps its masks in unions, so the RGB names serve the other kinds too. L8
        // and A8L8 have their luminance mask in r, and A8 has no mask at all, just its depth of 8
        // in bits.
        DWORD flags, bits, r, g, b, a;
    };
    const Expected expected[] = {
        {"R3G3B2", DDPF_RGB, 8, 0xE0, 0x1C, 0x03, 0},
        {"X1R5G5B5", DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
        {"R5G6B5", DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
        {"R8G8B8", DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
        {"X8R8G8B8", DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {"X8B8G8R8", DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0},
        {"A4R4G4B4", DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
        {"A1R5G5B5", DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
        {"A8R8G8B8", DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {"L8", DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
        {"A8", DDPF_ALPHA, 8, 0, 0, 0, 0},
        {"A8L8", DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    };
    FormatCalls all;
    ASSERT_EQ(D3D_OK, device_->EnumTextureFormats(OnFormat, &all));
    // This has to be an ASSERT: the loop below indexes twelve entries and would read past the end
    // of a shorter list.
    ASSERT_EQ(12u, all.formats.size());
    for (size_t i = 0; i < 12; ++i) {
        const DDPIXELFORMAT& f = all.formats[i];
        const Expected& e = expected[i];
        EXPECT_EQ(e.flags, f.dwFlags) << e.name;
        EXPECT_EQ(e.bits, f.dwRGBBitCount) << e.name;
        EXPECT_EQ(e.r, f.dwRBitMask) << e.name;
        EXPECT_EQ(e.g, f.dwGBitMask) << e.name;
        EXPECT_EQ(e.b, f.dwBBitMask) << e.name;
        EXPECT_EQ(e.a, f.dwRGBAlphaBitMask) << e.name;
    }
    // Any answer other than D3DENUMRET_OK ends the list, not only CANCEL.
    for (HRESULT stop : {static_cast<HRESULT>(D3DENUMRET_CANCEL), static_cast<HRESULT>(2), E_FAIL}) {
        FormatCalls some;
        // The callback gives the stop answer at the third format, so exactly three are recorded.
        // Stopping is not an error: EnumTextureFormats still returns D3D_OK, even when the
        // callback's answer was E_FAIL.
        some.stopAfter = 3;
        some.stopWith = stop;
        ASSERT_EQ(D3D_OK, device_->EnumTextureFormats(OnFormat, &some));
        EXPECT_EQ(3u, some.formats.size()) << "stop answer " << stop;
    }
}

// --- render states --------------------------------------------------------

TEST_F(Family, RenderStatesIgnoredSynthesisedPassedOnReadBack)
{
    // Ignored: success, and the read gives 0 whatever was set.
    for (DWORD state : {2u, 4u, 10u, 30u, 33u, 40u, 47u}) {
        const auto s = static_cast<dx6::D3DRENDERSTATETYPE>(state);
        EXPECT_EQ(D3D_OK, device_->SetRenderState(s, 5)) << "ignored state " << state;
        // The marker shows that the read really wrote its output: a getter that returned success
        // without touching the value would leave 0xdeadbeef, not 0.
        DWORD value = 0xdeadbeef;
        EXPECT_EQ(D3D_OK, device_->GetRenderState(s, &value)) << "ignored state " << state;
        EXPECT_EQ(0u, value) << "ignored state " << state;
    }
    // Colour keying is kept by the device as 0 or 1.
    for (DWORD set : {7u, 1u, 0u}) {
        EXPECT_EQ(D3D_OK, device_->SetRenderState(dx6::D3DRENDERSTATE_COLORKEYENABLE, set));
        DWORD value = 0xdeadbeef;
        EXPECT_EQ(D3D_OK, device_->GetRenderState(dx6::D3DRENDERSTATE_COLORKEYENABLE, &value));
        // Any non-zero setting is reduced to 1, so 7 reads back as 1. The order 7, 1, 0 ends with
        // colour keying off.
        EXPECT_EQ(set ? 1u : 0u, value) << "colour key set to " << set;
    }
    // Passed on: the same number reaches Direct3D 9 and reads back from it.
    struct PassOn {
        // The state is a plain number because it is cast to both enumerations below, the Direct3D
        // 6 one for the call and the Direct3D 9 one for the check.
        DWORD state, value;
    };
    // Several states come twice with different values. A state that already happened to hold one
    // of them could pass that row without being written, but it could not pass both.
    const PassOn passOn[] = {
        {7, 0},
        {7, 1},
        {22, D3DCULL_CW},
        {22, D3DCULL_NONE},
        {27, TRUE},
        {27, FALSE},
        {19, D3DBLEND_SRCALPHA},
        {20, D3DBLEND_INVSRCALPHA},
        {28, TRUE},
        {28, FALSE},
        {34, 0x00123456},
        {23, D3DCMP_LESSEQUAL},
        {14, TRUE},
        {15, TRUE},
        {15, FALSE},
    };
    for (const PassOn& p : passOn) {
        const auto s = static_cast<dx6::D3DRENDERSTATETYPE>(p.state);
        EXPECT_EQ(D3D_OK, device_->SetRenderState(s, p.value)) << p.state;
        EXPECT_EQ(p.value, State9(static_cast<D3DRENDERSTATETYPE>(p.state))) << "state " << p.state;
        DWORD value = 0xdeadbeef;
        EXPECT_EQ(D3D_OK, device_->GetRenderState(s, &value)) << p.state;
        EXPECT_EQ(p.value, value) << "state " << p.state;
    }
}

TEST_F(Family, TextureMapBlendWithoutTextureBecomesStageZeroStates)
{
    // Stage 0 must have no texture here, as the expected values in the table are those for an
    // unbound stage.
    ASSERT_EQ(D3D_OK, device9_->SetTexture(0, nullptr));
    struct Case {
        DWORD blend;
        DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    };
    // Stage states start from a poison value so each case shows what it set.
    const DWORD P = 0x1F; // not a value any of these states takes
    // A P in a column means that the state must be left alone. MODULATE and MODULATEALPHA write
    // all six, ADD leaves ALPHAARG1 as it was, and DECAL and COPY write none of them.
    const Case cases[] = {
        {dx6::D3DTBLEND_MODULATE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
         D3DTA_CURRENT},
        {dx6::D3DTBLEND_MODULATEALPHA, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
         D3DTA_CURRENT},
        {dx6::D3DTBLEND_ADD, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, P, D3DTA_CURRENT},
        {dx6::D3DTBLEND_DECAL, P, P, P, P, P, P},
        {dx6::D3DTBLEND_COPY, P, P, P, P, P, P},
    };
    // Gives stage 1 a known value, against which each case checks that the blend wrote to stage 0
    // and not here.
    device9_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    for (const Case& c : cases) {
        // The poison is written again for every case. Without that, ADD would find the
        // D3DTA_TEXTURE that MODULATEALPHA left in ALPHAARG1 and its expected P would fail.
        for (D3DTEXTURESTAGESTATETYPE s :
             {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
            device9_->SetTextureStageState(0, s, P);
        EXPECT_EQ(D3D_OK, device_->SetRenderState(dx6::D3DRENDERSTATE_TEXTUREMAPBLEND, c.blend)) << c.blend;
        EXPECT_EQ(c.colorOp, Stage9(0, D3DTSS_COLOROP)) << "blend " << c.blend;
        EXPECT_EQ(c.colorArg1, Stage9(0, D3DTSS_COLORARG1)) << "blend " << c.blend;
        EXPECT_EQ(c.colorArg2, Stage9(0, D3DTSS_COLORARG2)) << "blend " << c.blend;
        EXPECT_EQ(c.alphaOp, Stage9(0, D3DTSS_ALPHAOP)) << "blend " << c.blend;
        EXPECT_EQ(c.alphaArg1, Stage9(0, D3DTSS_ALPHAARG1)) << "blend " << c.blend;
        EXPECT_EQ(c.alphaArg2, Stage9(0, D3DTSS_ALPHAARG2)) << "blend " << c.blend;
        EXPECT_EQ(static_cast<DWORD>(D3DTOP_DISABLE), Stage9(1, D3DTSS_COLOROP)) << "stage 1 untouched";
    }
    // The blend value itself is not kept: reading it asks Direct3D 9 for its
    // own state 21, which is not the blend just set.
    DWORD value = 0xdeadbeef;
    device_->SetRenderState(dx6::D3DRENDERSTATE_TEXTUREMAPBLEND, dx6::D3DTBLEND_ADD);
    device_->GetRenderState(dx6::D3DRENDERSTATE_TEXTUREMAPBLEND, &value);
    EXPECT_NE(static_cast<DWORD>(dx6::D3DTBLEND_ADD), value);
}

TEST_F(Family, LightStatesTranslate)
{
    // Ambient is forced to white, whatever the game asks.
    for (DWORD colour : {0u, 0x00404040u, 0xFF102030u}) {
        // Written straight to Direct3D 9 before each call, so the white read afterwards must come
        // from this SetLightState and not from the round before.
        device9_->SetRenderState(D3DRS_AMBIENT, 0x11111111);
        EXPECT_EQ(D3D_OK, device_->SetLightState(dx6::D3DLIGHTSTATE_AMBIENT, colour));
        EXPECT_EQ(0xFFFFFFFFu, State9(D3DRS_AMBIENT)) << std::hex << colour;
    }
    // The colour model is refused although it is a real light state. The numbers 0 and 9 lie just
    // outside the enumeration, which runs from 1 to 8.
    EXPECT_EQ(E_FAIL, device_->SetLightState(dx6::D3DLIGHTSTATE_COLORMODEL, 2));
    EXPECT_EQ(E_FAIL, device_->SetLightState(static_cast<dx6::D3DLIGHTSTATETYPE>(9), 0));
    EXPECT_EQ(E_FAIL, device_->SetLightState(static_cast<dx6::D3DLIGHTSTATETYPE>(0), 0));

    const float start = 10.0f, end = 250.0f, density = 0.25f;
    DWORD startBits, endBits, densityBits;
    // Render states carry floats as raw bits in a DWORD, so the bits are copied. A cast would
    // convert the number instead: 10.0f must travel as 0x41200000, not as 10.
    std::memcpy(&startBits, &start, 4);
    std::memcpy(&endBits, &end, 4);
    std::memcpy(&densityBits, &density, 4);
    struct Case {
        dx6::D3DLIGHTSTATETYPE state;
        DWORD value;
        // One light state can drive several render states. FOGMODE has to set both the table and
        // the vertex fog mode, while the other rows have a single target.
        std::vector<D3DRENDERSTATETYPE> targets;
    };
    const Case cases[] = {
        {dx6::D3DLIGHTSTATE_FOGMODE, D3DFOG_LINEAR, {D3DRS_FOGTABLEMODE, D3DRS_FOGVERTEXMODE}},
        {dx6::D3DLIGHTSTATE_FOGMODE, D3DFOG_EXP, {D3DRS_FOGTABLEMODE, D3DRS_FOGVERTEXMODE}},
        {dx6::D3DLIGHTSTATE_FOGSTART, startBits, {D3DRS_FOGSTART}},
        {dx6::D3DLIGHTSTATE_FOGEND, endBits, {D3DRS_FOGEND}},
        {dx6::D3DLIGHTSTATE_FOGDENSITY, densityBits, {D3DRS_FOGDENSITY}},
        {dx6::D3DLIGHTSTATE_COLORVERTEX, FALSE, {D3DRS_COLORVERTEX}},
        {dx6::D3DLIGHTSTATE_COLORVERTEX, TRUE, {D3DRS_COLORVERTEX}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(D3D_OK, device_->SetLightState(c.state, c.value)) << c.state;
        for (D3DRENDERSTATETYPE t : c.targets)
            EXPECT_EQ(c.value, State9(t)) << "light state " << c.state << " -> " << t;
    }
}

// --- transforms -----------------------------------------------------------

TEST_F(Family, TransformsTranslateTheirType)
{
    // The numbers need a real translation for the world matrices alone: 1 and 4 to 6 become
    // Direct3D 9's 256 to 259. View, projection and the texture transforms have the same number in
    // both versions.
    struct Case {
        DWORD legacy;
        D3DTRANSFORMSTATETYPE target;
    };
    const Case cases[] = {
        {1, D3DTS_WORLD},  {2, D3DTS_VIEW},   {3, D3DTS_PROJECTION}, {4, D3DTS_WORLD1},
        {5, D3DTS_WORLD2}, {6, D3DTS_WORLD3}, {16, D3DTS_TEXTURE0},  {17, D3DTS_TEXTURE1},
    };
    // Each matrix gets its own values, 1 to 16 for the first case, 101 to 116 for the second and
    // so on. A transform that landed in another one's slot would therefore not compare equal.
    float seed = 1.0f;
    for (const Case& c : cases) {
        dx6::D3DMATRIX m;
        float* f = reinterpret_cast<float*>(&m);
        for (int i = 0; i < 16; ++i)
            f[i] = seed + static_cast<float>(i);
        seed += 100.0f;
        const auto type = static_cast<dx6::D3DTRANSFORMSTATETYPE>(c.legacy);
        ASSERT_EQ(D3D_OK, device_->SetTransform(type, &m)) << c.legacy;
        D3DMATRIX got;
        ASSERT_EQ(D3D_OK, device9_->GetTransform(c.target, &got)) << c.legacy;
        // Both matrix types are sixteen floats in the same order, so a byte comparison also shows
        // that nothing was transposed or rounded on the way.
        EXPECT_EQ(0, std::memcmp(&m, &got, sizeof(got))) << "transform " << c.legacy << " -> " << c.target;
        dx6::D3DMATRIX back;
        ASSERT_EQ(D3D_OK, device_->GetTransform(type, &back));
        EXPECT_EQ(0, std::memcmp(&m, &back, sizeof(back))) << "read back " << c.legacy;
    }
    // Multiply: world = world * m, on Direct3D 9's world matrix.
    dx6::D3DMATRIX identity = {};
    float* id = reinterpret_cast<float*>(&identity);
    id[0] = id[5] = id[10] = id[15] = 1.0f;
    // The world matrix still holds 1 to 16 from the first case, so it is reset before the products
    // are taken.
    device_->SetTransform(dx6::D3DTRANSFORMSTATE_WORLD, &identity);
    dx6::D3DMATRIX scale = identity;
    reinterpret_cast<float*>(&scale)[0] = 3.0f;
    // Two multiplications tell a product from a plain assignment: _11 goes from 1 to 3 to 9,
    // whereas a call that merely replaced the matrix would leave 3.
    ASSERT_EQ(D3D_OK, device_->MultiplyTransform(dx6::D3DTRANSFORMSTATE_WORLD, &scale));
    ASSERT_EQ(D3D_OK, device_->MultiplyTransform(dx6::D3DTRANSFORMSTATE_WORLD, &scale));
    D3DMATRIX world;
    device9_->GetTransform(D3DTS_WORLD, &world);
    EXPECT_FLOAT_EQ(9.0f, world._11);
    device_->SetTransform(dx6::D3DTRANSFORMSTATE_WORLD, &identity);
}

// --- texture-stage states -------------------------------------------------

TEST_F(Family, SamplerStagesLandOnSamplerZero)
{
    // Both samplers start at POINT, so that the LINEAR set for stage 1 shows which of the two
    // received it.
    device9_->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device9_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    ASSERT_EQ(D3D_OK, device_->SetTextureStageState(1, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_LINEAR));
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), Sampler9(0, D3DSAMP_MAGFILTER));
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_POINT), Sampler9(1, D3DSAMP_MAGFILTER)) << "sampler 1 untouched";

    struct Case {
        DWORD stage;
        dx6::D3DTEXTURESTAGESTATETYPE state;
        DWORD value;
        D3DSAMPLERSTATETYPE sampler;
        // samplerValue is in Direct3D 9's numbering and readBack in Direct3D 6's. They are kept
        // apart because the filter enumerations disagree: mip filter NONE, POINT, LINEAR is 1, 2,
        // 3 in the old one and 0, 1, 2 in the new.
        DWORD samplerValue, readBack;
    };
    // The translation is not reversible for every filter. FLATCUBIC is 3 in Direct3D 6 and is set
    // as D3DTEXF_ANISOTROPIC, which then reads back as 5, the old magnification value for
    // ANISOTROPIC.
    const Case cases[] = {
        {0, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_POINT, D3DSAMP_MAGFILTER, D3DTEXF_POINT, 1},
        {0, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_ANISOTROPIC, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC, 5},
        {0, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_FLATCUBIC, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC, 5},
        {0, dx6::D3DTSS_MAGFILTER, dx6::D3DTFG_GAUSSIANCUBIC, D3DSAMP_MAGFILTER, D3DTEXF_GAUSSIANQUAD, 4},
        {2, dx6::D3DTSS_MINFILTER, dx6::D3DTFN_LINEAR, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, 2},
        {0, dx6::D3DTSS_MINFILTER, dx6::D3DTFN_ANISOTROPIC, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC, 3},
        {0, dx6::D3DTSS_MINFILTER, dx6::D3DTFN_POINT, D3DSAMP_MINFILTER, D3DTEXF_POINT, 1},
        {0, dx6::D3DTSS_MIPFILTER, dx6::D3DTFP_NONE, D3DSAMP_MIPFILTER, D3DTEXF_NONE, 1},
        {0, dx6::D3DTSS_MIPFILTER, dx6::D3DTFP_POINT, D3DSAMP_MIPFILTER, D3DTEXF_POINT, 2},
        {3, dx6::D3DTSS_MIPFILTER, dx6::D3DTFP_LINEAR, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR, 3},
        {0, dx6::D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
        {0, dx6::D3DTSS_ADDRESSV, D3DTADDRESS_MIRROR, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR},
        {0, dx6::D3DTSS_BORDERCOLOR, 0x00ABCDEF, D3DSAMP_BORDERCOLOR, 0x00ABCDEF, 0x00ABCDEF},
        {0, dx6::D3DTSS_MAXMIPLEVEL, 2, D3DSAMP_MAXMIPLEVEL, 2, 2},
        {0, dx6::D3DTSS_MAXANISOTROPY, 4, D3DSAMP_MAXANISOTROPY, 4, 4},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(D3D_OK, device_->SetTextureStageState(c.stage, c.state, c.value)) << c.state;
        // Sampler 0 is checked whatever the row's stage is, so the rows for stages 2 and 3 prove
        // the same redirection as the LINEAR call above.
        EXPECT_EQ(c.samplerValue, Sampler9(0, c.sampler)) << "stage state " << c.state << " value " << c.value;
        DWORD back = 0xdeadbeef;
        ASSERT_EQ(D3D_OK, device_->GetTextureStageState(c.stage, c.state, &back));
        EXPECT_EQ(c.readBack, back) << "read back of stage state " << c.state << " value " << c.value;
    }
    // ADDRESS sets both; its read gives V.
    device9_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    // Both directions hold MIRROR at this point, U from the line above and V from the table, so
    // finding CLAMP in both shows that this one call wrote them.
    ASSERT_EQ(D3D_OK, device_->SetTextureStageState(0, dx6::D3DTSS_ADDRESS, D3DTADDRESS_CLAMP));
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), Sampler9(0, D3DSAMP_ADDRESSU));
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), Sampler9(0, D3DSAMP_ADDRESSV));
    // Changes V behind the device's back. U is still CLAMP, so a read of ADDRESS that gives WRAP
    // can only have come from V.
    device9_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    DWORD address = 0;
    device_->GetTextureStageState(0, dx6::D3DTSS_ADDRESS, &address);
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_WRAP), address);

    // Other stage states stay stage states, on the stage given.
    ASSERT_EQ(D3D_OK, device_->SetTextureStageState(1, dx6::D3DTSS_COLOROP, D3DTOP_ADD));
    // Stage 1 is used on purpose: had COLOROP been redirected like the sampler states, the value
    // would have gone to stage 0 and this check would fail.
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), Stage9(1, D3DTSS_COLOROP));
    DWORD op = 0;
    device_->GetTextureStageState(1, dx6::D3DTSS_COLOROP, &op);
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), op);
    device_->SetTextureStageState(1, dx6::D3DTSS_COLOROP, D3DTOP_DISABLE);
    device9_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
}

TEST_F(Family, DeviceViewportListHoldsOneReferenceEach)
{
    // Each viewport starts with the one reference this test owns, so a count of 2 below means that
    // the device's list holds the other.
    dx6::IDirect3DViewport3* a = NewViewport();
    dx6::IDirect3DViewport3* b = NewViewport();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(D3D_OK, device_->AddViewport(a));
    EXPECT_EQ(2u, CountOf(a));
    EXPECT_EQ(E_INVALIDARG, device_->AddViewport(a)) << "already in the list";
    EXPECT_EQ(2u, CountOf(a)) << "one extra reference only";
    EXPECT_EQ(E_INVALIDARG, device_->DeleteViewport(b)) << "not in the list";
    EXPECT_EQ(E_INVALIDARG, device_->AddViewport(nullptr));
    EXPECT_EQ(D3D_OK, device_->AddViewport(b));
    // Removing a viewport gives back the list's reference, so the count returns to 1. A second
    // removal is refused, and the test's own Release is then the last one.
    EXPECT_EQ(D3D_OK, device_->DeleteViewport(a));
    EXPECT_EQ(1u, CountOf(a));
    EXPECT_EQ(E_INVALIDARG, device_->DeleteViewport(a));
    EXPECT_EQ(0u, a->Release());
    // The device's destruction releases what is still in its list.
    EXPECT_EQ(2u, CountOf(b));
    // Detach hands over the pointer without releasing it, so device_ does not release again a
    // device that the loop below has already destroyed.
    dx6::IDirect3DDevice3* dropped = device_.Detach();
    // Releases until the count is 0, however many references there are, because the list is let go
    // only on destruction. The pointer must not be used after this line.
    while (dropped->Release() > 0) {}
    EXPECT_EQ(1u, CountOf(b));
    EXPECT_EQ(0u, b->Release());
}

// --- drawing ----------------------------------------------------------------

struct TlVertex {
    // The position is already in screen space, with rhw as the reciprocal of w, so these vertices
    // bypass the transforms. The field order must follow the vertex format below, position first
    // and then diffuse.
    float x, y, z, rhw;
    DWORD diffuse;
};
// Describes the layout of TlVertex to Direct3D, so the two must be changed together or the draws
// will read the wrong bytes.
constexpr DWORD kTlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Fixture for tests that judge a draw by its pixels. SetUp prepares a black target, Quad places
// coloured geometry in one grid cell, and Cell reads the middle of that same cell back.
class Drawing : public Family {
protected:
    void SetUp() override
    {
        Family::SetUp();
        // A skip or fatal failure in the base SetUp merely returns from that function, so it must
        // be tested here before the device is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(target_.Create(device9_));
        D3DVIEWPORT9 full = {0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f};
        device9_->SetViewport(&full);
        SetPlainColourStates(device9_);
        // Opaque black is the background that later checks take to mean that nothing was drawn.
        // Only the colour target is cleared, so the depth and stencil arguments have no effect.
        device9_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }
    // A quad (two triangles) over the cell (cx, cy) of an 8x8 grid of 8-pixel cells.
    static void Quad(TlVertex* out, int cx, int cy, DWORD colour)
    {
        // The quad is inset by one pixel on each side, which keeps it off its neighbours. Cell (2,
        // 0) spans x 16 to 24, and its quad runs from 17 to 23 in x and 1 to 7 in y.
        const float x0 = cx * 8.0f + 1.0f, y0 = cy * 8.0f + 1.0f, x1 = x0 + 6.0f, y1 = y0 + 6.0f;
        // Both triangles run clockwise on the screen, so a cull mode treats them alike. The
        // caller's buffer must have room for six vertices.
        const TlVertex q[6] = {{x0, y0, 0.5f, 1.0f, colour}, {x1, y0, 0.5f, 1.0f, colour},
                               {x0, y1, 0.5f, 1.0f, colour}, {x1, y0, 0.5f, 1.0f, colour},
                               {x1, y1, 0.5f, 1.0f, colour}, {x0, y1, 0.5f, 1.0f, colour}};
        std::memcpy(out, q, sizeof(q));
    }
    // Reads the cell's centre, well inside the inset quad: cell (2, 0) is read at pixel (20, 4).
    uint32_t Cell(int cx, int cy) { return target_.Pixel(device9_, cx * 8 + 4, cy * 8 + 4); }

    Target target_;
};

TEST_F(Drawing, DrawPrimitiveCountsAndFormats)
{
    // Seven vertices as a list: two triangles, the seventh vertex unused.
    TlVertex list[7];
    Quad(list, 2, 0, 0xFFFF0000);
    // The spare vertex is white and sits at (60, 60), far from the red quad, where the check below
    // expects the background to be intact.
    list[6] = {60.0f, 60.0f, 0.5f, 1.0f, 0xFFFFFFFF};
    ASSERT_EQ(D3D_OK, device_->BeginScene());
    // A triangle strip of n vertices has n - 2 triangles and a line strip n - 1 lines, so one
    // vertex and none both come to -1. Direct3D 9 takes an unsigned primitive count, in which -1
    // would be enormous, so such draws must be refused.
    EXPECT_EQ(E_FAIL, device_->DrawPrimitive(dx6::D3DPT_TRIANGLESTRIP, kTlFvf, list, 1, 0)) << "strip of one";
    EXPECT_EQ(E_FAIL, device_->DrawPrimitive(dx6::D3DPT_LINESTRIP, kTlFvf, list, 0, 0)) << "line strip of none";
    // The count is rounded down: 7 / 3 gives two triangles, which are the six vertices of the
    // quad.
    EXPECT_EQ(D3D_OK, device_->DrawPrimitive(dx6::D3DPT_TRIANGLELIST, kTlFvf, list, 7, 0));
    ASSERT_EQ(D3D_OK, device_->EndScene());
    EXPECT_TRUE(ColourNear(Cell(2, 0), 0xFFFF0000));
    EXPECT_TRUE(ColourNear(target_.Pixel(device9_, 60, 60), 0xFF000000)) << "no third triangle";

    // With another vertex format left on the device, the draw still reads
    // the game's vertices by the format it names.
    device9_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    TlVertex other[6];
    // Another cell and another colour, so the red quad of the first draw cannot satisfy the check
    // on this one.
    Quad(other, 3, 0, 0xFF0000FF);
    device_->BeginScene();
    EXPECT_EQ(D3D_OK, device_->DrawPrimitive(dx6::D3DPT_TRIANGLELIST, kTlFvf, other, 6, 0));
    device_->EndScene();
    EXPECT_TRUE(ColourNear(Cell(3, 0), 0xFF0000FF));
}

TEST_F(Drawing, IndexedDrawLightingFollowsNormalMaterialAndFlag)
{
    struct LitVertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    // The geometry is there just to make the draws valid. This test looks at the render states
    // after each draw and reads no pixels.
    const LitVertex tri[3] = {{0, 0, 0, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, -1, 0, 0}, {0, 1, 0, 0, 0, -1, 0, 0}};
    WORD indices[3] = {0, 1, 2};
    const DWORD unlitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

    // An empty vertex or index array is a bad argument, E_INVALIDARG. An index count that is not
    // zero but too small for a single primitive gives E_FAIL instead.
    EXPECT_EQ(E_INVALIDARG,
              device_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLELIST, unlitFvf, const_cast<LitVertex*>(tri), 0, indices,
                                            3, 0));
    EXPECT_EQ(E_INVALIDARG,
              device_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLELIST, unlitFvf, const_cast<LitVertex*>(tri), 3, indices,
                                            0, 0));
    EXPECT_EQ(E_FAIL,
              device_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLESTRIP, unlitFvf, const_cast<LitVertex*>(tri), 3, indices,
                                            1, 0))
        << "a strip of one index never reaches Direct3D 9";

    dx6::IDirect3DMaterial3* material = NewMaterial();
    ASSERT_NE(nullptr, material);
    dx6::D3DMATERIALHANDLE handle = 0;
    material->GetHandle(device_.Get(), &handle);

    struct Case {
        const char* what;
        bool selectMaterial;
        DWORD fvf, flags;
        // The value expected in D3DRS_LIGHTING after the draw, not one that is set before it.
        DWORD lighting;
    };
    // Lighting needs three things at once: a normal in the vertex format, a selected material and
    // no D3DDP_DONOTLIGHT. The second row has them all and each other row lacks one. The last
    // shows that handle 0 takes back a material selected earlier.
    const Case cases[] = {
        {"normal, no material", false, unlitFvf, 0, FALSE},
        {"normal and material", true, unlitFvf, 0, TRUE},
        {"do-not-light flag", true, unlitFvf, D3DDP_DONOTLIGHT, FALSE},
        {"no normal", true, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 0, FALSE},
        {"material cleared again", false, unlitFvf, 0, FALSE},
    };
    device_->BeginScene();
    for (const Case& c : cases) {
        device_->SetLightState(dx6::D3DLIGHTSTATE_MATERIAL, c.selectMaterial ? handle : 0);
        // Sets the opposite of the expected value first, so a draw that left the state alone would
        // fail in every row.
        device9_->SetRenderState(D3DRS_LIGHTING, c.lighting ? FALSE : TRUE);
        EXPECT_EQ(D3D_OK,
                  device_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLELIST, c.fvf, const_cast<LitVertex*>(tri), 3, indices,
                                                3, c.flags))
            << c.what;
        EXPECT_EQ(c.lighting, State9(D3DRS_LIGHTING)) << c.what;
        DWORD fvf = 0;
        device9_->GetFVF(&fvf);
        EXPECT_EQ(c.fvf, fvf) << c.what;
    }
    device_->EndScene();
    // The last case selected handle 0, and a count of 0 here shows that neither the handle nor the
    // earlier selection still holds a reference.
    EXPECT_EQ(0u, material->Release());
}

// Colour keying: a texture whose left half has alpha 0 (as a keyed load
// leaves it), drawn with the device's indexed draw.
TEST_F(Drawing, ColourKeyAlphaTestWrapsIndexedDrawsOnly)
{
    // Two texels stretched over the full width give a keyed left half and an opaque right half.
    // The keyed texel is magenta, so it is plain to see when the alpha test does not drop it.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D_OK, device9_->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
    static_cast<uint32_t*>(locked.pBits)[0] = 0x00FF00FF; // keyed: alpha 0
    static_cast<uint32_t*>(locked.pBits)[1] = 0xFFFFFF00;
    texture->UnlockRect(0);
    device9_->SetTexture(0, texture);
    // Point sampling keeps the halves flat. Linear filtering would mix the two texels, alpha
    // included, and blur the border between kept and dropped pixels.
    device9_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device9_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    // Colour and alpha are both taken from the texture alone, so the texel's alpha is what the
    // alpha test compares.
    device9_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device9_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device9_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device9_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);

    struct TexVertex {
        float x, y, z, rhw, u, v;
    };
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
    auto quad = [](int row, TexVertex* out) {
        // Each case draws into its own band 16 pixels high, so all the results can be read after
        // the scene ends. Row 2 covers y 32 to 48.
        const float y0 = row * 16.0f, y1 = y0 + 16.0f;
        const TexVertex q[4] = {
            {0, y0, 0.5f, 1, 0, 0}, {64, y0, 0.5f, 1, 1, 0}, {0, y1, 0.5f, 1, 0, 1}, {64, y1, 0.5f, 1, 1, 1}};
        std::memcpy(out, q, sizeof(q));
    };
    // These indices give the same two triangles as a strip over the four vertices, so the indexed
    // and the plain draw cover the same area.
    WORD indices[6] = {0, 1, 2, 1, 3, 2};

    struct Case {
        const char* what;
        // The game's own alpha-test states, set directly on Direct3D 9 before the draw and
        // expected there unchanged after it.
        DWORD keyEnable, gameTest, gameRef, gameFunc;
        bool indexed;
        bool leftShowsBackground; // the keyed half dropped
    };
    // The first row gives the game's function as LESS with reference 0x80. Just switching the test
    // on would keep alpha 0 and drop 0xFF, the reverse of what is expected, so the draw must bring
    // its own comparison. In the third row the game's test is already on, and its ALWAYS has to
    // win, leaving the keyed half visible.
    const Case cases[] = {
        {"key on, indexed", 1, FALSE, 0x80, D3DCMP_LESS, true, true},
        {"key off, indexed", 0, FALSE, 0x80, D3DCMP_ALWAYS, true, false},
        {"key on, game's own alpha test left alone", 1, TRUE, 0x00, D3DCMP_ALWAYS, true, false},
        {"key on, plain draw untouched", 1, FALSE, 0x80, D3DCMP_ALWAYS, false, false},
    };
    int row = 0;
    device_->BeginScene();
    for (const Case& c : cases) {
        device9_->SetRenderState(D3DRS_ALPHATESTENABLE, c.gameTest);
        device9_->SetRenderState(D3DRS_ALPHAREF, c.gameRef);
        device9_->SetRenderState(D3DRS_ALPHAFUNC, c.gameFunc);
        device_->SetRenderState(dx6::D3DRENDERSTATE_COLORKEYENABLE, c.keyEnable);
        TexVertex v[4];
        quad(row, v);
        if (c.indexed) {
            EXPECT_EQ(D3D_OK,
                      device_->DrawIndexedPrimitive(dx6::D3DPT_TRIANGLELIST, fvf, v, 4, indices, 6, D3DDP_DONOTLIGHT))
                << c.what;
        } else {
            device9_->SetFVF(fvf);
            EXPECT_EQ(D3D_OK, device_->DrawPrimitive(dx6::D3DPT_TRIANGLESTRIP, fvf, v, 4, 0)) << c.what;
        }
        // The alpha test for keying lasts for the draw alone. If any of these three states leaked,
        // the game's following draws would lose pixels.
        EXPECT_EQ(c.gameTest, State9(D3DRS_ALPHATESTENABLE)) << c.what << ": state after the draw";
        EXPECT_EQ(c.gameRef, State9(D3DRS_ALPHAREF)) << c.what;
        EXPECT_EQ(c.gameFunc, State9(D3DRS_ALPHAFUNC)) << c.what;
        ++row;
    }
    device_->EndScene();
    row = 0;
    for (const Case& c : cases) {
        // Samples the middle of the band, on either side of the texel border at x 32: for row 2
        // that is (8, 40) and (56, 40).
        const uint32_t left = target_.Pixel(device9_, 8, row * 16 + 8);
        const uint32_t right = target_.Pixel(device9_, 56, row * 16 + 8);
        EXPECT_TRUE(ColourNear(left, c.leftShowsBackground ? 0xFF000000 : 0xFFFF00FF)) << c.what << ": keyed half";
        EXPECT_TRUE(ColourNear(right, 0xFFFFFF00)) << c.what << ": opaque half";
        ++row;
    }
    // The texture is unbound before its release because Direct3D 9 keeps a reference to a bound
    // texture, which would otherwise outlive this test's own.
    device9_->SetTexture(0, nullptr);
    texture->Release();
    device_->SetRenderState(dx6::D3DRENDERSTATE_COLORKEYENABLE, 0);
}

TEST_F(Family, MethodsWithoutBehaviourFailSafely)
{
    // A marker that is compared and not dereferenced. Failing calls must overwrite it with null,
    // so that a caller who looks at the pointer instead of the result does not follow a stale one.
    void* poison = reinterpret_cast<void*>(0xdeadbeef);
    dx6::IDirect3DVertexBuffer* buffer = static_cast<dx6::IDirect3DVertexBuffer*>(poison);
    EXPECT_TRUE(FAILED(d3d_->CreateVertexBuffer(nullptr, &buffer, 0, nullptr)));
    EXPECT_EQ(nullptr, buffer);
    EXPECT_TRUE(FAILED(d3d_->FindDevice(nullptr, nullptr)));
    EXPECT_TRUE(FAILED(device_->Begin(dx6::D3DPT_TRIANGLELIST, 0, 0)));
    EXPECT_TRUE(FAILED(device_->GetLightState(dx6::D3DLIGHTSTATE_AMBIENT, nullptr)));
    EXPECT_TRUE(FAILED(device_->DrawPrimitiveVB(dx6::D3DPT_TRIANGLELIST, nullptr, 0, 0, 0)));
    // Starts at a non-zero count to show that the failing call still clears its output.
    DWORD passes = 7;
    EXPECT_TRUE(FAILED(device_->ValidateDevice(&passes)));
    EXPECT_EQ(0u, passes);
    // Unlike the calls above, these two report success, even with null arguments.
    EXPECT_EQ(D3D_OK, device_->NextViewport(nullptr, nullptr, 0));
    EXPECT_EQ(D3D_OK, device_->GetCurrentViewport(nullptr));

    dx6::IDirect3DViewport3* viewport = NewViewport();
    ASSERT_NE(nullptr, viewport);
    dx6::IDirect3DLight* next = static_cast<dx6::IDirect3DLight*>(poison);
    EXPECT_TRUE(FAILED(viewport->NextLight(nullptr, &next, 0)));
    EXPECT_EQ(nullptr, next);
    EXPECT_TRUE(FAILED(viewport->Clear(0, nullptr, 0)));
    // A count of 0 shows that the failed calls on the viewport left no extra reference behind.
    EXPECT_EQ(0u, viewport->Release());

    // Scene brackets and eviction reach Direct3D 9.
    EXPECT_EQ(D3D_OK, device_->BeginScene());
    EXPECT_EQ(D3DERR_INVALIDCALL, device_->BeginScene()) << "Direct3D 9's answer to a nested scene";
    // The refused BeginScene opened nothing, so a single EndScene closes the scene.
    EXPECT_EQ(D3D_OK, device_->EndScene());
    EXPECT_EQ(D3D_OK, d3d_->EvictManagedTextures());
}

} // namespace
