// Stand-in game: a program of ours built once per build of the game, with
// the game's routines, patch bytes and variables at that build's addresses,
// playing the game's role where the module touches it.
//
//   standin_game_<build>.exe [w] [--frames N] [--menu-frames N] [--texts N]
//                            [--intervals FILE] [--input-steps] [--hero-controlled] [--hide-cursor]
//                            [--min-frame-ms N] [--step-screenshots PREFIX [--frame-screenshots K]] [--screenshot FILE.bmp]
//
// Like the game it reads Width and Height from .\config.ini (640x480
// without it), registers the window class "Tq8MWFRAM" and runs a loop that
// calls its update routine, through its address, as often as it can; each
// update that ran is followed by a frame: a 3D scene with the game's camera
// projection, its 2D interface with its 800x600 orthographic projection, its
// texts through its text routine. The first --menu-frames frames are its
// main menu instead: 2D meshes only, no 3D scene. --texts adds that many
// short texts per frame, on a grid over the lower right quarter; --intervals writes the time between frame starts,
// in milliseconds, one a line; --input-steps runs until a driver has played
// its input steps (host/InputSteps.h) instead of a number of frames, and with --step-screenshots saves
// what the screen shows after step k as PREFIX-k.bmp, and with --frame-screenshots also every frame of step K,
// from the first one that asks the driver for it (drawn before its events can arrive) to its reading, as
// PREFIX-K-frame-n.bmp (the game waits for each picture to settle, so each shows exactly that frame);
// --hero-controlled makes the player take the hero, so the hero's hits are the player's; --hide-cursor hides the
// system's cursor at start, as a game that draws its own pointer does. --min-frame-ms makes every frame last at
// least N ms from one update to the next: at 100 or more each update is one tenth of a second of game time to the
// module (the longest a frame counts), however fast or slow the machine. It prints what it reads back at its patch
// addresses and what its routines saw, then a verdict.
//
// Exit codes: 0 done, 2 bad command line, 3 DirectDrawCreate failed,
// 4 start failed, 5 a frame failed, 6 screenshot failed, 7 too slow,
// 8 the input driver did not answer.
#include "host/GameScreen.h"
#include "host/Screenshot.h"
#include "host/game/GameInput.h"
#include "host/game/GameRoutines.h"
#include "host/game/GameState.h"
#include "host/scenes/Scene3DCommon.h"
#include "tests/support/BedTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace host::scene3d;

const char kWindowClass[] = "Tq8MWFRAM";
// A run that has not drawn its frames by then has failed.
const DWORD kDeadlineMs = 170000;

// The game's camera: the projection the module recognises, near 2, far 4000.
constexpr float kCameraM11 = 1.7320524f;
constexpr float kCameraM22 = 2.3036299f;
constexpr float kNear = 2.0f, kFar = 4000.0f;
// What the game passes its scene render routine in every frame.
constexpr int kScenePass = 3;
// The interface's 800x600 orthographic projection, y up.
constexpr float kInterfaceM11 = 0.0025f;
constexpr float kInterfaceM22 = 0.0033333334f;

struct Options {
    int frames = 120;
    int texts = 0;
    int menuFrames = 0;
    std::string intervals;
    bool inputSteps = false;
    std::string stepScreenshots;
    int frameScreenshotStep = 0;
    bool heroControlled = false;
    bool hideCursor = false;
    int minFrameMs = 0;
    std::string screenshot;
};

bool ParseOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(a, "--frames") == 0 && hasValue)
            o->frames = std::atoi(argv[++i]);
        else if (std::strcmp(a, "--texts") == 0 && hasValue)
            o->texts = std::atoi(argv[++i]);
        else if (std::strcmp(a, "--menu-frames") == 0 && hasValue)
            o->menuFrames = std::atoi(argv[++i]);
        else if (std::strcmp(a, "--intervals") == 0 && hasValue)
            o->intervals = argv[++i];
        else if (std::strcmp(a, "--input-steps") == 0)
            o->inputSteps = true;
        else if (std::strcmp(a, "--step-screenshots") == 0 && hasValue)
            o->stepScreenshots = argv[++i];
        else if (std::strcmp(a, "--frame-screenshots") == 0 && hasValue)
            o->frameScreenshotStep = std::atoi(argv[++i]);
        else if (std::strcmp(a, "--hero-controlled") == 0)
            o->heroControlled = true;
        else if (std::strcmp(a, "--hide-cursor") == 0)
            o->hideCursor = true;
        else if (std::strcmp(a, "--min-frame-ms") == 0 && hasValue)
            o->minFrameMs = std::atoi(argv[++i]);
        else if (std::strcmp(a, "--screenshot") == 0 && hasValue)
            o->screenshot = argv[++i];
        else if (std::strcmp(a, "w") != 0) // windowed: the module reads it from the command line
            return false;
    }
    return o->frames > 0 && o->texts >= 0 && o->menuFrames >= 0 && o->frameScreenshotStep >= 0 && o->minFrameMs >= 0 &&
        (o->frameScreenshotStep == 0 || !o->stepScreenshots.empty());
}

// The game's own reading of its configuration: "Width 1280" and "Height 720" lines.
void ReadGameResolution(int* width, int* height)
{
    FILE* f = std::fopen(".\\config.ini", "rb");
    if (!f)
        return;
    char line[256];
    while (std::fgets(line, sizeof(line), f)) {
        char name[64] = {};
        int value = 0;
        if (std::sscanf(line, "%63s %d", name, &value) == 2 && value > 0) {
            if (std::strcmp(name, "Width") == 0)
                *width = value;
            else if (std::strcmp(name, "Height") == 0)
                *height = value;
        }
    }
    std::fclose(f);
}

std::string Bytes(uint32_t address, int count)
{
    std::string out;
    char b[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(b, sizeof(b), i ? " %02X" : "%02X", game::Variable<uint8_t>(address)[i]);
        out += b;
    }
    return out;
}

void PrintPatchBytes(const char* when)
{
    std::printf("game: bytes %s: A1 0x%06X = %s; A2 0x%06X = %s; A4 0x%06X = %s; A6 0x%06X = %s\n", when,
                game::at::FlagByte1, Bytes(game::at::FlagByte1, 1).c_str(), game::at::FlagByte2,
                Bytes(game::at::FlagByte2, 1).c_str(), game::at::SkipBranch, Bytes(game::at::SkipBranch, 2).c_str(),
                game::at::JumpBranch, Bytes(game::at::JumpBranch, 1).c_str());
}

// A lit sphere, drawn round on the screen when nothing stretches it.
void BuildSphere(game::GameState& s)
{
    struct Vertex {
        float x, y, z;
        DWORD diffuse, specular;
        float u, v;
    };
    const int rings = 16, segments = 32;
    std::vector<Vertex> vertices;
    for (int r = 0; r <= rings; ++r) {
        const float theta = 3.14159265f * static_cast<float>(r) / rings;
        for (int g = 0; g <= segments; ++g) {
            const float phi = 2.0f * 3.14159265f * static_cast<float>(g) / segments;
            Vertex v;
            v.x = std::sin(theta) * std::cos(phi);
            v.y = std::cos(theta);
            v.z = std::sin(theta) * std::sin(phi);
            v.diffuse = 0xFFE03020;
            v.specular = 0;
            v.u = static_cast<float>(g) / segments;
            v.v = static_cast<float>(r) / rings;
            vertices.push_back(v);
        }
    }
    s.sphereIndices.clear();
    for (int r = 0; r < rings; ++r)
        for (int g = 0; g < segments; ++g) {
            const WORD a = static_cast<WORD>(r * (segments + 1) + g), b = static_cast<WORD>(a + 1),
                       c = static_cast<WORD>(a + segments + 1), d = static_cast<WORD>(c + 1);
            const WORD q[6] = {a, b, c, c, b, d};
            for (WORD k : q)
                s.sphereIndices.push_back(k);
        }
    s.sphereVertexCount = static_cast<DWORD>(vertices.size());
    s.sphereVertices.assign(reinterpret_cast<const uint8_t*>(vertices.data()),
                            reinterpret_cast<const uint8_t*>(vertices.data() + vertices.size()));
    s.sphereWorld = Multiply(Scaling(1.2f, 1.2f, 1.2f), Translation(0.0f, 1.6f, 7.0f));
}

D3DMATRIX CameraProjection()
{
    D3DMATRIX m = {};
    m._11 = kCameraM11;
    m._22 = kCameraM22;
    m._33 = kFar / (kFar - kNear);
    m._34 = 1.0f;
    m._43 = -kNear * kFar / (kFar - kNear);
    return m;
}

D3DMATRIX InterfaceProjection()
{
    D3DMATRIX m = {};
    m._11 = kInterfaceM11;
    m._22 = kInterfaceM22;
    m._33 = 1.0f;
    m._41 = -1.0f;
    m._42 = -1.0f;
    m._44 = 1.0f;
    return m;
}

struct InterfaceVertex {
    float x, y, z;
    DWORD diffuse;
};
constexpr DWORD kInterfaceFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct ScreenVertex {
    float x, y, z, rhw;
    DWORD diffuse;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class StandInGameScene final : public Scene3DBase {
public:
    StandInGameScene(int extraTexts, int menuFrames) : extraTexts_(extraTexts), menuFrames_(menuFrames) {}

protected:
    const char* Name() const override { return "stand-in game"; }
    DWORD Background() const override { return 0xFF6080A0; }

    bool Build(host::HostEnv&) override
    {
        game::GameState& s = game::State();
        s.device = device_;
        BuildSphere(s);
        s.mapScene.assign(512, 0);
        game::At<game::MapLoadedFn>(game::at::MapLoadedRoutine)(s.mapScene.data());
        s.model.assign(game::kModelSize, 0);
        game::At<game::ModelFn>(game::at::ObjectCreatedRoutine)(s.model.data());
        game::At<game::ModelFn>(game::at::ArrayResizeRoutine)(s.model.data());
        game::At<game::InterfaceScaleFn>(game::at::InterfaceScaleRoutine)();
        for (const MenuMesh& m : kMenuMeshes) {
            D3DMATERIALHANDLE h = 0;
            if (!MakeMaterial(m.red, m.green, m.blue, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, &h))
                return Fail("menu material");
            menuMaterials_.push_back(h);
        }
        return s.map.Loaded() || Fail("map load");
    }

    bool Draw(host::HostEnv& env, int index) override
    {
        game::GameState& s = game::State();
        s.log.passSwitch = *game::Variable<float>(game::at::PassSwitch);
        if (index < menuFrames_) {
            DrawMenu();
            DrawTexts(env, index);
            return true;
        }
        const float ex = 0.0f, ey = 3.0f, ez = -1.0f;
        D3DMATRIX view = LookAt(ex, ey, ez, 0.0f, 1.2f, 8.0f);
        D3DMATRIX projection = CameraProjection();
        D3DMATRIX identity = Identity();
        const float eye[3] = {ex, ey, ez};
        std::memcpy(game::Variable<float>(game::at::CameraPosition), eye, sizeof(eye));
        std::memcpy(game::Variable<D3DMATRIX>(game::at::ViewMatrix), &view, sizeof(view));
        device_->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
        device_->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
        device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
        device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
        device_->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
        if (!game::At<game::SceneRenderFn>(game::at::SceneRenderRoutine)(s.mapScene.data(), kScenePass))
            return Fail("scene render");
        game::At<game::PassBracketFn>(game::at::PassBracketRoutine)(s.mapScene.data());
        DrawInterface(env);
        DrawTexts(env, index);
        return true;
    }

    bool Overlay(host::HostEnv&, int) override
    {
        game::GameState& s = game::State();
        HDC dc = nullptr;
        if (!s.ownTexts.empty() && SUCCEEDED(back_->GetDC(&dc))) {
            SetBkMode(dc, TRANSPARENT);
            for (const game::OwnText& t : s.ownTexts) {
                SetTextColor(dc, RGB(t.red, t.green, t.blue));
                TextOutA(dc, t.x, t.y, t.text.c_str(), static_cast<int>(t.text.size()));
            }
            back_->ReleaseDC(dc);
        }
        s.ownTexts.clear();
        return true;
    }

    void Destroy() override
    {
        game::GameState& s = game::State();
        if (!s.model.empty())
            game::At<game::ModelFn>(game::at::ObjectDestroyedRoutine)(s.model.data());
        if (!s.mapScene.empty())
            game::At<game::ObjectReleasedFn>(game::at::ObjectReleasedRoutine)(s.mapScene.data());
        s.device = nullptr;
    }

private:
    // The main menu's meshes, in a centred 800x600 layout: the module tells
    // them apart by their first vertex's x.
    struct MenuMesh {
        float x0, y0, x1, y1;
        float red, green, blue;
    };
    static constexpr MenuMesh kMenuMeshes[4] = {
        {-116.25185f, -200.0f, 116.25185f, 200.0f, 0.15f, 0.15f, 0.35f}, // the menu's column
        {-186.69502f, 150.0f, 186.69502f, 210.0f, 0.8f, 0.6f, 0.1f},     // its title
        {-223.42703f, -270.0f, 223.42703f, -220.0f, 0.2f, 0.6f, 0.8f},   // the strip below
        {-199.99f, -120.0f, 199.99f, -60.0f, 0.7f, 0.2f, 0.2f},          // a button
    };

    void DrawMenu()
    {
        D3DMATRIX projection = InterfaceProjection();
        projection._41 = projection._42 = 0.0f;
        D3DMATRIX identity = Identity();
        device_->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
        device_->SetTransform(D3DTRANSFORMSTATE_VIEW, &identity);
        device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
        device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
        device_->SetTexture(0, nullptr);
        const WORD indices[6] = {0, 1, 2, 2, 1, 3};
        for (size_t i = 0; i < 4; ++i) {
            const MenuMesh& m = kMenuMeshes[i];
            // Two vertices on the left edge, then two on the right.
            UnlitVertex q[4] = {{m.x0, m.y1, 0.5f, 0, 0, -1, 0, 0},
                                {m.x0, m.y0, 0.5f, 0, 0, -1, 0, 1},
                                {m.x1, m.y1, 0.5f, 0, 0, -1, 1, 0},
                                {m.x1, m.y0, 0.5f, 0, 0, -1, 1, 1}};
            device_->SetLightState(D3DLIGHTSTATE_MATERIAL, menuMaterials_[i]);
            device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kUnlitFvf, q, 4, const_cast<WORD*>(indices), 6, 0);
        }
    }

    // The 2D interface: a bar along the bottom and two panels at the top
    // corners of the 800x600 layout, then two markers in screen pixels
    // placed by the layout routines.
    void DrawInterface(const host::HostEnv& env)
    {
        game::GameState& s = game::State();
        D3DMATRIX projection = InterfaceProjection();
        D3DMATRIX identity = Identity();
        device_->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
        device_->SetTransform(D3DTRANSFORMSTATE_VIEW, &identity);
        device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
        device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
        device_->SetTexture(0, nullptr);
        const struct {
            float x0, y0, x1, y1;
            DWORD colour;
        } panels[] = {{0, 0, 800, 60, 0xFF202868}, {10, 450, 160, 590, 0xFF883020}, {640, 450, 790, 590, 0xFF208830}};
        for (const auto& p : panels) {
            InterfaceVertex q[4] = {{p.x0, p.y1, 0.5f, p.colour},
                                    {p.x1, p.y1, 0.5f, p.colour},
                                    {p.x0, p.y0, 0.5f, p.colour},
                                    {p.x1, p.y0, 0.5f, p.colour}};
            device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kInterfaceFvf, q, 4, 0);
        }

        // The layout width the game's interface objects are laid out for.
        int32_t layout[8] = {};
        layout[3] = env.width;
        game::At<game::CentredWidthFn>(game::at::CentredWidthRoutine)(layout);
        const int width = layout[3];
        const float size = 24.0f * s.firstInterface.scale;
        const int left = game::At<game::OffsetFirstArgFn>(game::at::OffsetFirstArgRoutine)(8, env.height - 120);
        const int right =
            game::At<game::OffsetSecondArgFn>(game::at::OffsetSecondArgRoutine)(env.height - 120, width - 8 - 24);
        const int top = env.height - 120;
        s.log.centredWidthAfter = width;
        s.log.markerLeft = left;
        s.log.markerRight = right;
        s.log.markerTop = top;
        s.log.markerSize = size;
        DrawMarker(static_cast<float>(left), static_cast<float>(top), size, 0xFFF0F020);
        DrawMarker(static_cast<float>(right), static_cast<float>(top), size, 0xFF20F0F0);
    }

    void DrawMarker(float x, float y, float size, DWORD colour)
    {
        ScreenVertex q[4] = {{x, y, 0.0f, 1.0f, colour},
                             {x + size, y, 0.0f, 1.0f, colour},
                             {x, y + size, 0.0f, 1.0f, colour},
                             {x + size, y + size, 0.0f, 1.0f, colour}};
        device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kScreenFvf, q, 4, 0);
    }

    // Chat output, the typed command, a system message and a status line,
    // where the game puts them on its 640x480 screen.
    void DrawTexts(const host::HostEnv&, int index)
    {
        const game::TextFn text = game::At<game::TextFn>(game::at::TextRoutine);
        char line[64];
        text(20, 70, "Hero: well met", 230, 230, 230);
        text(20, 40, "> /wave", 255, 120, 105);
        std::snprintf(line, sizeof(line), "System: frame %d", index);
        text(400, 50, line, 255, 240, 60);
        text(10, 400, "Gold 120", 200, 255, 200);
        text(30, 20, "", 255, 255, 255); // an empty one, as the game sends at times
        // Short texts on a grid over the lower right quarter, 15 a row and
        // ten rows, where the module keeps them where they are.
        for (int i = 0; i < extraTexts_; ++i)
            text(330 + 20 * (i % 15), 250 + 23 * ((i / 15) % 10), "#", 180, 180, 255);
    }

    int extraTexts_;
    int menuFrames_;
    std::vector<D3DMATERIALHANDLE> menuMaterials_;
};

constexpr StandInGameScene::MenuMesh StandInGameScene::kMenuMeshes[4];

// The time between frame starts: how evenly the frames came.
void ReportIntervals(const std::vector<double>& starts, const std::string& file)
{
    std::vector<double> intervals;
    for (size_t i = 1; i < starts.size(); ++i)
        intervals.push_back(starts[i] - starts[i - 1]);
    if (intervals.empty())
        return;
    double sum = 0;
    for (double v : intervals)
        sum += v;
    const double mean = sum / static_cast<double>(intervals.size());
    std::vector<double> deviations;
    for (double v : intervals)
        deviations.push_back(std::fabs(v - mean));
    std::sort(deviations.begin(), deviations.end());
    const double p99 = deviations[(deviations.size() * 99) / 100 < deviations.size() ? (deviations.size() * 99) / 100
                                                                                     : deviations.size() - 1];
    std::printf("game: %zu frame intervals, mean %.4f ms, p99 deviation from the mean %.4f ms, %.2f frames per "
                "second\n",
                intervals.size(), mean, p99, mean > 0 ? 1000.0 / mean : 0.0);
    if (file.empty())
        return;
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        for (double v : intervals)
            std::fprintf(f, "%.4f\n", v);
        std::fclose(f);
    }
}

using host::PumpMessages;

bool ModuleLoaded()
{
    HMODULE m = GetModuleHandleA("ddraw.dll");
    return m && GetProcAddress(m, "RegisterScriptApi") != nullptr;
}

void PrintLog(const game::GameState& s, long calls, int frames, double ms)
{
    const game::RoutineLog& l = s.log;
    std::printf("game: %ld update calls, %d updates ran, %d frames in %.1f ms\n", calls, l.updates, frames, ms);
    std::printf("game: frame time %d calls, mean received %.6f s, mean own step %.6f s\n", l.frameTime,
                l.frameTime ? l.frameTimeSum / l.frameTime : 0.0, l.updates ? l.ownStepSum / l.updates : 0.0);
    std::printf("game: interface scale %d calls, value %.6f; first object scale %.6f (%d rescales), "
                "second %.6f (%d rescales, %d refreshes)\n",
                l.interfaceScale, *game::Variable<float>(game::at::InterfaceScale), s.firstInterface.scale,
                s.firstInterface.rescales, s.secondInterface.scale, s.secondInterface.rescales,
                s.secondInterface.refreshes);
    std::printf("game: centred width %d calls, saw %d; offset first %d calls, last x %d; offset second %d calls, "
                "last x %d\n",
                l.centredWidth, l.centredWidthSeen, l.offsetFirst, l.offsetFirstX, l.offsetSecond, l.offsetSecondX);
    std::printf("game: interface laid out for width %d; markers at x %d and %d, y %d, size %.3f\n", l.centredWidthAfter,
                l.markerLeft, l.markerRight, l.markerTop, l.markerSize);
    std::printf("game: texts %d calls; player control %d calls, controls %d; hits %d calls\n", l.texts, l.playerControl,
                s.player.id, l.hits);
    std::printf("game: scene render arguments sum %ld\n", l.sceneArgumentSum);
    std::printf("game: scene render %d, object drawn %d (%d triangles), material %d, cull mode %d, pre-draw %d, "
                "pass-through %d/%d/%d, shadow skipped %d, suppressed %d, pass bracket %d\n",
                l.sceneRender, l.objectDrawn, l.trianglesDrawn, l.materialDraw, l.cullMode, l.preDraw, l.passThrough[0],
                l.passThrough[1], l.passThrough[2], l.shadowSkipped, l.suppressed, l.passBracket);
    std::printf("game: pass switch reads %.1f\n", l.passSwitch);
    std::printf("game: map loaded %d, released %d; model created %d, resized %d, destroyed %d; vertex update %d, "
                "vertex animation %d\n",
                l.mapLoaded, l.objectReleased, l.created, l.resized, l.destroyed, l.vertexUpdate, l.vertexAnimation);
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: standin_game [w] [--frames N] [--menu-frames N] [--texts N] [--intervals FILE] "
                     "[--input-steps] [--hero-controlled] [--hide-cursor] [--min-frame-ms N] "
                     "[--step-screenshots PREFIX [--frame-screenshots K]] [--screenshot FILE.bmp]\n");
        return 2;
    }
    game::GameState& state = game::State();
    ReadGameResolution(&state.width, &state.height);
    int major = 0, minor = 0, build = 0;
    reinterpret_cast<game::VersionFn>(static_cast<uintptr_t>(STANDIN_VERSION_ROUTINE))(&major, &minor, &build);
    std::printf("game: build %d, version routine at 0x%06X says %d.%d.%d; resolution %dx%d\n", STANDIN_BUILD,
                STANDIN_VERSION_ROUTINE, major, minor, build, state.width, state.height);
    PrintPatchBytes("at start");
    state.enemy.id = 7;
    state.hero.id = 3;
    state.heroControlled = opt.heroControlled;

    host::HostEnv env;
    env.instance = GetModuleHandleA(nullptr);
    env.width = state.width;
    env.height = state.height;
    env.frames = opt.frames;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = host::GameWindowProc;
    wc.hInstance = env.instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExA(&wc))
        return 4;
    env.window = CreateWindowExA(0, kWindowClass, "Stand-in game", WS_POPUP | WS_VISIBLE, 0, 0, env.width, env.height,
                                 nullptr, nullptr, env.instance, nullptr);
    if (!env.window)
        return 4;
    if (opt.hideCursor)
        ShowCursor(FALSE);
    PumpMessages();
    PrintPatchBytes("after start-up");

    HRESULT hr = DirectDrawCreate(nullptr, &env.ddraw, nullptr);
    std::printf("game: ddraw module %s\n", ModuleLoaded() ? "loaded" : "not loaded");
    if (FAILED(hr) || !env.ddraw) {
        std::printf("game: DirectDrawCreate failed: 0x%08lX\n", static_cast<unsigned long>(hr));
        DestroyWindow(env.window);
        return 3;
    }

    int rc = 0;
    long calls = 0;
    int frames = 0;
    double ms = 0;
    std::vector<double> frameStarts;
    game::GameInput input;
    const bool inputOpen = input.Open(env.instance, env.window);
    if (opt.inputSteps)
        input.DriveBySteps();
    StandInGameScene scene(opt.texts, opt.menuFrames);
    if (!scene.Start(env)) {
        rc = 4;
    } else {
        LARGE_INTEGER frequency, t0, t1;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&t0);
        const DWORD started = GetTickCount();
        const game::UpdateFn update = game::At<game::UpdateFn>(game::at::UpdateRoutine);
        int stepShots = 0, frameShots = 0;
        while ((opt.inputSteps ? !input.Finished() : frames < opt.frames) && rc == 0) {
            if (GetTickCount() - started > testsupport::BedMs(kDeadlineMs)) {
                rc = 7;
                break;
            }
            PumpMessages();
            const int before = state.log.updates;
            update();
            ++calls;
            if (state.log.updates == before)
                continue; // not due yet
            input.Poll();
            if (input.Failed()) {
                rc = 8;
                break;
            }
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            frameStarts.push_back(1000.0 * static_cast<double>(now.QuadPart - t0.QuadPart) /
                                  static_cast<double>(frequency.QuadPart));
            if (!scene.Frame(env, frames))
                rc = 5;
            ++frames;
            // The next update comes no sooner than the frame's shortest length.
            if (opt.minFrameMs > 0) {
                const LONGLONG shortest = frequency.QuadPart * opt.minFrameMs / 1000;
                LARGE_INTEGER end;
                for (QueryPerformanceCounter(&end); end.QuadPart - now.QuadPart < shortest;
                     QueryPerformanceCounter(&end))
                    Sleep(1);
            }
            if (rc == 0 && opt.frameScreenshotStep > 0 && input.StepsDone() == opt.frameScreenshotStep - 1 &&
                host::FileExists("input-want-" + std::to_string(opt.frameScreenshotStep))) {
                const std::string file = opt.stepScreenshots + "-" + std::to_string(opt.frameScreenshotStep) +
                    "-frame-" + std::to_string(++frameShots) + ".bmp";
                int captures = 0;
                if (!host::SaveSettledWindowScreenshot(env.window, file.c_str(), &captures))
                    rc = 6;
                std::printf("game: step %d frame %d screenshot %s\n", opt.frameScreenshotStep, frameShots,
                            file.c_str());
                std::fflush(stdout);
            }
            if (rc == 0 && !opt.stepScreenshots.empty() && input.StepsDone() > stepShots) {
                stepShots = input.StepsDone();
                const std::string file = opt.stepScreenshots + "-" + std::to_string(stepShots) + ".bmp";
                int captures = 0;
                if (!host::SaveSettledWindowScreenshot(env.window, file.c_str(), &captures))
                    rc = 6;
                std::printf("game: step %d screenshot %s\n", stepShots, file.c_str());
                std::fflush(stdout);
            }
        }
        QueryPerformanceCounter(&t1);
        ms = 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(frequency.QuadPart);
        if (rc == 0 && !opt.screenshot.empty()) {
            for (int i = 0; i < 3 && rc == 0; ++i)
                if (!scene.Frame(env, frames - 1))
                    rc = 5;
            int captures = 0;
            if (rc == 0 && host::SaveSettledWindowScreenshot(env.window, opt.screenshot.c_str(), &captures))
                std::printf("game: screenshot %s\n", opt.screenshot.c_str());
            else if (rc == 0)
                rc = 6;
        }
    }
    scene.Stop(env);
    PrintLog(state, calls, frames, ms);
    ReportIntervals(frameStarts, opt.intervals);
    std::printf("game: input %s: %s\n", inputOpen ? "open" : "not open", input.Describe().c_str());
    env.ddraw->Release();
    DestroyWindow(env.window);
    PumpMessages();
    std::printf("game: done (%d)\n", rc);
    std::printf("verdict: %s\n", rc == 0 ? "pass" : "fail");
    std::fflush(stdout);
    return rc;
}
