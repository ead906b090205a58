// The component graph for the game's main window, built once the window
// exists, and its teardown at process exit.
#include <windows.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "announce/Donate.h"
#include "d3d9/D3D9Context.h"
#include "d3d9/OverlayLibrary.h"
#include "framework/Context.h"
#include "framework/ProcessContext.h"
#include "game/CWidescreen.h"
#include "input/CInput.h"
#include "overlay/Intro.h"
#include "overlay/NexilConfig.h"
#include "overlay/win/NexilGuiWin.h"
#include "renderer/Smaa.h"
#include "sdk/IInput.h"
#include "sdk/PluginHelpers.h"
#include "startup/DisplayScaling.h"
#include "startup/GameWindowProc.h"
#include "startup/Startup.h"

LRESULT ImGui_ImplWin32_WndProcHandler(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

using PluginSDK::RefPtr;

namespace startup {

namespace {

// Registers a new service; the registry keeps the one reference.
template <class T>
T* Register(PluginSDK::CContext* context, const char* name, T* service)
{
    if (!service)
        return nullptr;
    RefPtr<T> hold(service);
    return context->AddService(name, service) ? service : nullptr;
}

} // namespace

namespace {

// The announcement feed, owned here from the bootstrap to the shutdown.
announce::Donate* g_donate = nullptr;

void DestroyFeed()
{
    announce::Donate* feed = g_donate;
    g_donate = nullptr;
    delete feed;
}

// The settings window, from the end of the bootstrap to the shutdown; a
// plain pointer, so nothing of it runs when the library is unloaded.
NexilGui* g_gui = nullptr;

void DestroyGui()
{
    NexilGui* gui = g_gui;
    g_gui = nullptr;
    delete gui;
}

// The build's feed, or the one the game folder's "feed.json" names.
announce::FeedSettings FeedSettingsOf(const std::string& assetDirectory)
{
    announce::FeedSettings settings;
    announce::FeedSource source = {settings.domain, settings.label};
    if (announce::LoadFeedSource(assetDirectory + "\\feed.json", source)) {
        settings.domain = source.domain;
        settings.label = source.label;
    }
    return settings;
}

void StartFeed(PluginSDK::CContext* context, D3D9Context* d3d9)
{
    ComPtr<IDirect3DDevice9> device;
    if (d3d9)
        d3d9->GetDevice(device.Receive());
    DestroyFeed();
    g_donate = new (std::nothrow) announce::Donate(context, device.Get(), FeedSettingsOf(context->AssetDirectory()));
    if (g_donate)
        g_donate->StartWorker();
}

void BuildComponentGraph(HWND window)
{
    PluginSDK::CContext* context = new (std::nothrow) PluginSDK::CContext();
    if (!context)
        return;
    nexil::ProcessContext::Set(context);
    context->Initialize();
    DisplayScalingFix::Instance().CheckDisplayScaling();

    // Settings: "<asset directory>\config.json", the directory cut to 259 bytes.
    NexilConfig& config = NexilConfig::GetConfig();
    {
        char path[260] = {};
        std::strncpy(path, context->AssetDirectory().c_str(), sizeof(path) - 1);
        config.SetPath(std::string(path) + "\\config.json");
        config.Load();
    }

    D3D9Context* d3d9 = Register(context, "ID3D9Context", new (std::nothrow) D3D9Context(context));
    // The device context builds its anti-aliasing object at initialisation;
    // its effect comes through the shared loader with the framework context.
    if (d3d9)
        d3d9->SetFramePostProcessMaker(&MakeSmaaPostProcess, static_cast<PluginSDK::IContext*>(context));
    context->InitPlugins();

    WidescreenSettings settings;
    settings.smaaLevel = config.main.smaaLevel;
    settings.videoMode = config.main.videoMode;
    Register(context, "IWidescreen", new (std::nothrow) CWidescreen(context, settings));
    if (RefPtr<PluginSDK::IWidescreen> widescreen =
            nexil::ProcessContext::FindService<PluginSDK::IWidescreen>("IWidescreen")) {
        Register(context, "IInput", new (std::nothrow) CInput(context));
        Register(context, "Intro", new (std::nothrow) Intro(context));
    }

    if (d3d9)
        d3d9->Initialize(window, config.main.useD3d9Ex);
    DestroyGui();
    StartFeed(context, d3d9);
    g_gui = CreateNexilGui(context, g_donate).release();

    if (HKL us = LoadKeyboardLayoutA("00000409", KLF_ACTIVATE))
        ActivateKeyboardLayout(us, 0);
}

} // namespace

// Both run inside detours the game called: nothing may escape into it.
void RunBootstrap(HWND window)
{
    try {
        BuildComponentGraph(window);
    } catch (...) {}
}

void RunShutdown()
{
    try {
        // The window first: it reads the feed. Then the feed: its texture
        // belongs to the device.
        DestroyGui();
        DestroyFeed();
        // The device goes before the graph: a device still alive while the
        // process exits can take the process down with it.
        if (D3D9Context* d3d9 = D3D9Context::Find())
            d3d9->Shutdown();
        if (PluginSDK::CContext* context = nexil::ProcessContext::Get())
            context->Teardown();
    } catch (...) {}
}

GameWindowProcedure::Services GameWindowProcedure::ModuleServices()
{
    Services services = {};
    services.overlayHandler = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The library's handler needs its context; before the overlay
        // exists nothing is consumed.
        return overlay_library::IsStarted() ? ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam) : 0;
    };
    services.inputCaptured = [] {
        RefPtr<PluginSDK::IInput> input = nexil::ProcessContext::FindService<PluginSDK::IInput>("IInput");
        return input && input->IsCaptured();
    };
    services.lockMouse = [] { return NexilConfig::GetConfig().main.lockMouse; };
    services.clipCursor = [](const RECT* rect) { return ClipCursor(rect); };
    return services;
}

} // namespace startup
