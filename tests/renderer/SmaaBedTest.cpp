// The anti-aliasing post-process on the test bed, with the effect packed from
// assets/shaders/smaa.fx and loaded through LoadEffectFile from the asset
// folder beside the test, as the module loads it.
#include "renderer/EffectCache.h"
#include "renderer/EffectLoader.h"
#include "renderer/Smaa.h"
#include "tests/renderer/SmaaTestSupport.h"
#include "tests/support/BareDevice.h"
#include "tests/support/ColourDrawing.h"
#include "tests/support/DrawSpy.h"
#include "tools/smaatables/SmaaTableData.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using smaatest::ExeFolder;
using smaatest::PackingLoader;
using smaatest::Wide;

std::vector<std::wstring>* g_messages = nullptr;
void RecordMessage(const std::wstring& text)
{
    if (g_messages)
        g_messages->push_back(text);
}
void NoPage(const wchar_t*) {}
void NoEnd(UINT) {}

using testsupport::ColourVertex;

class SmaaBed : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    static void SetUpTestSuite() { window_ = new testsupport::TestWindow(kWidth, kHeight); }

    static void TearDownTestSuite()
    {
        delete window_;
        window_ = nullptr;
    }

    void SetUp() override
    {
        testsupport::BareDeviceOptions options;
        options.width = kWidth;
        options.height = kHeight;
        if (!bed_.Create(options, window_->Get()))
            GTEST_SKIP() << bed_.Reason();
        device_ = bed_.Device();
        loader_.device = device_;
        loader_.assetFolder = ExeFolder() + "\\smaa_bed_assets";
        messages_.clear();
        g_messages = &messages_;
        previousSystem_ = SetEffectLoaderSystem({&RecordMessage, &NoPage, &NoEnd, &D3DXCreateEffect, nullptr});
        CreateFrameTargets();
    }

    void TearDown() override
    {
        SetEffectLoaderSystem(previousSystem_);
        g_messages = nullptr;
        ReleaseFrameTargets();
        device_ = nullptr;
        bed_.Release();
    }

    void CreateFrameTargets()
    {
        ASSERT_EQ(device_->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                         frame_.Receive(), nullptr),
                  D3D_OK);
        frame_->GetSurfaceLevel(0, frameSurface_.Receive());
        ASSERT_EQ(device_->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                              output_.Receive(), nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                       readback_.Receive(), nullptr),
                  D3D_OK);
    }

    void ReleaseFrameTargets()
    {
        frameSurface_.Reset();
        frame_.Reset();
        output_.Reset();
        readback_.Reset();
    }

    std::unique_ptr<Smaa> Make(int level, int width = kWidth, int height = kHeight)
    {
        return Smaa::Create(device_, width, height, level, loader_.Callable());
    }

    // The test scene: an axis-aligned rectangle, a shallow triangle and a
    // 45-degree triangle, white on black, drawn without anti-aliasing.
    void DrawScene(IDirect3DSurface9* target, float scale = 1.0f)
    {
        device_->SetRenderTarget(0, target);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        testsupport::SetColourVertexDrawing(device_);
        const DWORD white = D3DCOLOR_XRGB(255, 255, 255);
        ColourVertex rect[4] = {
            {16, 16, 0.5f, 1, white}, {304, 16, 0.5f, 1, white}, {16, 112, 0.5f, 1, white}, {304, 112, 0.5f, 1, white}};
        ColourVertex tris[6] = {{40, 230, 0.5f, 1, white},  {200, 130, 0.5f, 1, white},    {200, 230, 0.5f, 1, white},
                                {220, 230, 0.5f, 1, white}, {310, 130.5f, 0.5f, 1, white}, {310, 230, 0.5f, 1, white}};
        // Pixel centres sit at whole coordinates: scale about the corner of
        // the first pixel so each pixel maps onto a block of scale x scale.
        auto scaled = [scale](ColourVertex& v) {
            v.x = (v.x + 0.5f) * scale - 0.5f;
            v.y = (v.y + 0.5f) * scale - 0.5f;
        };
        for (ColourVertex& v : rect)
            scaled(v);
        for (ColourVertex& v : tris)
            scaled(v);
        device_->BeginScene();
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, rect, sizeof(ColourVertex));
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tris, sizeof(ColourVertex));
        device_->EndScene();
    }

    std::vector<DWORD> Read(IDirect3DSurface9* surface)
    {
        std::vector<DWORD> pixels;
        if (FAILED(device_->GetRenderTargetData(surface, readback_.Get())))
            return pixels;
        D3DLOCKED_RECT lr;
        if (FAILED(readback_->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
            return pixels;
        pixels.resize(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&pixels[y * kWidth], static_cast<const char*>(lr.pBits) + y * lr.Pitch, kWidth * 4);
        readback_->UnlockRect();
        return pixels;
    }

    void Save(IDirect3DSurface9* surface, const std::string& name)
    {
        std::string folder = ExeFolder() + "\\..\\smaa_pictures";
        CreateDirectoryA(folder.c_str(), nullptr);
        D3DXSaveSurfaceToFileA((folder + "\\" + name + ".bmp").c_str(), D3DXIFF_BMP, surface, nullptr, nullptr);
    }

    static int Green(DWORD c) { return static_cast<int>((c >> 8) & 0xff); }

    // How much each level (1 medium, 2 high, 3 ultra) changes the frame's green
    // over `area` against the frame as drawn; pictures saved as
    // <picture>_smaa_level<n> for the levels in `saved`.
    std::vector<long> ChangeByLevel(const RECT& area, const std::string& picture = "", std::vector<int> saved = {})
    {
        const std::vector<DWORD> plain = Read(frameSurface_.Get());
        std::vector<long> change(4, 0);
        for (int level = 1; level <= 3; ++level) {
            std::unique_ptr<Smaa> smaa = Make(level);
            EXPECT_NE(loader_.last, nullptr) << "level " << level;
            if (!loader_.last)
                continue;
            smaa->Run(frame_.Get(), frame_.Get(), output_.Get(), Smaa::kColor);
            const std::vector<DWORD> out = Read(output_.Get());
            for (LONG y = area.top; y < area.bottom; ++y)
                for (LONG x = area.left; x < area.right; ++x)
                    change[level] += std::abs(Green(out[y * kWidth + x]) - Green(plain[y * kWidth + x]));
            for (int n : saved)
                if (n == level)
                    Save(output_.Get(), picture + "_smaa_level" + std::to_string(level));
        }
        return change;
    }

    static testsupport::TestWindow* window_;
    testsupport::BareDevice bed_;
    IDirect3DDevice9* device_ = nullptr;
    ComPtr<IDirect3DTexture9> frame_;
    ComPtr<IDirect3DSurface9> frameSurface_;
    ComPtr<IDirect3DSurface9> output_;
    ComPtr<IDirect3DSurface9> readback_;
    PackingLoader loader_;
    std::vector<std::wstring> messages_;
    EffectLoaderSystem previousSystem_{};
};

testsupport::TestWindow* SmaaBed::window_ = nullptr;

TEST_F(SmaaBed, PresetFromLevelAndMacros)
{
    struct Case {
        int level;
        const char* macro;
    } cases[] = {{-3, "SMAA_PRESET_MEDIUM"}, {0, "SMAA_PRESET_MEDIUM"}, {1, "SMAA_PRESET_MEDIUM"},
                 {2, "SMAA_PRESET_HIGH"},    {3, "SMAA_PRESET_ULTRA"},  {4, "SMAA_PRESET_ULTRA"},
                 {5, "SMAA_PRESET_ULTRA"}};
    for (const Case& c : cases)
        EXPECT_STREQ(Smaa::PresetMacro(Smaa::PresetFromLevel(c.level)), c.macro) << "level " << c.level;
    EXPECT_EQ(Smaa::PixelSizeMacro(1024, 768), "float2(1.0 / 1024, 1.0 / 768)");

    std::unique_ptr<Smaa> smaa = Make(5, 1024, 768);
    ASSERT_NE(smaa, nullptr);
    ASSERT_EQ(loader_.macroLog.size(), 1u);
    const auto& macros = loader_.macroLog[0];
    ASSERT_EQ(macros.size(), 2u);
    EXPECT_EQ(macros[0].first, "SMAA_PIXEL_SIZE");
    EXPECT_EQ(macros[0].second, "float2(1.0 / 1024, 1.0 / 768)");
    EXPECT_EQ(macros[1].first, "SMAA_PRESET_ULTRA");
    EXPECT_EQ(macros[1].second, "1");

    // The same preset again does not rebuild; another one does.
    smaa->SetLevel(3);
    smaa->SetLevel(7);
    EXPECT_EQ(loader_.calls, 1);
    smaa->SetLevel(1);
    EXPECT_EQ(loader_.calls, 2);
    EXPECT_EQ(loader_.macroLog.back()[1].first, "SMAA_PRESET_MEDIUM");

    // The rebuilt effect is the one that runs.
    std::unique_ptr<Smaa> atFrameSize = Make(3);
    atFrameSize->SetLevel(1);
    ASSERT_NE(loader_.last, nullptr) << loader_.packError;
    DrawScene(frameSurface_.Get());
    const std::vector<DWORD> plain = Read(frameSurface_.Get());
    atFrameSize->Run(frame_.Get(), frame_.Get(), output_.Get(), Smaa::kColor);
    EXPECT_NE(Read(output_.Get()), plain) << "the run blended";
}

// Every preset packs and loads with every handle the object looks up.
TEST_F(SmaaBed, EveryPresetLoadsAtSeveralSizes)
{
    struct Size {
        int w, h;
    } sizes[] = {{640, 480}, {1024, 768}, {1280, 720}, {1920, 1080}};
    for (const Size& s : sizes) {
        for (int level = 1; level <= 3; ++level) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " level " + std::to_string(level));
            std::unique_ptr<Smaa> smaa = Make(level, s.w, s.h);
            ASSERT_NE(smaa, nullptr);
            ASSERT_NE(loader_.last, nullptr) << loader_.packError;
            ID3DXEffect* e = loader_.last;
            for (const char* p : {"threshld", "maxSearchSteps", "maxSearchStepsDiag", "cornerRounding", "areaTex2D",
                                  "searchTex2D", "colorTex2D", "depthTex2D", "edgesTex2D", "blendTex2D"})
                EXPECT_NE(e->GetParameterByName(nullptr, p), nullptr) << p;
            for (const char* t : {"LumaEdgeDetection", "ColorEdgeDetection", "DepthEdgeDetection",
                                  "BlendWeightCalculation", "NeighborhoodBlending"})
                EXPECT_NE(e->GetTechniqueByName(t), nullptr) << t;
            // The passes draw into the edges and blending-weight targets:
            // of the frame's size, four 8-bit channels.
            ComPtr<IDirect3DTexture9> frame;
            ComPtr<IDirect3DSurface9> output;
            ASSERT_EQ(device_->CreateTexture(s.w, s.h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                             frame.Receive(), nullptr),
                      D3D_OK);
            ASSERT_EQ(device_->CreateRenderTarget(s.w, s.h, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  output.Receive(), nullptr),
                      D3D_OK);
            testsupport::DrawSpy spy(device_);
            smaa->Run(frame.Get(), frame.Get(), output.Get(), Smaa::kColor);
            ASSERT_EQ(spy.draws.size(), 3u) << "one draw a pass";
            for (int pass = 0; pass < 2; ++pass) {
                const D3DSURFACE_DESC& target = spy.draws[pass].targetDesc;
                EXPECT_EQ(target.Width, static_cast<UINT>(s.w)) << "pass " << pass;
                EXPECT_EQ(target.Height, static_cast<UINT>(s.h)) << "pass " << pass;
                EXPECT_EQ(target.Format, D3DFMT_A8R8G8B8) << "pass " << pass;
            }
            EXPECT_NE(spy.draws[0].target, spy.draws[1].target) << "edges and weights apart";
            EXPECT_EQ(spy.draws[2].target, output.Get());
        }
    }
    EXPECT_TRUE(messages_.empty());
}

// The blending-weight pass samples the two lookup textures, which hold the
// tables row for row.
TEST_F(SmaaBed, LookupTexturesHoldTheTables)
{
    std::unique_ptr<Smaa> smaa = Make(2);
    ASSERT_NE(smaa, nullptr);
    ASSERT_NE(loader_.last, nullptr) << loader_.packError;
    testsupport::DrawSpy spy(device_);
    smaa->Run(frame_.Get(), frame_.Get(), output_.Get(), Smaa::kColor);
    ASSERT_EQ(spy.draws.size(), 3u) << "one draw a pass";
    const testsupport::DrawSpy::Draw& weights = spy.draws[1];
    struct Case {
        UINT width, height;
        D3DFORMAT format;
        const unsigned char* data;
        int rowBytes;
    } cases[] = {
        {160, 560, D3DFMT_A8L8, smaa::kAreaTableData, smaa::kAreaPitch},
        {66, 33, D3DFMT_L8, smaa::kSearchTableData, smaa::kSearchPitch},
    };
    for (const Case& c : cases) {
        const testsupport::DrawSpy::Texture* bound = testsupport::DrawSpy::Find(weights, c.width, c.height, c.format);
        ASSERT_NE(bound, nullptr) << c.width << "x" << c.height << " not bound for the weights";
        EXPECT_EQ(bound->levels, 1u);
        EXPECT_EQ(bound->level0.Usage, static_cast<DWORD>(D3DUSAGE_DYNAMIC));
        EXPECT_EQ(bound->level0.Pool, D3DPOOL_DEFAULT);
        IDirect3DTexture9* texture = bound->texture; // the object's own, alive while it is
        D3DLOCKED_RECT lr;
        ASSERT_EQ(texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        int differentRows = 0;
        for (UINT y = 0; y < c.height; ++y)
            differentRows += std::memcmp(static_cast<const char*>(lr.pBits) + y * lr.Pitch, c.data + y * c.rowBytes,
                                         static_cast<size_t>(c.rowBytes)) != 0;
        texture->UnlockRect(0);
        EXPECT_EQ(differentRows, 0);
    }
}

// What one level does to the test scene, against the plain copy.
struct SceneResult {
    int intermediateOnDiagonals = 0; // pixels strictly between black and white
    int intermediatePlain = 0;
    int flatChanged = 0;         // flat pixels that moved by more than 2
    int straightEdgeChanged = 0; // pixels along the rectangle's sides, away from corners
    int maxStraightDelta = 0;
};

TEST_F(SmaaBed, BlendsDiagonalEdgesAndKeepsFlatAreasAndStraightEdges)
{
    DrawScene(frameSurface_.Get());
    std::vector<DWORD> plain = Read(frameSurface_.Get());
    ASSERT_EQ(plain.size(), static_cast<size_t>(kWidth * kHeight));
    Save(frameSurface_.Get(), "scene_input");
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::unique_ptr<Smaa> smaa = Make(level);
        ASSERT_NE(smaa, nullptr);
        ASSERT_NE(loader_.last, nullptr) << loader_.packError;
        device_->SetRenderTarget(0, frameSurface_.Get());
        smaa->Run(frame_.Get(), frame_.Get(), output_.Get(), Smaa::kColor);
        IDirect3DSurface9* rt = nullptr;
        device_->GetRenderTarget(0, &rt);
        EXPECT_EQ(rt, frameSurface_.Get()) << "render target 0 restored";
        if (rt)
            rt->Release();
        std::vector<DWORD> out = Read(output_.Get());
        ASSERT_EQ(out.size(), plain.size());
        Save(output_.Get(), "scene_smaa_level" + std::to_string(level));

        SceneResult r;
        for (int y = 125; y < 235; ++y)
            for (int x = 30; x < 315; ++x) {
                int g = Green(out[y * kWidth + x]), p = Green(plain[y * kWidth + x]);
                r.intermediateOnDiagonals += g > 8 && g < 247;
                r.intermediatePlain += p > 8 && p < 247;
            }
        // Flat: inside the rectangle and the background far from any edge.
        for (int y = 30; y < 100; ++y)
            for (int x = 30; x < 290; ++x)
                r.flatChanged += std::abs(Green(out[y * kWidth + x]) - Green(plain[y * kWidth + x])) > 2;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < kWidth; ++x)
                r.flatChanged += std::abs(Green(out[y * kWidth + x]) - Green(plain[y * kWidth + x])) > 2;
        // The rectangle's sides, more than a search range from the corners.
        auto straight = [&](int x, int y) {
            int d = std::abs(Green(out[y * kWidth + x]) - Green(plain[y * kWidth + x]));
            r.straightEdgeChanged += d > 4;
            r.maxStraightDelta = std::max(r.maxStraightDelta, d);
        };
        for (int x = 90; x < 230; ++x) {
            straight(x, 15);
            straight(x, 16);
            straight(x, 111);
            straight(x, 112);
        }
        // The 96-pixel sides are within ultra's 64-pixel search of both
        // corners: only the shorter searches leave their middles alone.
        for (int y = 56; y < 72 && level < 3; ++y) {
            straight(15, y);
            straight(16, y);
            straight(303, y);
            straight(304, y);
        }
        EXPECT_EQ(r.intermediatePlain, 0) << "the plain copy has only black and white";
        EXPECT_GT(r.intermediateOnDiagonals, 150) << "diagonal edges blended";
        EXPECT_EQ(r.flatChanged, 0);
        EXPECT_EQ(r.straightEdgeChanged, 0) << "largest change " << r.maxStraightDelta;
        std::printf("level %d: %d blended diagonal pixels, straight-edge max delta %d\n", level,
                    r.intermediateOnDiagonals, r.maxStraightDelta);
    }
}

// The blended edge comes closer to the true coverage than the aliased one:
// the reference is the scene drawn at 4 x 4 the size and averaged down.
TEST_F(SmaaBed, BlendedEdgesApproachTheCoverage)
{
    const int k = 4;
    IDirect3DSurface9* big = nullptr;
    IDirect3DSurface9* bigRead = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(kWidth * k, kHeight * k, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &big,
                                          nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(kWidth * k, kHeight * k, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &bigRead, nullptr),
              D3D_OK);
    DrawScene(big, static_cast<float>(k));
    ASSERT_EQ(device_->GetRenderTargetData(big, bigRead), D3D_OK);
    std::vector<int> reference(kWidth * kHeight, 0);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bigRead->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < kHeight * k; ++y)
        for (int x = 0; x < kWidth * k; ++x)
            reference[(y / k) * kWidth + x / k] +=
                Green(reinterpret_cast<const DWORD*>(static_cast<const char*>(lr.pBits) + y * lr.Pitch)[x]);
    bigRead->UnlockRect();
    bigRead->Release();
    big->Release();
    for (int& r : reference)
        r /= k * k;

    DrawScene(frameSurface_.Get());
    std::vector<DWORD> plain = Read(frameSurface_.Get());
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::unique_ptr<Smaa> smaa = Make(level);
        ASSERT_NE(loader_.last, nullptr);
        smaa->Run(frame_.Get(), frame_.Get(), output_.Get(), Smaa::kColor);
        std::vector<DWORD> out = Read(output_.Get());
        // The triangles' sloped edges: pixels the reference shows partly
        // covered, away from the axis-aligned sides (which run through pixel
        // centres, so the reference halves them and nothing should blend them).
        long plainError = 0, smaaError = 0, pixels = 0;
        for (int y = 125; y < 228; ++y)
            for (int x = 30; x < 315; ++x) {
                int r = reference[y * kWidth + x];
                if (r < 16 || r > 239 || std::abs(x - 200) <= 1 || x >= 308)
                    continue;
                plainError += std::abs(Green(plain[y * kWidth + x]) - r);
                smaaError += std::abs(Green(out[y * kWidth + x]) - r);
                ++pixels;
            }
        ASSERT_GT(pixels, 200);
        std::printf("level %d: mean error on %ld edge pixels, aliased %.1f, blended %.1f\n", level, pixels,
                    double(plainError) / pixels, double(smaaError) / pixels);
        EXPECT_LT(smaaError * 2, plainError) << "blending removes at least half of the aliasing error";
    }
}

// A small square is a shape, not a staircase: with corner rounding (high
// and ultra) its corners stay much sharper than without (medium).
TEST_F(SmaaBed, CornerRoundingKeepsSmallShapesSharp)
{
    device_->SetRenderTarget(0, frameSurface_.Get());
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    D3DRECT square = {100, 100, 112, 112};
    device_->Clear(1, &square, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 255), 1.0f, 0);
    const std::vector<long> change = ChangeByLevel({96, 96, 116, 116}, "square", {1, 2});
    std::printf("change around a 12-pixel square: medium %ld, high %ld, ultra %ld\n", change[1], change[2], change[3]);
    EXPECT_GT(change[1], 0) << "without corner rounding the square's sides are blended as U shapes";
    EXPECT_LT(change[2] * 2, change[1]);
    EXPECT_LT(change[3] * 2, change[1]);
}

// A long, shallow edge (one step every 100 pixels) needs long searches to
// find where its steps end: ultra searches twice as far as high, so it blends
// much more of such an edge; high in turn further than medium.
TEST_F(SmaaBed, LongShallowEdgesBlendFurtherAtHigherLevels)
{
    DrawScene(frameSurface_.Get()); // for its state; the picture is cleared again
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    const DWORD white = D3DCOLOR_XRGB(255, 255, 255);
    const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
    // White below a line that falls 3 pixels over the frame's 320.
    ColourVertex below[] = {
        {0, 100.0f, 0, 1, white}, {w, 103.0f, 0, 1, white}, {0, h, 0, 1, white}, {w, h, 0, 1, white}};
    device_->BeginScene();
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, below, sizeof(ColourVertex));
    device_->EndScene();
    const std::vector<long> change = ChangeByLevel({0, 96, kWidth, 108});
    std::printf("change along a shallow edge: medium %ld, high %ld, ultra %ld\n", change[1], change[2], change[3]);
    EXPECT_GT(change[1], 0);
    EXPECT_GT(change[2], change[1] * 5 / 4) << "high searches further than medium";
    EXPECT_GT(change[3], change[2] * 5 / 4) << "ultra searches further than high";
}

// Luma and depth edge detection find the same diagonal edges.
TEST_F(SmaaBed, LumaAndDepthInputs)
{
    DrawScene(frameSurface_.Get());
    std::vector<DWORD> plain = Read(frameSurface_.Get());
    std::unique_ptr<Smaa> smaa = Make(2);
    ASSERT_NE(loader_.last, nullptr);
    for (int kind : {Smaa::kLuma, Smaa::kDepth}) {
        SCOPED_TRACE("input kind " + std::to_string(kind));
        device_->ColorFill(output_.Get(), nullptr, D3DCOLOR_XRGB(1, 2, 3));
        smaa->Run(frame_.Get(), frame_.Get(), output_.Get(), kind);
        std::vector<DWORD> out = Read(output_.Get());
        int intermediate = 0;
        for (int y = 125; y < 235; ++y)
            for (int x = 30; x < 315; ++x) {
                int g = Green(out[y * kWidth + x]);
                intermediate += g > 8 && g < 247;
            }
        EXPECT_GT(intermediate, 150);
    }
}

// Without an effect, or for an unknown input kind, the input is copied.
TEST_F(SmaaBed, CopiesTheInputWhenItCannotRun)
{
    DrawScene(frameSurface_.Get());
    std::vector<DWORD> plain = Read(frameSurface_.Get());
    std::unique_ptr<Smaa> broken =
        Smaa::Create(device_, kWidth, kHeight, 2, [](const char*, const char*, const D3DXMACRO*, DWORD) {
            return static_cast<ID3DXEffect*>(nullptr);
        });
    ASSERT_NE(broken, nullptr);
    std::unique_ptr<Smaa> working = Make(2);
    std::unique_ptr<Smaa> otherSize = Make(2, kWidth / 2, kHeight / 2);
    ASSERT_NE(loader_.last, nullptr) << "copied for its size, not for want of an effect";
    struct Case {
        Smaa* smaa;
        int kind;
    } cases[] = {
        {broken.get(), Smaa::kColor}, {working.get(), 7}, {working.get(), -1}, {otherSize.get(), Smaa::kColor}};
    for (const Case& c : cases) {
        device_->ColorFill(output_.Get(), nullptr, D3DCOLOR_XRGB(9, 9, 9));
        c.smaa->Run(frame_.Get(), frame_.Get(), output_.Get(), c.kind);
        EXPECT_EQ(Read(output_.Get()), plain) << "kind " << c.kind;
    }
}

// Device loss releases every default-pool object the object holds, so the
// device can reset; after the reset the same run gives the same picture.
TEST_F(SmaaBed, DeviceResetRebuildsTargetsAndTables)
{
    std::unique_ptr<Smaa> smaa = Make(3);
    ASSERT_NE(loader_.last, nullptr);
    DrawScene(frameSurface_.Get());
    smaa->Run(frame_.Get(), frame_.Get(), output_.Get(), Smaa::kColor);
    std::vector<DWORD> before = Read(output_.Get());

    smaa->OnLostDevice();
    ReleaseFrameTargets();
    IDirect3DSurface9* backBuffer = nullptr;
    device_->GetRenderTarget(0, &backBuffer);
    if (backBuffer)
        backBuffer->Release();
    D3DPRESENT_PARAMETERS pp = bed_.Parameters();
    ASSERT_EQ(device_->Reset(&pp), D3D_OK) << "a default-pool object survived the loss";
    smaa->OnResetDevice();
    CreateFrameTargets();
    DrawScene(frameSurface_.Get());
    smaa->Run(frame_.Get(), frame_.Get(), output_.Get(), Smaa::kColor);
    EXPECT_EQ(Read(output_.Get()), before);
    EXPECT_EQ(loader_.calls, 1) << "the effect survives a reset";
}

// LoadEffectFile: paths under the asset folder, includes from the include
// folder, and what the player is told on each failure.
class EffectLoaderBed : public SmaaBed {};

const D3DXMACRO kNoMacros[] = {{nullptr, nullptr}};

HRESULT WINAPI MissingRuntime(LPDIRECT3DDEVICE9, LPCVOID, UINT, const D3DXMACRO*, LPD3DXINCLUDE, DWORD,
                              LPD3DXEFFECTPOOL, LPD3DXEFFECT*, LPD3DXBUFFER*)
{
    return kMissingRuntime;
}

std::vector<std::string>* g_includeTexts = nullptr;
HRESULT WINAPI ReadIncludes(LPDIRECT3DDEVICE9, LPCVOID data, UINT size, const D3DXMACRO*, LPD3DXINCLUDE include, DWORD,
                            LPD3DXEFFECTPOOL, LPD3DXEFFECT*, LPD3DXBUFFER*)
{
    g_includeTexts->push_back(std::string(static_cast<const char*>(data), size));
    for (const char* name : {"one.fxh", "missing.fxh"}) {
        LPCVOID bytes = nullptr;
        UINT length = 0;
        if (SUCCEEDED(include->Open(D3DXINC_LOCAL, name, nullptr, &bytes, &length))) {
            g_includeTexts->push_back(std::string(static_cast<const char*>(bytes), length));
            include->Close(bytes);
        } else {
            g_includeTexts->push_back("<failed>");
        }
    }
    return E_FAIL;
}

std::vector<std::wstring>* g_pages = nullptr;
std::vector<UINT>* g_ends = nullptr;
void RecordPage(const wchar_t* page)
{
    g_pages->push_back(page);
}
void RecordEnd(UINT code)
{
    g_ends->push_back(code);
}

void WriteFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST_F(EffectLoaderBed, PathsIncludesAndMessages)
{
    const std::string folder = ExeFolder() + "\\loader_assets";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "\\fx").c_str(), nullptr);
    CreateDirectoryA((folder + "\\inc").c_str(), nullptr);
    WriteFile(folder + "\\fx\\main.fx", "main source");
    WriteFile(folder + "\\inc\\one.fxh", "included text");
    WriteFile(folder + "\\fx\\bad.fx", "technique T { pass { ZEnable = FALSE; } }\nthis is not an effect\n");

    // Missing file: the message names the whole path.
    EXPECT_EQ(LoadEffectFileFromFolder(Wide(folder), "fx\\absent.fx", "inc", device_, kNoMacros, 0), nullptr);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], L"\u65e0\u6cd5\u6253\u5f00\u6587\u4ef6 " + Wide(folder) + L"\\fx\\absent.fx");

    // The source reaches D3DX whole; includes come from the include folder.
    std::vector<std::string> texts;
    g_includeTexts = &texts;
    SetEffectLoaderSystem({&RecordMessage, &NoPage, &NoEnd, &ReadIncludes, nullptr});
    messages_.clear();
    EXPECT_EQ(LoadEffectFileFromFolder(Wide(folder), "fx\\main.fx", "inc", device_, kNoMacros, 0), nullptr);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "main source");
    EXPECT_EQ(texts[1], "included text");
    EXPECT_EQ(texts[2], "<failed>");
    ASSERT_EQ(messages_.size(), 1u);
    char code[64];
    std::snprintf(code, sizeof code, "0x%08lx ", static_cast<unsigned long>(E_FAIL));
    EXPECT_EQ(messages_[0], Wide(code) + Wide(folder) + L"\\fx\\main.fx") << "no compiler text: code and path";

    // Missing runtime: the message, the download page, the process ends with 0.
    std::vector<std::wstring> pages;
    std::vector<UINT> ends;
    g_pages = &pages;
    g_ends = &ends;
    SetEffectLoaderSystem({&RecordMessage, &RecordPage, &RecordEnd, &MissingRuntime, nullptr});
    messages_.clear();
    EXPECT_EQ(LoadEffectFileFromFolder(Wide(folder), "fx\\main.fx", "inc", device_, kNoMacros, 0), nullptr);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].compare(0, 32, L"Please install DirectX9 Runtime."), 0);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], kRuntimeDownloadPage);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], 0u);

    // A real compile failure shows the compiler's text.
    SetEffectLoaderSystem({&RecordMessage, &NoPage, &NoEnd, &D3DXCreateEffect, nullptr});
    messages_.clear();
    EXPECT_EQ(LoadEffectFileFromFolder(Wide(folder), "fx\\bad.fx", "inc", device_, kNoMacros, 0), nullptr);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].find(L"0x"), std::wstring::npos) << "compiler text, not the code";
    EXPECT_FALSE(messages_[0].empty());

    // Too long a path is not opened.
    messages_.clear();
    std::string longName(1100, 'a');
    EXPECT_EQ(LoadEffectFileFromFolder(Wide(folder), longName.c_str(), "inc", device_, kNoMacros, 0), nullptr);
    EXPECT_EQ(messages_.size(), 1u);
    g_includeTexts = nullptr;
    g_pages = nullptr;
    g_ends = nullptr;
}

// The loader's effect cache: a whole cached binary is loaded without
// compiling; a missing, damaged or refused one is passed over, the source
// compiled (and what compiles stored again) or its failure reported as
// without a cache.
struct CacheSeams {
    std::vector<std::string> created; // what reached D3DXCreateEffect
    int compiles = 0;
    std::vector<uint8_t> compiledBinary; // what "compiling" the source gives
};
CacheSeams* g_cache = nullptr;

HRESULT WINAPI RecordingCreate(LPDIRECT3DDEVICE9 device, LPCVOID data, UINT size, const D3DXMACRO* macros,
                               LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* effect,
                               LPD3DXBUFFER* errors)
{
    g_cache->created.emplace_back(static_cast<const char*>(data), size);
    return D3DXCreateEffect(device, data, size, macros, include, flags, pool, effect, errors);
}

bool FakeCompile(LPCVOID, UINT, const D3DXMACRO*, LPD3DXINCLUDE, DWORD, std::vector<uint8_t>* binary)
{
    ++g_cache->compiles;
    *binary = g_cache->compiledBinary;
    return true;
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return bytes;
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string AsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The key a cache file is named by.
effectcache::Digest KeyOfCacheFile(const std::wstring& path)
{
    effectcache::Digest key{};
    const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    for (size_t i = 0; i < key.size() && name.size() >= 2 * key.size(); ++i)
        key[i] = static_cast<uint8_t>(std::wcstoul(name.substr(2 * i, 2).c_str(), nullptr, 16));
    return key;
}

// The binary a cache file holds, or "" when it holds none for its key.
std::string CachedBinary(const std::wstring& path)
{
    const std::string file = ReadBytes(path);
    const uint8_t* binary = nullptr;
    size_t size = 0;
    if (!effectcache::DecodeCacheFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), KeyOfCacheFile(path),
                                      &binary, &size))
        return std::string();
    return std::string(reinterpret_cast<const char*>(binary), size);
}

struct DamagedCacheFile {
    std::string what;
    std::string bytes;
    bool reachesD3dx; // whole and of its key, so D3DX sees it: how it answers
                      // a cut effect is its own (Wine's refuses it or not from
                      // run to run); only the outcome must be sound either way
};

// Ways a cache file for `path` can be wrong, made from a whole one holding
// `binary`.
std::vector<DamagedCacheFile> DamagedCacheFiles(const std::wstring& path, const std::vector<uint8_t>& binary)
{
    const effectcache::Digest key = KeyOfCacheFile(path);
    const std::string whole = AsText(effectcache::EncodeCacheFile(key, binary.data(), binary.size()));
    std::string flipped = whole;
    flipped[whole.size() / 2] ^= 0x40;
    effectcache::Digest other = key;
    other[0] ^= 1;
    const std::vector<uint8_t> cut(binary.begin(), binary.begin() + binary.size() / 3);
    return {
        {"empty", "", false},
        {"text", "not a cache file at all", false},
        {"cut short", whole.substr(0, whole.size() - 1000), false},
        {"a byte changed", flipped, false},
        {"made for another key", AsText(effectcache::EncodeCacheFile(other, binary.data(), binary.size())), false},
        {"whole, holding a cut effect binary", AsText(effectcache::EncodeCacheFile(key, cut.data(), cut.size())), true},
    };
}

TEST_F(EffectLoaderBed, CachedBinaries)
{
    // Two binaries of the anti-aliasing effect: one stands in for a source
    // the bed's D3DX can load, the other for what compiling it gives, so a
    // load from the cache can be told from a load of the source.
    const D3DXMACRO macros[] = {
        {"SMAA_PIXEL_SIZE", "float2(1.0 / 320, 1.0 / 240)"}, {"SMAA_PRESET_MEDIUM", "1"}, {nullptr, nullptr}};
    std::vector<uint8_t> loadable, compiled;
    std::string error;
    ASSERT_TRUE(fxpack::PackEffectFile(smaatest::EffectSource(), {{"SMAA_PRESET_MEDIUM", "1"}}, &loadable, &error))
        << error;
    ASSERT_TRUE(fxpack::PackEffectFile(smaatest::EffectSource(), {{"SMAA_PRESET_HIGH", "1"}}, &compiled, &error))
        << error;
    const std::string folder = ExeFolder() + "\\loader_cache_assets";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "\\shaders").c_str(), nullptr);
    WriteFile(folder + "\\shaders\\loadable.fx", AsText(loadable));
    ASSERT_TRUE(CopyFileA(smaatest::EffectSource().c_str(), (folder + "\\shaders\\smaa.fx").c_str(), FALSE));
    const std::wstring wideFolder = Wide(folder);
    const std::wstring loadableCache = EffectCachePath(wideFolder, "shaders\\loadable.fx", "shaders", macros, 0);
    const std::wstring sourceCache = EffectCachePath(wideFolder, "shaders\\smaa.fx", "shaders", macros, 0);
    ASSERT_FALSE(loadableCache.empty());
    ASSERT_NE(loadableCache, sourceCache);
    DeleteFileW(loadableCache.c_str());
    DeleteFileW(sourceCache.c_str());
    RemoveDirectoryW((wideFolder + L"\\shaders\\cache").c_str());

    CacheSeams seams;
    seams.compiledBinary = compiled;
    g_cache = &seams;
    SetEffectLoaderSystem({&RecordMessage, &NoPage, &NoEnd, &RecordingCreate, &FakeCompile});
    auto load = [&](const char* file) {
        seams.created.clear();
        seams.compiles = 0;
        messages_.clear();
        ID3DXEffect* effect = LoadEffectFileFromFolder(wideFolder, file, "shaders", device_, macros, 0);
        if (effect)
            effect->Release();
        return effect != nullptr;
    };

    // Nothing cached: the source is loaded, compiled for the cache and stored
    // (the cache folder is made).
    ASSERT_TRUE(load("shaders\\loadable.fx"));
    ASSERT_EQ(seams.created.size(), 1u);
    EXPECT_EQ(seams.created[0], AsText(loadable));
    EXPECT_EQ(seams.compiles, 1);
    EXPECT_EQ(CachedBinary(loadableCache), AsText(compiled));

    // Cached: the binary is loaded and nothing compiled.
    ASSERT_TRUE(load("shaders\\loadable.fx"));
    ASSERT_EQ(seams.created.size(), 1u);
    EXPECT_EQ(seams.created[0], AsText(compiled));
    EXPECT_EQ(seams.compiles, 0);

    // A damaged cache file is passed over: loaded from the source, stored again.
    for (const DamagedCacheFile& c : DamagedCacheFiles(loadableCache, compiled)) {
        SCOPED_TRACE(c.what);
        WriteBytes(loadableCache, c.bytes);
        EXPECT_TRUE(load("shaders\\loadable.fx"));
        EXPECT_TRUE(messages_.empty());
        if (c.reachesD3dx && seams.created.size() == 1u)
            continue; // D3DX took the cut effect: loaded as it is, nothing compiled
        ASSERT_EQ(seams.created.size(), c.reachesD3dx ? 2u : 1u);
        EXPECT_EQ(seams.created.back(), AsText(loadable)) << "the source comes last";
        EXPECT_EQ(seams.compiles, 1);
        EXPECT_EQ(CachedBinary(loadableCache), AsText(compiled)) << "stored again";
    }

    // The real source, which the bed's D3DX cannot compile: without a cache
    // file the compiler's message, nothing stored; with one it loads.
    ASSERT_FALSE(load("shaders\\smaa.fx"));
    ASSERT_EQ(messages_.size(), 1u);
    const std::wstring uncached = messages_[0];
    EXPECT_EQ(seams.compiles, 0);
    EXPECT_EQ(GetFileAttributesW(sourceCache.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing stored";
    WriteBytes(sourceCache,
               AsText(effectcache::EncodeCacheFile(KeyOfCacheFile(sourceCache), compiled.data(), compiled.size())));
    EXPECT_TRUE(load("shaders\\smaa.fx"));
    EXPECT_TRUE(messages_.empty());

    // A damaged one: the same message as without it; the file is left alone.
    for (const DamagedCacheFile& c : DamagedCacheFiles(sourceCache, compiled)) {
        SCOPED_TRACE(c.what);
        WriteBytes(sourceCache, c.bytes);
        const bool loaded = load("shaders\\smaa.fx");
        if (c.reachesD3dx && loaded) {
            EXPECT_TRUE(messages_.empty()); // D3DX took the cut effect as it is
            continue;
        }
        EXPECT_FALSE(loaded);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0], uncached);
        EXPECT_EQ(seams.created.size(), c.reachesD3dx ? 2u : 1u);
        EXPECT_EQ(ReadBytes(sourceCache), c.bytes);
    }
    g_cache = nullptr;
}

} // namespace
