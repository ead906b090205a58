/*
 * Sets up the patcher, camera, combo counter and text layer, then works from events. The device's
 * initialization event supplies the wrapper, the device pointer and the back buffer size.
 * FixTransform later combines that size with the game's resolution and the hide flag to rewrite
 * projection matrices. Both SetGameInterfaceVisible and the key event change that flag, so a
 * change shows at the next projection the game sets.
 */
#include "game/CWidescreen.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "framework/ComPtr.h"
#include "game/GameConfigFile.h"
#include "game/GameLoop.h"
#include "game/GamePatcher.h"
#include "game/VersionDetection.h"
#include "game/VideoMode.h"
#include "renderer/m_IDirect3DDevice9.h"
#include "sdk/ID3D9Context.h"
#include "sdk/IInput.h"

using namespace PluginSDK;

namespace {

constexpr int32_t kShift = 1;
constexpr int32_t kF2 = 60; // DirectInput scan code

// True unless one of the arguments is exactly "w" (windowed).
bool FullScreenFromCommandLine(const std::wstring& commandLine)
{
    int count = 0;
    // The empty case is handled here because CommandLineToArgvW answers an empty string with the
    // executable's path, not with the process's arguments.
    LPWSTR* args = CommandLineToArgvW(commandLine.empty() ? GetCommandLineW() : commandLine.c_str(), &count);
    if (!args)
        return true;
    bool fullScreen = true;
    for (int i = 0; i < count; ++i)
        if (std::wcscmp(args[i], L"w") == 0)
            fullScreen = false;
    // The API returns the array and its strings as one block, so one LocalFree gives back
    // everything.
    LocalFree(args);
    return fullScreen;
}

} // namespace

// Uses the default environment: the configuration path is relative to the current directory, and
// the command line is the process's own.
CWidescreen::CWidescreen(PluginSDK::IContext* context, const WidescreenSettings& settings)
    : CWidescreen(context, settings, GameEnvironment())
{}

CWidescreen::CWidescreen(PluginSDK::IContext* context, const WidescreenSettings& settings,
                         const GameEnvironment& environment)
    : context_(context), texts_(new GameTextLayer(context))
{
    // The patcher receives this object while it is still being built. camera_ and combo_ are
    // created only after the hooks are switched on, so code reached from a hook has to allow for
    // null there, as FixTransform does.
    patcher_ = CreateGamePatcher(DetectGameBuild(context), this);

    const GameResolution resolution = ReadGameResolution(environment.configPath.c_str());
    gameWidth_ = resolution.width;
    gameHeight_ = resolution.height;
    fullScreen_ = FullScreenFromCommandLine(environment.commandLine);

    patcher_->EnableFlagPatch(true);
    patcher_->EnableTextHook(true);
    patcher_->EnableNopPatch(true);
    patcher_->EnableUpdateHook(true);
    patcher_->EnableLayoutHooks(true);
    patcher_->EnableJumpPatch(true);
    patcher_->EnableSceneHooks(true);
    patcher_->EnableRenderHooks(true);
    patcher_->EnableEventHooks(true);
    // Without the service these two settings are skipped and construction goes on.
    if (RefPtr<ID3D9Context> d3d9 = GetServiceAs<ID3D9Context>(context_, "ID3D9Context", "ID3D9Context")) {
        d3d9->SetHardwareMode(true);
        d3d9->SetSmaaLevel(settings.smaaLevel);
    }
    std::snprintf(g_videoMode, sizeof(g_videoMode), "%s", VideoModeName(settings.videoMode));
    combo_.reset(new ComboEffect(context_, NexilConfig::GetConfig().combo));

    camera_.reset(new GameCamera(MakeGameCamera()));

    // A handler is kept only if the subscription succeeded.
    for (const char* name :
         {"ID3D9Context_Initialized", "AboutToPresentScreen", "ID3D9Context_DeviceReset", "KeyPress"}) {
        RefPtr<EventHandlerImpl<CWidescreen>> handler(new EventHandlerImpl<CWidescreen>(this, &CWidescreen::OnEvent));
        if (Subscribe(context_, handler.Get(), name))
            handlers_.push_back(handler);
    }
}

CWidescreen::~CWidescreen()
{
    // The handlers carry a raw pointer to this object, so they are released before the members
    // that OnEvent uses.
    handlers_.clear();
    // The text hook must not queue into a service that is gone.
    if (UpdatingWidescreen() == this)
        SetUpdatingWidescreen(nullptr);
    texts_.reset();
    if (deviceWrapper_) {
        // The wrapper holds the device context; it may have let the wrapper
        // go already (at its shutdown), then removing it does nothing.
        if (ID3D9Context* d3d9 = deviceWrapper_->DeviceContext())
            d3d9->RemoveDeviceWrapper(deviceWrapper_.get());
        deviceWrapper_.reset();
    }
    // Dropped while camera_ and combo_ still exist, because the patcher was given this object.
    patcher_.reset();
    camera_.reset();
    combo_.reset();
}

// The name must match exactly. An unknown name or a null argument returns 0 and leaves the output
// unwritten.
int32_t CWidescreen::QueryInterface(const char* name, void** out)
{
    if (!name || !out)
        return 0;
    if (std::strcmp(name, "CWidescreen") == 0)
        return Answer(this, out);
    if (std::strcmp(name, "IWidescreen") == 0)
        return Answer(static_cast<IWidescreen*>(this), out);
    if (std::strcmp(name, "IObject") == 0)
        return Answer(static_cast<IObject*>(this), out);
    return 0;
}

const char* CWidescreen::GetInterfaceName()
{
    return "CWidescreen";
}

void CWidescreen::GetGameVersion(uint8_t* major, uint8_t* minor, uint8_t* build)
{
    patcher_->GetVersion(major, minor, build);
}

// Major 1, minor 7 and build 3 give "1.07.3". The result is snprintf's: the full length without
// the terminator, even when the buffer is too small to hold it.
int32_t CWidescreen::GetGameVersionString(char* buffer, int32_t size)
{
    uint8_t major = 0, minor = 0, build = 0;
    patcher_->GetVersion(&major, &minor, &build);
    // A negative size would turn into a huge size_t in the cast below.
    if (size < 0)
        size = 0;
    return std::snprintf(buffer, static_cast<size_t>(size), "%4.2f.%d", major + minor * 0.01, build);
}

void CWidescreen::GetGameResolution(int32_t* width, int32_t* height)
{
    if (width)
        *width = gameWidth_;
    if (height)
        *height = gameHeight_;
}

bool CWidescreen::IsFullScreen()
{
    return fullScreen_;
}

void CWidescreen::SetGameInterfaceVisible(bool visible)
{
    hideInterface_ = !visible;
}

GameCamera* CWidescreen::GetCamera()
{
    return camera_.get();
}

D3DMATRIX CWidescreen::FixTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix)
{
    if (type != D3DTS_PROJECTION)
        return matrix;
    D3DMATRIX fixed = matrix;
    ProjectionTarget target;
    // Both sizes are 0 until the device's initialization event has been handled.
    target.backBufferWidth = static_cast<float>(backBufferWidth_);
    target.backBufferHeight = static_cast<float>(backBufferHeight_);
    target.gameWidth = gameWidth_;
    target.gameHeight = gameHeight_;
    target.hideInterface = hideInterface_;
    // The matrix is sixteen floats in a row, so the fix can work in place on a plain array
    // starting at the first element.
    float* m = &fixed._11;
    // FixProjection runs first, so the camera receives the corrected matrix, not the one the game
    // passed.
    if (FixProjection(m, target) == ProjectionKind::GameCamera && camera_)
        StoreCameraProjection(m, *camera_);
    return fixed;
}

int32_t CWidescreen::OnEvent(CWidescreen* self, const char* eventName, IVariantMap*)
{
    if (std::strcmp(eventName, "ID3D9Context_Initialized") == 0)
        self->OnDeviceInitialized();
    else if (std::strcmp(eventName, "AboutToPresentScreen") == 0)
        self->texts_->OnAboutToPresent();
    else if (std::strcmp(eventName, "KeyPress") == 0)
        self->OnKeyPress();
    return 1;
}

// May run more than once: the wrapper is installed only while there is none, but the device
// pointer and the back buffer size are read again on each run.
void CWidescreen::OnDeviceInitialized()
{
    RefPtr<ID3D9Context> d3d9 = GetServiceAs<ID3D9Context>(context_, "ID3D9Context", "ID3D9Context");
    if (!d3d9)
        return;
    if (!deviceWrapper_) {
        // Null when another wrapper came first; then the maker was not called.
        IDirect3DDevice9* installed = d3d9->InstallDeviceWrapper(&m_IDirect3DDevice9::Make, this);
        if (installed)
            deviceWrapper_.reset(static_cast<m_IDirect3DDevice9*>(installed));
    }
    // Borrowed: the device context keeps the device alive.
    ComPtr<IDirect3DDevice9> device;
    d3d9->GetDevice(device.Receive());
    device_ = device.Get();
    int32_t width = 0, height = 0;
    d3d9->GetBackBufferSize(&width, &height);
    // A negative size becomes 0 here, since the conversion to unsigned would make it enormous.
    backBufferWidth_ = width > 0 ? static_cast<uint32_t>(width) : 0;
    backBufferHeight_ = height > 0 ? static_cast<uint32_t>(height) : 0;
    // Comes last, so the device pointer and the size are already up to date when the text layer
    // sets itself up.
    texts_->OnDeviceInitialized();
}

void CWidescreen::OnKeyPress()
{
    // The key state is asked of the object that raised the event. If it does not offer IInput, the
    // key press is ignored.
    RefPtr<IObject> sender = RefPtr<IObject>::Adopt(context_->GetEventSender());
    RefPtr<IInput> input = QueryAs<IInput>(sender.Get(), "IInput");
    if (input && input->IsModifierDown(kShift) && input->IsKeyPressed(kF2))
        hideInterface_ = !hideInterface_;
}
