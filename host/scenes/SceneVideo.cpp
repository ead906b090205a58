// The game's cut-scenes: between frames of its own it plays a clip from its
// working folder through DirectShow, the way the game does it (a filter graph
// from CoCreateInstance, RenderFile, the video window on the game's window,
// Run, waiting for the end, Stop), twice in one run: intro.mv, which goes to
// the renderer on the game's device, or intro.MV, which the platform renders
// in a video window of its own. While each clip plays the screen is saved as
// videoN.bmp in the working folder; the game's frames before and after are one
// flat colour, so the picture after the clips shows whether the game's
// drawing reaches the screen again.
#include "host/GameScreen.h"
#include "host/Scene.h"
#include "host/Screenshot.h"
#include "tests/support/BedTime.h"

#include <cstdio>
#include <cstring>
#include <string>

// After the standard headers: it renames the C library's string functions.
#include <dshow.h>

namespace host {
namespace {

// The frames before which a clip plays.
constexpr int kClipFrames[] = {2, 5};
// How long a clip may take before the game gives up on it.
constexpr DWORD kClipTimeoutMs = 20000;
// When into a clip the screen is saved.
constexpr DWORD kPictureAtMs = 1200;
const DWORD kGameColour = 0x00C07830;

template <class T>
void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

class VideoScene final : public Scene {
public:
    explicit VideoScene(const wchar_t* clip) : clip_(clip) {}

    bool Start(HostEnv& env) override
    {
        comReady_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        if (const char* failed = OpenGameScreen(env, &dd_, &primary_, &back_, &clipper_)) {
            std::printf("video: %s failed\n", failed);
            return false;
        }
        return comReady_;
    }

    bool Frame(HostEnv& env, int index) override
    {
        const int clips = static_cast<int>(sizeof(kClipFrames) / sizeof(kClipFrames[0]));
        if (played_ < clips && index == kClipFrames[played_])
            PlayClip(env, ++played_);
        return DrawGameFrame();
    }

    void Stop(HostEnv&) override
    {
        std::printf("video: %d clips played, %d complete\n", played_, completed_);
        ReleaseAndClear(clipper_);
        ReleaseAndClear(back_);
        ReleaseAndClear(primary_);
        ReleaseAndClear(dd_);
        if (comReady_)
            CoUninitialize();
    }

private:
    bool DrawGameFrame()
    {
        DDBLTFX fx;
        std::memset(&fx, 0, sizeof(fx));
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = kGameColour;
        if (FAILED(back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
            return false;
        const HRESULT hr = primary_->Blt(nullptr, back_, nullptr, DDBLT_WAIT, nullptr);
        if (hr == DDERR_SURFACELOST) {
            primary_->Restore();
            return true;
        }
        return SUCCEEDED(hr);
    }

    // One clip, start to end; every failure is reported and the game goes on.
    void PlayClip(HostEnv& env, int number)
    {
        IGraphBuilder* graph = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(&graph));
        if (FAILED(hr)) {
            std::printf("video %d: no filter graph: 0x%08lX\n", number, static_cast<unsigned long>(hr));
            return;
        }
        hr = graph->RenderFile(clip_, nullptr);
        std::printf("video %d: RenderFile 0x%08lX\n", number, static_cast<unsigned long>(hr));
        IMediaControl* control = nullptr;
        IMediaEventEx* events = nullptr;
        IVideoWindow* window = nullptr;
        if (SUCCEEDED(hr)) {
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
            graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
            graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window));
        }
        if (window) {
            // What the game asks of the video window; with the renderer on the
            // game's device there is none behind it, and the game goes on.
            window->put_Owner(reinterpret_cast<OAHWND>(env.window));
            window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
            const HRESULT placed = window->SetWindowPosition(0, 0, env.width, env.height);
            std::printf("video %d: video window placed 0x%08lX\n", number, static_cast<unsigned long>(placed));
        }
        if (control && events) {
            const HRESULT run = control->Run();
            std::printf("video %d: Run 0x%08lX\n", number, static_cast<unsigned long>(run));
            if (SUCCEEDED(run))
                WaitForTheEnd(env, number, events);
            control->Stop();
        }
        if (window) {
            window->put_Visible(OAFALSE);
            window->put_Owner(0);
        }
        ReleaseAndClear(window);
        ReleaseAndClear(events);
        ReleaseAndClear(control);
        const ULONG left = graph->Release();
        std::printf("video %d: graph released (%lu left)\n", number, left);
    }

    void WaitForTheEnd(HostEnv& env, int number, IMediaEventEx* events)
    {
        const DWORD start = GetTickCount();
        bool pictureTaken = false;
        bool complete = false;
        while (!complete && GetTickCount() - start < testsupport::BedMs(kClipTimeoutMs)) {
            PumpMessages();
            long code = 0;
            LONG_PTR first = 0, second = 0;
            while (events->GetEvent(&code, &first, &second, 20) == S_OK) {
                if (code == EC_COMPLETE)
                    complete = true;
                else if (code == EC_ERRORABORT || code == EC_USERABORT)
                    std::printf("video %d: event 0x%lX (0x%08lX)\n", number, code, static_cast<unsigned long>(first));
                events->FreeEventParams(code, first, second);
            }
            if (!pictureTaken && GetTickCount() - start >= kPictureAtMs) {
                pictureTaken = true;
                const std::string path = "video" + std::to_string(number) + ".bmp";
                int captures = 0;
                const bool settled = SaveSettledWindowScreenshot(env.window, path.c_str(), &captures);
                std::printf("video %d: screenshot %s (%s after %d captures)\n", number, path.c_str(),
                            settled ? "settled" : "not settled", captures);
            }
        }
        const DWORD took = GetTickCount() - start;
        if (complete)
            ++completed_;
        std::printf("video %d: %s after %lu ms\n", number, complete ? "complete" : "not complete",
                    static_cast<unsigned long>(took));
    }

    const wchar_t* const clip_;
    bool comReady_ = false;
    int played_ = 0;
    int completed_ = 0;
    IDirectDraw4* dd_ = nullptr;
    IDirectDrawSurface4* primary_ = nullptr;
    IDirectDrawSurface4* back_ = nullptr;
    IDirectDrawClipper* clipper_ = nullptr;
};

} // namespace

std::unique_ptr<Scene> MakeVideoScene()
{
    return std::make_unique<VideoScene>(L"intro.mv");
}

std::unique_ptr<Scene> MakeVideoSceneOtherName()
{
    return std::make_unique<VideoScene>(L"intro.MV");
}

} // namespace host
