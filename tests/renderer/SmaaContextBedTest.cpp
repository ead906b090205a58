// The anti-aliasing object inside the device context: made through the
// context's post-process maker, its effect loaded by LoadEffectFile from the
// context's asset folder, run by ResolveFrameBuffer, and rebuilt by a device
// reset.
#include "renderer/Smaa.h"
#include "tests/support/ColourDrawing.h"
#include "tests/support/DeviceContextBed.h"
#include "tests/support/DeviceLossHook.h"
#include "tests/renderer/SmaaTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Vertex = testsupport::ColourVertex;

// The module's maker, counted: what the device context made shows here.
struct Made {
    int objects = 0;
    // Minus one means nothing was made, which keeps that case apart from a real level 0.
    int level = -1;
};
Made g_made;

// Passes its arguments on unchanged and records only a non-null result, so a failed make leaves
// the counters as they were.
std::unique_ptr<IFramePostProcess> CountingSmaaMaker(IDirect3DDevice9* device, int width, int height, int level,
                                                     void* pluginContext)
{
    std::unique_ptr<IFramePostProcess> made = MakeSmaaPostProcess(device, width, height, level, pluginContext);
    if (made) {
        ++g_made.objects;
        g_made.level = level;
    }
    return made;
}

class SmaaInDeviceContext : public ::testing::Test {
protected:
    // The assertions and the skip in here return from this helper only, not from the test that
    // called it. Each test must therefore check IsSkipped and HasFatalFailure before it touches
    // the device pointers, which are still null in those cases.
    void Start(int level)
    {
        DEVMODEA mode = {};
        // EnumDisplaySettings needs the structure's size filled in before the call.
        mode.dmSize = sizeof mode;
        ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
        width_ = static_cast<int>(mode.dmPelsWidth);
        height_ = static_cast<int>(mode.dmPelsHeight);
        // The binary the context's effect load will find in the build's
        // asset folder: the build packs the frame size of this screen at
        // every preset into the effect cache.
        const std::string pixelSize = Smaa::PixelSizeMacro(width_, height_);
        // The entries hold pointers into pixelSize, so that string has to outlive the array. The
        // null pair ends the list.
        const D3DXMACRO macros[] = {{"SMAA_PIXEL_SIZE", pixelSize.c_str()},
                                    {Smaa::PresetMacro(Smaa::PresetFromLevel(level)), "1"},
                                    {nullptr, nullptr}};
        const std::wstring cached = EffectCachePath(smaatest::Wide(smaatest::ExeFolder() + "\\nexil_assets"),
                                                    "shaders\\smaa.fx", "shaders", macros, 0);
        ASSERT_NE(GetFileAttributesW(cached.c_str()), INVALID_FILE_ATTRIBUTES)
            << "no cached effect for " << pixelSize << " (scripts/pack-effects fills the cache)";

        testsupport::DeviceContextOptions options;
        // Cleared before the bed starts, so that objects made during start-up are counted and
        // those of an earlier test are not.
        g_made = Made();
        options.beforeInitialize = [this, level](D3D9Context* device) {
            device->SetFramePostProcessMaker(&CountingSmaaMaker, static_cast<PluginSDK::IContext*>(bed_.Context()));
            device->SetSmaaLevel(level);
        };
        if (!bed_.Start(options))
            GTEST_SKIP() << bed_.Reason();
        device_ = bed_.DeviceContext();
        real_ = bed_.Device();
    }

    // The caller must release the returned surface. It is null when GetResource supplies nothing.
    IDirect3DSurface9* FrameBuffer()
    {
        IUnknown* object = nullptr;
        device_->GetResource(device_->GetFrameBufferId(), &object, nullptr, 0);
        return static_cast<IDirect3DSurface9*>(object);
    }

    // White shapes on black, with a shallow diagonal edge.
    void DrawScene()
    {
        IDirect3DSurface9* frame = FrameBuffer();
        ASSERT_NE(frame, nullptr);
        real_->SetRenderTarget(0, frame);
        real_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        testsupport::SetColourVertexDrawing(real_);
        const DWORD white = D3DCOLOR_XRGB(255, 255, 255);
        // The long edge falls 150 pixels over 400 columns, a step about every 2.7 columns. The
        // other two edges are exactly horizontal and vertical, so this is the only one with stairs
        // to smooth.
        Vertex tri[3] = {{50, 300, 0.5f, 1, white}, {450, 150, 0.5f, 1, white}, {450, 300, 0.5f, 1, white}};
        real_->BeginScene();
        real_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vertex));
        real_->EndScene();
        frame->Release();
    }

    // GetRenderTargetData needs a system-memory surface of the same size and format as its source.
    // Any failure gives an empty vector, which callers must rule out before they compare pictures.
    std::vector<DWORD> ReadAll(IDirect3DSurface9* surface)
    {
        std::vector<DWORD> out;
        IDirect3DSurface9* copy = nullptr;
        if (FAILED(real_->CreateOffscreenPlainSurface(width_, height_, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)))
            return out;
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(real_->GetRenderTargetData(surface, copy)) &&
            SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            out.resize(static_cast<size_t>(width_) * height_);
            // Rows are copied singly because the locked pitch may be larger than width * 4, while
            // the output is tightly packed.
            for (int y = 0; y < height_; ++y)
                std::memcpy(&out[static_cast<size_t>(y) * width_], static_cast<const char*>(lr.pBits) + y * lr.Pitch,
                            static_cast<size_t>(width_) * 4);
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }

    // The frame buffer and the back buffer after ResolveFrameBuffer.
    void Resolve(std::vector<DWORD>* frame, std::vector<DWORD>* back)
    {
        // The scene is redrawn on every call, and the frame buffer is read before it is resolved,
        // so *frame is the exact input of the picture in *back.
        DrawScene();
        IDirect3DSurface9* fb = FrameBuffer();
        *frame = ReadAll(fb);
        fb->Release();
        device_->ResolveFrameBuffer();
        IDirect3DSurface9* bb = nullptr;
        real_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        ASSERT_NE(bb, nullptr);
        *back = ReadAll(bb);
        bb->Release();
    }

    // Counts pixels whose green lies in 9 to 246. Pure black (0) and pure white (255) fall
    // outside, so on this scene a hit is a blended pixel; a green of 128, for example, counts.
    static int Intermediate(const std::vector<DWORD>& pixels)
    {
        int n = 0;
        for (DWORD c : pixels) {
            int g = static_cast<int>((c >> 8) & 0xff);
            n += g > 8 && g < 247;
        }
        return n;
    }

    testsupport::DeviceContextBed bed_;
    D3D9Context* device_ = nullptr;
    IDirect3DDevice9* real_ = nullptr;
    int width_ = 0, height_ = 0;
};

TEST_F(SmaaInDeviceContext, LevelZeroIsThePlainStretch)
{
    Start(0);
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(g_made.objects, 1) << "the object exists, switched off by the level";
    EXPECT_EQ(g_made.level, 0);
    std::vector<DWORD> frame, back;
    Resolve(&frame, &back);
    // Two empty vectors would compare equal, so a failed read has to be caught before the
    // comparison.
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(back, frame) << "byte for byte";
    EXPECT_EQ(Intermediate(back), 0);
}

TEST_F(SmaaInDeviceContext, PositiveLevelBlendsAndSurvivesAReset)
{
    Start(2);
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(g_made.objects, 1);
    EXPECT_EQ(g_made.level, 2);
    std::vector<DWORD> frame, back;
    Resolve(&frame, &back);
    ASSERT_FALSE(back.empty());
    // The input has only black and white, so any grey counted in the back buffer was added by the
    // resolve.
    EXPECT_EQ(Intermediate(frame), 0);
    EXPECT_GT(Intermediate(back), 200) << "the diagonal edge is blended: the effect came from the asset folder";

    // A reset releases and rebuilds the object's targets and tables; the
    // reset itself fails if any default-pool object is left alive.
    testsupport::DeviceLossHook hook(real_);
    device_->OnDeviceLost();
    hook.Lose();
    EXPECT_EQ(device_->ResetDevice(), 0);
    EXPECT_EQ(hook.lastResetResult, D3D_OK);
    std::vector<DWORD> frame2, back2;
    Resolve(&frame2, &back2);
    // The scene is the same on each draw, so the picture from before the reset serves as the
    // expected result.
    EXPECT_EQ(back2, back) << "the same picture after the reset: targets and tables are back";

    // Level 0 at run time: the plain stretch again.
    device_->SetSmaaLevel(0);
    Resolve(&frame2, &back2);
    EXPECT_EQ(back2, frame2);
}

} // namespace
