// A plug-in for picture comparisons with the platform's own DirectDraw: it
// takes the welcome banner out of the service registry before the banner's
// first frame, so the module's picture is the emulation's alone.

#include <cstring>

#include "sdk/PluginSDK.h"

#define PLUGIN_EXPORT extern "C" __declspec(dllexport)

using namespace PluginSDK;

namespace {

struct BannerRemover {
    RefPtr<EventHandlerImpl<BannerRemover>> handler;

    static int32_t PLUGINSDK_CALL Handle(BannerRemover*, const char*, IVariantMap*);
};

IContext* g_context = nullptr;
BannerRemover* g_remover = nullptr;

// Subscribed before the banner, so this runs first on every frame.
int32_t PLUGINSDK_CALL BannerRemover::Handle(BannerRemover*, const char*, IVariantMap*)
{
    IObject* banner = nullptr;
    if (g_context && g_context->GetService("Intro", &banner) && banner) {
        banner->Release();
        g_context->RemoveService("Intro");
    }
    return 1;
}

} // namespace

PLUGIN_EXPORT void PLUGINSDK_CALL InitPlugin(IContext* context, IString* name)
{
    g_context = context;
    g_remover = new BannerRemover();
    g_remover->handler =
        RefPtr<EventHandlerImpl<BannerRemover>>(new EventHandlerImpl<BannerRemover>(g_remover, &BannerRemover::Handle));
    Subscribe(context, g_remover->handler.Get(), "AboutToPresentScreen");
    name->SetUtf8("no banner");
}

PLUGIN_EXPORT void PLUGINSDK_CALL UninitPlugin(IContext*)
{
    delete g_remover;
    g_remover = nullptr;
    g_context = nullptr;
}
