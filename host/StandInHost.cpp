// Stand-in host: plays the game's role against the module.
//
//   standin_host.exe [--scene NAME] [--frames N] [--size WxH] [--screenshot FILE.bmp]
//                    [--first-screenshot FILE.bmp] [--anisotropic] [--list]
//                    [--steady-after N [--warm-up-ms MS]]
//
// --steady-after N also prints the frame rate of the frames after the first
// N; with --warm-up-ms those first frames last at least MS milliseconds too
// (the module's welcome banner shows for the first seconds), and as many
// frames as without it are measured after them.
//
// --screenshot captures the last frame, --first-screenshot the first one (a
// scene that changes over time shows there what the last frame may not).
//
// Like the game it registers the window class "Tq8MWFRAM", creates its main
// window and obtains DirectDraw through the imported DirectDrawCreate, then
// runs a frame loop. Run from a folder holding ddraw.dll and nexil_assets/
// with the native override on, it runs on the module; with the override off,
// on the platform's own DirectDraw.
//
// Exit codes: 0 done, 2 bad command line, 3 DirectDrawCreate failed,
// 4 scene failed to start, 5 a frame failed, 6 screenshot failed or never settled.
#include "host/Scene.h"
#include "host/GameScreen.h"
#include "host/Screenshot.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kWindowClass[] = "Tq8MWFRAM";
// Extra presents of the last frame before a screenshot.
const int kHeldFrames = 3;

struct Options {
    std::string scene = "blank";
    int frames = 60;
    int steadyAfter = 0; // frames left out of the steady figure (0: none printed)
    int warmUpMs = 0;    // and the time they last at least
    int width = 800;
    int height = 600;
    std::string screenshot;
    std::string firstScreenshot;
    bool anisotropic = false;
    bool list = false;
};

bool ParseSize(const char* text, int* w, int* h)
{
    return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0 && *w <= 8192 && *h <= 8192;
}

bool ParseOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(a, "--scene") == 0 && hasValue)
            o->scene = argv[++i];
        else if (std::strcmp(a, "--frames") == 0 && hasValue)
            o->frames = std::atoi(argv[++i]);
        else if (std::strcmp(a, "--steady-after") == 0 && hasValue)
            o->steadyAfter = std::atoi(argv[++i]);
        else if (std::strcmp(a, "--warm-up-ms") == 0 && hasValue)
            o->warmUpMs = std::atoi(argv[++i]);
        else if (std::strcmp(a, "--size") == 0 && hasValue) {
            if (!ParseSize(argv[++i], &o->width, &o->height))
                return false;
        } else if (std::strcmp(a, "--screenshot") == 0 && hasValue)
            o->screenshot = argv[++i];
        else if (std::strcmp(a, "--first-screenshot") == 0 && hasValue)
            o->firstScreenshot = argv[++i];
        else if (std::strcmp(a, "--anisotropic") == 0)
            o->anisotropic = true;
        else if (std::strcmp(a, "--list") == 0)
            o->list = true;
        else if (std::strcmp(a, "w") == 0)
            continue; // the game's windowed-mode argument: for the module, which reads the command line
        else
            return false;
    }
    return o->frames >= 0 && o->steadyAfter >= 0 && o->warmUpMs >= 0 && o->warmUpMs <= 600000 &&
        (o->warmUpMs == 0 || (o->steadyAfter > 0 && o->steadyAfter < o->frames));
}

using host::PumpMessages;

// Which ddraw.dll answered: the module exports RegisterScriptApi, the
// platform's own does not (Wine may report its built-in library under the
// path of a file of the same name it found first).
std::string DescribeDirectDrawModule()
{
    char path[MAX_PATH] = {};
    HMODULE m = GetModuleHandleA("ddraw.dll");
    if (!m || !GetModuleFileNameA(m, path, MAX_PATH))
        return "(not loaded)";
    const bool module = GetProcAddress(m, "RegisterScriptApi") != nullptr;
    return std::string(path) + (module ? " (module)" : " (platform)");
}

// Draws frame `index` again a few times, unchanged, so the picture on the
// screen is that frame whichever of its presents the capture meets, however
// slowly the machine brings them out, and saves it (a run of no frames saves
// what the window shows). The run's exit code:
// 0, 5 when a frame failed, 6 when the capture failed or never settled.
int HoldAndCapture(host::Scene& scene, host::HostEnv& env, int index, const std::string& path)
{
    for (int i = 0; i < kHeldFrames && index >= 0; ++i) {
        PumpMessages();
        if (!scene.Frame(env, index))
            return 5;
    }
    int captures = 0;
    if (host::SaveSettledWindowScreenshot(env.window, path.c_str(), &captures)) {
        std::printf("host: screenshot %s of frame %d (settled after %d captures)\n", path.c_str(), index, captures);
        return 0;
    }
    std::printf("host: screenshot %s did not settle in %d captures\n", path.c_str(), captures);
    return 6;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: standin_host [--scene NAME] [--frames N] [--size WxH] "
                     "[--screenshot FILE.bmp] [--first-screenshot FILE.bmp] [--anisotropic] [--list] "
                     "[--steady-after N [--warm-up-ms MS]]\n");
        return 2;
    }
    int sceneCount = 0;
    const host::SceneEntry* scenes = host::Scenes(&sceneCount);
    if (opt.list) {
        for (int i = 0; i < sceneCount; ++i)
            std::printf("%-20s %s\n", scenes[i].name, scenes[i].description);
        return 0;
    }
    const host::SceneEntry* entry = host::FindScene(opt.scene.c_str());
    if (!entry) {
        std::fprintf(stderr, "host: unknown scene '%s' (see --list)\n", opt.scene.c_str());
        return 2;
    }

    host::HostEnv env;
    env.instance = GetModuleHandleA(nullptr);
    env.width = opt.width;
    env.height = opt.height;
    env.frames = opt.frames;
    env.anisotropic = opt.anisotropic;

    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = host::GameWindowProc;
    wc.hInstance = env.instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExA(&wc)) {
        std::fprintf(stderr, "host: RegisterClassExA failed (%lu)\n", GetLastError());
        return 4;
    }
    // A borderless window at the origin: the client area is the captured
    // screen area, at the host's resolution.
    env.window = CreateWindowExA(0, kWindowClass, "Stand-in host", WS_POPUP | WS_VISIBLE | WS_MAXIMIZEBOX, 0, 0,
                                 env.width, env.height, nullptr, nullptr, env.instance, nullptr);
    if (!env.window) {
        std::fprintf(stderr, "host: CreateWindowExA failed (%lu)\n", GetLastError());
        return 4;
    }
    // What the window came out with: a module in front of CreateWindowExA may adjust it.
    std::printf("host: window style 0x%08lX\n", static_cast<unsigned long>(GetWindowLongA(env.window, GWL_STYLE)));
    PumpMessages();

    HRESULT hr = DirectDrawCreate(nullptr, &env.ddraw, nullptr);
    std::printf("host: ddraw module: %s\n", DescribeDirectDrawModule().c_str());
    if (FAILED(hr) || !env.ddraw) {
        std::printf("host: DirectDrawCreate failed: 0x%08lX\n", static_cast<unsigned long>(hr));
        // Still show what the player would see.
        int captures = 0;
        if (!opt.screenshot.empty() && host::SaveSettledWindowScreenshot(env.window, opt.screenshot.c_str(), &captures))
            std::printf("host: screenshot %s\n", opt.screenshot.c_str());
        DestroyWindow(env.window);
        return 3;
    }

    int rc = 0;
    std::unique_ptr<host::Scene> scene = entry->make();
    if (!scene->Start(env)) {
        std::printf("host: scene '%s' failed to start\n", entry->name);
        rc = 4;
    } else {
        LARGE_INTEGER freq, t0, t1, held0, held1, steady0 = {};
        QueryPerformanceFrequency(&freq);
        QueryPerformanceCounter(&t0);
        // What was drawn, not what was asked for: a run that stops early
        // reports the frames it managed and the time they took (without the
        // first frame's capture).
        int drawn = 0;
        LONGLONG heldTicks = 0;
        const auto elapsedMs = [&] {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            return 1000.0 * static_cast<double>(now.QuadPart - t0.QuadPart - heldTicks) /
                static_cast<double>(freq.QuadPart);
        };
        // The first frame of the steady figure and the frame after the last.
        int steadyStart = opt.warmUpMs > 0 ? -1 : opt.steadyAfter;
        int end = opt.warmUpMs > 0 ? INT_MAX : opt.frames;
        int i = 0;
        for (; i < end && rc == 0 && !scene->Finished(); ++i) {
            if (steadyStart < 0 && i >= opt.steadyAfter && elapsedMs() >= opt.warmUpMs) {
                steadyStart = i;
                end = i + (opt.frames - opt.steadyAfter);
            }
            if (opt.steadyAfter > 0 && i == steadyStart)
                QueryPerformanceCounter(&steady0);
            PumpMessages();
            if (scene->Frame(env, i)) {
                ++drawn;
            } else {
                std::printf("host: scene '%s' failed at frame %d\n", entry->name, i);
                rc = 5;
            }
            if (i == 0 && rc == 0 && !opt.firstScreenshot.empty()) {
                QueryPerformanceCounter(&held0);
                rc = HoldAndCapture(*scene, env, 0, opt.firstScreenshot);
                QueryPerformanceCounter(&held1);
                heldTicks = held1.QuadPart - held0.QuadPart;
            }
        }
        QueryPerformanceCounter(&t1);
        const double ms =
            1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart - heldTicks) / static_cast<double>(freq.QuadPart);
        std::printf("host: %d frames in %.1f ms (%.1f fps)\n", drawn, ms, ms > 0 ? 1000.0 * drawn / ms : 0.0);
        // The frames after the first ones, whose one-off costs (the overlay's
        // font atlas, first uses of shaders and textures) are start-up, not
        // frame time.
        if (opt.steadyAfter > 0 && steadyStart > 0 && drawn > steadyStart && steady0.QuadPart != 0) {
            const int steady = drawn - steadyStart;
            const double steadyMs =
                1000.0 * static_cast<double>(t1.QuadPart - steady0.QuadPart) / static_cast<double>(freq.QuadPart);
            std::printf("host: steady %d frames in %.1f ms (%.1f fps)\n", steady, steadyMs,
                        steadyMs > 0 ? 1000.0 * steady / steadyMs : 0.0);
        }
        if (rc == 0 && !opt.screenshot.empty())
            rc = HoldAndCapture(*scene, env, opt.warmUpMs > 0 ? i - 1 : opt.frames - 1, opt.screenshot);
        if (rc == 0)
            scene->PrintRegions(env);
        scene->Stop(env);
    }
    scene.reset();
    env.ddraw->Release();
    DestroyWindow(env.window);
    PumpMessages();
    std::printf("host: done (%d)\n", rc);
    std::fflush(stdout);
    return rc;
}
