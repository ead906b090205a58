// A plug-in that watches the end of every frame from inside the game and
// writes what it saw to "frame_end_probe.log" in the working directory: at
// the first frame end whether the device handed out for drawing is the
// device wrapper (not the real device, which its slot 119 answers), the
// order of the first frame's events, and at UninitPlugin how many frame
// ends ("AboutToPresentScreen"), overlay frames ("ImGUIRenderUpdate") and
// presents of the real device there were.
#include <windows.h>
#include <d3d9.h>

#include <cstdio>
#include <string>

#include "sdk/ID3D9Context.h"
#include "sdk/PluginSDK.h"
#include "tests/support/DeviceTablePatch.h"

using namespace PluginSDK;

namespace {

constexpr int kPresentSlot = 17;
constexpr int kRealDeviceSlot = 119; // the wrapper's own

void Log(const std::string& line)
{
    if (std::FILE* f = std::fopen("frame_end_probe.log", "ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

struct Probe {
    PluginSDK::IContext* context = nullptr;
    RefPtr<EventHandlerImpl<Probe>> handler;
    int frameEnds = 0, overlayFrames = 0, presents = 0;
    std::string firstFrame;
    // Counts the real device's presents. Never taken off: the device is
    // released before the plug-in is unloaded, and the copied table must
    // outlive it.
    testsupport::DeviceTablePatch* presentCounter = nullptr;
};
Probe g_probe;

typedef HRESULT(WINAPI* PresentFn)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);

HRESULT WINAPI CountPresent(IDirect3DDevice9* device, const RECT* s, const RECT* d, HWND w, const RGNDATA* r)
{
    ++g_probe.presents;
    return g_probe.presentCounter->Original<PresentFn>(kPresentSlot)(device, s, d, w, r);
}

void InspectDevices()
{
    RefPtr<ID3D9Context> d3d9 = GetServiceAs<ID3D9Context>(g_probe.context, "ID3D9Context", "ID3D9Context");
    if (!d3d9) {
        Log("no device context");
        return;
    }
    IDirect3DDevice9* active = nullptr;
    IDirect3DDevice9* real = nullptr;
    d3d9->GetActiveDevice(&active);
    d3d9->GetDevice(&real);
    if (active && real && active != real) {
        typedef IDirect3DDevice9*(STDMETHODCALLTYPE * RealDeviceFn)(IDirect3DDevice9*);
        const RealDeviceFn realDevice =
            reinterpret_cast<RealDeviceFn>((*reinterpret_cast<void***>(active))[kRealDeviceSlot]);
        Log(std::string("active device: wrapper, its slot 119 ") +
            (realDevice(active) == real ? "is the real device" : "is another device"));
    } else {
        Log("active device: the real device");
    }
    if (real) {
        g_probe.presentCounter = new testsupport::DeviceTablePatch(real);
        g_probe.presentCounter->Replace(kPresentSlot, reinterpret_cast<void*>(&CountPresent));
    }
    if (active)
        active->Release();
    if (real)
        real->Release();
}

int32_t PLUGINSDK_CALL OnEvent(Probe* probe, const char* eventName, IVariantMap*)
{
    const std::string event = eventName;
    if (event == "AboutToPresentScreen") {
        if (probe->frameEnds++ == 0)
            InspectDevices();
    } else if (event == "ImGUIRenderUpdate") {
        ++probe->overlayFrames;
    }
    if (probe->frameEnds == 1 && probe->overlayFrames <= 1)
        probe->firstFrame += (probe->firstFrame.empty() ? "" : ", ") + event;
    return 1;
}

} // namespace

extern "C" void PLUGINSDK_CALL InitPlugin(PluginSDK::IContext* context, IString* name)
{
    name->SetUtf8("frame end probe");
    g_probe.context = context;
    g_probe.handler = RefPtr<EventHandlerImpl<Probe>>(new EventHandlerImpl<Probe>(&g_probe, OnEvent));
    for (const char* event : {"AboutToPresentScreen", "ImGUIRenderUpdate"})
        Subscribe(context, g_probe.handler.Get(), event);
}

extern "C" void PLUGINSDK_CALL UninitPlugin(PluginSDK::IContext*)
{
    Log("first frame: " + g_probe.firstFrame);
    Log("frame ends " + std::to_string(g_probe.frameEnds) + ", overlay frames " +
        std::to_string(g_probe.overlayFrames) + ", real presents " + std::to_string(g_probe.presents));
    g_probe.handler = nullptr;
}
