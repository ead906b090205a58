// Time of one anti-aliasing run per preset at 1280x720 and 1920x1080, beside
// a plain StretchRect of the same size, measured in one run. Prints
// "name: value" figures.
#include "renderer/Smaa.h"
#include "tests/renderer/SmaaTestSupport.h"
#include "tests/support/BareDevice.h"
#include "tests/support/ColourDrawing.h"

#include <windows.h>
#include <d3d9.h>

#include <cmath>
#include <cstdio>

namespace {

using Vertex = testsupport::ColourVertex;

// Waits until the device has finished everything issued so far.
void Finish(IDirect3DDevice9* device)
{
    IDirect3DQuery9* query = nullptr;
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)))
        return;
    query->Issue(D3DISSUE_END);
    // S_FALSE means the GPU has not yet reached the event, so the loop spins on it. The flush flag
    // submits the queued commands; without it they could stay in the command buffer and the wait
    // might not end. A failure code also leaves the loop.
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {}
    query->Release();
}

void DrawScene(IDirect3DDevice9* device, IDirect3DSurface9* target, int w, int h)
{
    device->SetRenderTarget(0, target);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(20, 40, 60), 1.0f, 0);
    testsupport::SetColourVertexDrawing(device);
    device->BeginScene();
    // A fan of triangles: edges at many slopes.
    for (int i = 0; i < 24; ++i) {
        float fw = static_cast<float>(w), fh = static_cast<float>(h);
        // The step of 0.2618 radians is 15 degrees, so 24 triangles go once round the centre. Each
        // spans 0.13 radians, about half a step, which leaves background between neighbours and
        // gives every triangle two free edges.
        float a0 = i * 0.2618f, a1 = a0 + 0.13f;
        // The channels stay within a byte: at i = 23 red is 244 and green is 48, and blue peaks at
        // 228.
        DWORD c = D3DCOLOR_XRGB(60 + i * 8, 255 - i * 9, 128 + (i % 5) * 25);
        // Positions are target pixels. At 1280x720 the tips reach at most 576 across and 324 down
        // from (640, 360), so nothing is clipped.
        Vertex tri[3] = {{fw / 2, fh / 2, 0.5f, 1, c},
                         {fw / 2 + fw * 0.45f * std::cos(a0), fh / 2 + fh * 0.45f * std::sin(a0), 0.5f, 1, c},
                         {fw / 2 + fw * 0.45f * std::cos(a1), fh / 2 + fh * 0.45f * std::sin(a1), 0.5f, 1, c}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vertex));
    }
    device->EndScene();
}

} // namespace

int main()
{
    testsupport::BareDevice bed;
    if (!bed.Create(testsupport::BareDeviceOptions())) {
        std::fprintf(stderr, "no device: %s\n", bed.Reason().c_str());
        return 1;
    }
    IDirect3DDevice9* device = bed.Device();
    smaatest::PackingLoader loader;
    loader.device = device;
    loader.assetFolder = smaatest::ExeFolder() + "\\smaa_bench_assets";
    const int kRuns = 3;
    const int kStretchRuns = 20;
    struct Size {
        const char* name;
        int w, h;
    } sizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}};
    // Becomes 1 when a preset has no effect. The remaining presets are still measured, but the
    // pass verdict is withheld.
    int status = 0;
    for (const Size& s : sizes) {
        IDirect3DTexture9* frame = nullptr;
        IDirect3DSurface9* frameSurface = nullptr;
        IDirect3DSurface9* destination = nullptr;
        // The frame is a texture because Run takes one; drawing and StretchRect use its level 0
        // surface. A failed creation shows as a null pointer in the check below.
        device->CreateTexture(s.w, s.h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &frame, nullptr);
        if (frame)
            frame->GetSurfaceLevel(0, &frameSurface);
        device->CreateRenderTarget(s.w, s.h, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &destination, nullptr);
        if (!frameSurface || !destination) {
            std::fprintf(stderr, "no targets at %s\n", s.name);
            return 1;
        }
        DrawScene(device, frameSurface, s.w, s.h);
        // Drains the scene's drawing before the clock starts, or its cost would count towards the
        // first stretch.
        Finish(device);
        double start = testsupport::NowMs();
        for (int i = 0; i < kStretchRuns; ++i) {
            device->StretchRect(frameSurface, nullptr, destination, nullptr, D3DTEXF_LINEAR);
            // Waiting inside the loop charges each copy with its full completion. The preset loop
            // below waits the same way, so the two means can be compared.
            Finish(device);
        }
        const double stretchMs = (testsupport::NowMs() - start) / kStretchRuns;
        std::printf("smaa.stretch_ms_%s: %.3f\n", s.name, stretchMs);
        for (int preset = 1; preset <= 3; ++preset) {
            std::unique_ptr<Smaa> smaa = Smaa::Create(device, s.w, s.h, preset, loader.Callable());
            // The loader sets its last effect to null when packing or loading fails, so an object
            // alone does not prove there is an effect to time.
            if (!smaa || !loader.last) {
                std::fprintf(stderr, "preset %d: no effect (%s)\n", preset, loader.packError.c_str());
                status = 1;
                continue;
            }
            smaa->Run(frame, frame, destination, Smaa::kColor); // warm-up: shader set-up
            Finish(device);
            start = testsupport::NowMs();
            for (int i = 0; i < kRuns; ++i) {
                smaa->Run(frame, frame, destination, Smaa::kColor);
                Finish(device);
            }
            const double ms = (testsupport::NowMs() - start) / kRuns;
            std::printf("smaa.ms_%s_preset%d: %.3f\n", s.name, preset, ms);
            if (preset == 3 && s.w == 1920)
                std::printf("smaa.ratio_vs_stretch_1080p_preset3: %.3f\n", ms / stretchMs);
        }
        // Each preset's object was destroyed at the end of its loop pass, before these releases.
        // The level surface holds a reference of its own and needs its own Release.
        destination->Release();
        frameSurface->Release();
        frame->Release();
    }
    if (status == 0)
        std::printf("verdict: pass\n");
    return status;
}
