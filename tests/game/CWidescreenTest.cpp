// The widescreen service in a real context, with a device context that only
// records what it is asked and an input service reading scripted keys.
#include "game/CWidescreen.h"
#include "game/VideoMode.h"
#include "input/CInput.h"

#include "framework/Context.h"
#include "sdk/ID3D9Context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

// The device context's font slot, not GDI's CreateFont macro.
#undef CreateFont

using namespace PluginSDK;

namespace {

// Stands in for the device context without any Direct3D behind it. The tests set the back-buffer
// size and read the two recorded settings; the other methods answer with null, zero or false, or
// do nothing, so the widescreen service has to manage without a device.
class RecordingD3D9Context final : public ObjectImpl<ID3D9Context> {
public:
    // Answers to the name it is registered under and to IObject. GetInterfaceName gives a
    // different text, which is not accepted here.
    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override
    {
        if (name && (std::strcmp(name, "ID3D9Context") == 0 || std::strcmp(name, "IObject") == 0))
            return Answer(static_cast<ID3D9Context*>(this), out);
        return 0;
    }
    const char* PLUGINSDK_CALL GetInterfaceName() override { return "D3D9Context"; }
    void PLUGINSDK_CALL GetDevice(IDirect3DDevice9** out) override { *out = nullptr; }
    void PLUGINSDK_CALL GetActiveDevice(IDirect3DDevice9** out) override { *out = nullptr; }
    void PLUGINSDK_CALL GetDirect3D(IDirect3D9** out) override { *out = nullptr; }
    // The members are read at the time of the call, so a test can change the size up to the moment
    // the service asks for it.
    void PLUGINSDK_CALL GetBackBufferSize(int32_t* w, int32_t* h) override
    {
        *w = backWidth;
        *h = backHeight;
    }
    bool PLUGINSDK_CALL IsDeviceLost() override { return false; }
    int32_t PLUGINSDK_CALL CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL) override { return 0; }
    int32_t PLUGINSDK_CALL CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL) override
    {
        return 0;
    }
    int32_t PLUGINSDK_CALL GetFrameBufferId() override { return 0; }
    int32_t PLUGINSDK_CALL CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL) override { return 0; }
    int32_t PLUGINSDK_CALL CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL) override
    {
        return 0;
    }
    int32_t PLUGINSDK_CALL CreateSprite() override { return 0; }
    int32_t PLUGINSDK_CALL CreateFont(INT, UINT, UINT, UINT, BOOL, DWORD, DWORD, DWORD, DWORD, IString*) override
    {
        return 0;
    }
    int32_t PLUGINSDK_CALL CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL) override { return 0; }
    int32_t PLUGINSDK_CALL ReleaseResource(int32_t) override { return 0; }
    void PLUGINSDK_CALL GetResource(int32_t, IUnknown** out, char*, unsigned) override { *out = nullptr; }
    HWND PLUGINSDK_CALL GetWindow() override { return nullptr; }
    IDirect3DDevice9* PLUGINSDK_CALL InstallDeviceWrapper(DeviceWrapperFactory, void*) override { return nullptr; }
    void PLUGINSDK_CALL RemoveDeviceWrapper(IDirect3DDevice9*) override {}
    void PLUGINSDK_CALL GetMultiSample(D3DMULTISAMPLE_TYPE*, DWORD*) override {}
    void PLUGINSDK_CALL SetMultiSample(D3DMULTISAMPLE_TYPE, DWORD) override {}
    void PLUGINSDK_CALL SetSmaaLevel(int32_t level) override { smaaLevel = level; }
    void PLUGINSDK_CALL SetHardwareMode(bool on) override { hardwareMode = on ? 1 : 0; }
    void PLUGINSDK_CALL BlitFrameBuffer(bool) override {}
    void PLUGINSDK_CALL ResolveFrameBuffer() override {}
    void PLUGINSDK_CALL BindFrameBuffer() override {}
    void PLUGINSDK_CALL BindBackBuffer() override {}
    void PLUGINSDK_CALL SetAlphaToCoverage(bool) override {}
    void PLUGINSDK_CALL GetFrameBufferSize(int32_t*, int32_t*) override {}
    void OnDeviceLost() override {}
    bool PLUGINSDK_CALL IsD3D9Ex() override { return false; }

    int32_t backWidth = 1920, backHeight = 1080;
    // -1 means the setter has not been called; a call leaves the level here, or 0 or 1 in
    // hardwareMode, so a missing call can be told from a call with false.
    int smaaLevel = -1;
    int hardwareMode = -1;
};

// Puts the file in the temporary folder, whose path from GetTempPathA already ends in a backslash.
// Binary mode writes the \r\n of the text as it is; text mode would turn each into \r\r\n. The
// returned path is what TearDown removes.
std::string WriteConfig(const char* name, const char* text)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string path = std::string(dir) + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text, 1, std::strlen(text), f);
    std::fclose(f);
    return path;
}

class Widescreen : public ::testing::Test {
protected:
    // The device context is added before any test makes a CWidescreen, because the constructor
    // already passes the hardware mode and the SMAA level to it.
    void SetUp() override
    {
        context_.Initialize(nexil::HostModule(), nullptr);
        // The fixture keeps a plain pointer to read the recorded values and holds no reference of
        // its own, so it is only good while the context keeps the service.
        d3d9_ = new RecordingD3D9Context;
        ASSERT_EQ(context_.AddService("ID3D9Context", d3d9_), 1);
        environment_.configPath = WriteConfig("nexil_ws_config.ini", "Width 1280\r\nHeight  720\r\n");
        environment_.commandLine = L"game.exe -x w";
    }
    void TearDown() override { std::remove(environment_.configPath.c_str()); }

    // The environment is passed at construction, so a test that needs another command line or
    // configuration path changes environment_ first and then calls this.
    RefPtr<CWidescreen> Make(const WidescreenSettings& settings = WidescreenSettings())
    {
        return RefPtr<CWidescreen>(new CWidescreen(&context_, settings, environment_));
    }
    static D3DMATRIX Diagonal(float m11, float m22)
    {
        D3DMATRIX m = {};
        m._11 = m11;
        m._22 = m22;
        m._33 = m._44 = 1.0f;
        return m;
    }

    // Members outlive the test body, so the services held by RefPtr in a test are let go while the
    // context still exists.
    CContext context_;
    RecordingD3D9Context* d3d9_ = nullptr;
    GameEnvironment environment_;
};

TEST_F(Widescreen, ConstructionReadsTheGamesConfigurationAndCommandLine)
{
    WidescreenSettings settings;
    settings.smaaLevel = 2;
    settings.videoMode = 1;
    RefPtr<CWidescreen> ws = Make(settings);
    int32_t w = 0, h = 0;
    ws->GetGameResolution(&w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_FALSE(ws->IsFullScreen()) << "argument w";
    EXPECT_EQ(d3d9_->hardwareMode, 1);
    EXPECT_EQ(d3d9_->smaaLevel, 2);
    EXPECT_STREQ(g_videoMode, "ratio_original");

    // Only a separate argument that is exactly a lower-case w asks for a window: "window" and "W"
    // do not count, quotes around it are ignored, and it may stand anywhere after the program
    // name.
    struct Row {
        const wchar_t* commandLine;
        bool fullScreen;
    } rows[] = {
        {L"game.exe", true},        {L"game.exe window", true}, {L"game.exe W", true},
        {L"game.exe \"w\"", false}, {L"game.exe a w b", false},
    };
    for (const Row& row : rows) {
        environment_.commandLine = row.commandLine;
        EXPECT_EQ(Make()->IsFullScreen(), row.fullScreen);
    }
    // The name is a global that each construction sets again; the services made in the loop used
    // the default settings, which replaced the name from the first one.
    EXPECT_STREQ(g_videoMode, "ratio_window");

    environment_.configPath = "no-such-folder\\config.ini";
    // The variables still hold 1280 and 720 from the first service, so 640 and 480 must have been
    // written as the values for a configuration that cannot be read.
    Make()->GetGameResolution(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST_F(Widescreen, UnknownBuildAndItsVersionString)
{
    RefPtr<CWidescreen> ws = Make();
    // Starting from 7 shows that all three are written. They are unsigned, so a sum of 0 means
    // that each of them is 0.
    uint8_t major = 7, minor = 7, build = 7;
    ws->GetGameVersion(&major, &minor, &build);
    EXPECT_EQ(major + minor + build, 0);
    char text[32];
    EXPECT_EQ(ws->GetGameVersionString(text, sizeof(text)), 6);
    EXPECT_STREQ(text, "0.00.0");
    char small[4];
    // Four bytes hold three characters and the terminator. The result is still 6, the length of
    // the whole text, so a caller can tell that it was cut by comparing it with the size.
    EXPECT_EQ(ws->GetGameVersionString(small, sizeof(small)), 6) << "snprintf's result";
    EXPECT_STREQ(small, "0.0");

    void* out = nullptr;
    for (const char* name : {"CWidescreen", "IWidescreen", "IObject"}) {
        // A successful query adds a reference, given back through ws on the next line. The
        // assertion leaves the test on a refusal, before a release that would have nothing to
        // match.
        ASSERT_EQ(ws->QueryInterface(name, &out), 1) << name;
        ws->Release();
    }
    EXPECT_EQ(ws->QueryInterface("IInput", &out), 0);
    const GameCamera* camera = ws->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->nearDistance, 2.0f);
    EXPECT_EQ(camera->farDistance, 4000.0f);
    // A camera at the origin looking down -z with no rotation, whose
    // projection still has to be made from its parameters.
    const float identityQuaternion[4] = {0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(camera->rotation, identityQuaternion, sizeof(identityQuaternion)), 0);
    const D3DMATRIX identity = Diagonal(1.0f, 1.0f);
    EXPECT_EQ(std::memcmp(camera->view, &identity, sizeof(identity)), 0);
    EXPECT_EQ(camera->zoom, 1.0f);
    EXPECT_EQ(camera->orthographic, 0);
    EXPECT_EQ(camera->projectionDefined, 0);
    EXPECT_EQ(camera->projectionDirty, 1);
}

TEST_F(Widescreen, ProjectionsFollowTheBackBufferOnceTheDeviceExists)
{
    RefPtr<CWidescreen> ws = Make();
    const D3DMATRIX camera = Diagonal(1.7320524f, 2.3036299f);
    D3DMATRIX out = ws->FixTransform(D3DTS_PROJECTION, camera);
    EXPECT_EQ(out._11, camera._11) << "no back-buffer size before the device";

    context_.SendEvent(nullptr, "ID3D9Context_Initialized", nullptr);
    uint32_t bw = 0, bh = 0;
    ws->GetBackBufferSize(&bw, &bh);
    EXPECT_EQ(bw, 1920u);
    EXPECT_EQ(bh, 1080u);
    out = ws->FixTransform(D3DTS_PROJECTION, camera);
    // The height is kept and the width follows the shape of the back buffer: 2.3036299 * 1080 /
    // 1920 = 1.2957918.
    EXPECT_NEAR(out._11, 1.2957918f, 1e-6f);
    EXPECT_EQ(std::memcmp(ws->GetCamera()->projection, &out, sizeof(out)), 0) << "stored in the camera";
    EXPECT_EQ(ws->GetCamera()->projectionDefined, 1) << "a matrix, not parameters, defines it now";
    EXPECT_EQ(ws->GetCamera()->projectionDirty, 0);
    out = ws->FixTransform(D3DTS_VIEW, camera);
    EXPECT_EQ(out._11, camera._11) << "only projections";

    // The scales are 2/800 and 2/600, so this projection spans 800 by 600 units, and the -1 puts
    // its left edge at the left of the screen.
    D3DMATRIX ui = Diagonal(0.0025f, 0.0033333334f);
    ui._41 = -1.0f;
    out = ws->FixTransform(D3DTS_PROJECTION, ui);
    // Game 1280 x 720 = 16:9 like the back buffer: the column fills the width.
    EXPECT_NEAR(out._41, -1.0f + (1920.0f - (0.0033333334f / 0.0025f) * 1080.0f) / 1920.0f, 1e-6f);
    ws->SetGameInterfaceVisible(false);
    // Hiding works through the projection alone: the offset is so large that everything drawn with
    // it lands off the screen. Showing the interface again must bring the normal offset back for
    // the same matrix.
    EXPECT_EQ(ws->FixTransform(D3DTS_PROJECTION, ui)._41, 1e8f);
    ws->SetGameInterfaceVisible(true);
    EXPECT_NE(ws->FixTransform(D3DTS_PROJECTION, ui)._41, 1e8f);
}

// Scripted keys for the input service that sends "KeyPress".
uint8_t g_keys[256];
// Only its address matters; it tells ReadKeys that the keyboard is being read.
int g_deviceTag;
// Any other device or size gets zeros, so the mouse rests in every frame. The buffer is filled in
// both cases and never left with old contents.
void ReadKeys(void* device, uint32_t size, void* buffer)
{
    if (device == &g_deviceTag && size == 256)
        std::memcpy(buffer, g_keys, 256);
    else
        std::memset(buffer, 0, size);
}
// Always true, so the steps do not depend on which window is in front while the test runs.
bool Focused()
{
    return true;
}

TEST_F(Widescreen, ShiftF2TogglesTheInterface)
{
    RefPtr<CWidescreen> ws = Make();
    RefPtr<CInput> input(new CInput(&context_, CInput::Platform{ReadKeys, Focused, nullptr}));
    input->SetKeyboardDevice(&g_deviceTag);
    // Any address other than the keyboard's tag would do here; the contents behind it are not read
    // as mouse data.
    input->SetMouseDevice(&g_keys);
    std::memset(g_keys, 0, sizeof(g_keys));
    auto frame = [&] { context_.SendEvent(nullptr, "GameUpdate", nullptr); };
    // A hidden interface shows in its projection, moved off the screen (the
    // projection is fixed once the device gives the back buffer's size).
    context_.SendEvent(nullptr, "ID3D9Context_Initialized", nullptr);
    const D3DMATRIX ui = Diagonal(0.0025f, 0.0033333334f);
    auto hidden = [&] { return ws->FixTransform(D3DTS_PROJECTION, ui)._41 == 1e8f; };
    // The steps depend on their order, since each press is judged against the frame before. Step 3
    // presses F2 with Shift down and hides, step 4 only holds it, step 5 lets F2 go, and step 6 is
    // a new press that shows the interface again.
    struct Step {
        bool shift, f2, hiddenAfter;
    } steps[] = {
        {false, true, false},                        // F2 alone
        {false, false, false}, {true, false, false}, // Shift alone
        {true, true, true},                          // F2 goes down with Shift held
        {true, true, true},                          // held: no new press
        {true, false, true},   {true, true, false},  // second Shift+F2 restores
        {false, false, false},
    };
    int i = 0;
    for (const Step& s : steps) {
        // The table is indexed by key code, and 0x80 marks a key as down. Both keys are set before
        // the frame runs, so the service sees them change together.
        g_keys[0x2A] = s.shift ? 0x80 : 0;
        g_keys[60] = s.f2 ? 0x80 : 0;
        frame();
        EXPECT_EQ(hidden(), s.hiddenAfter) << "step " << i;
        ++i;
    }
}

} // namespace
