// A plug-in that prints the input service's events as they are raised, on
// the game's standard output between the lines of the game itself, with
// what a handler of "KeyPress" asks during the dispatch: whether Shift is
// held and F2 has just gone down, the hot key that hides the game's 2D
// interface.
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/IInput.h"
#include "sdk/PluginSDK.h"

using namespace PluginSDK;

namespace {

constexpr int32_t kShift = 1;
constexpr int32_t kF2 = 60; // DirectInput scan code

struct Probe {
    PluginSDK::IContext* context = nullptr;
    std::vector<RefPtr<EventHandlerImpl<Probe>>> handlers;
};
Probe g_probe;

int32_t Int(IVariantMap* args, const char* key)
{
    int32_t value = -1;
    MapGetInt(args, key, &value);
    return value;
}

int32_t PLUGINSDK_CALL OnInputEvent(Probe* probe, const char* eventName, IVariantMap* args)
{
    const std::string name = eventName;
    if (name == "KeyPress" || name == "KeyUp") {
        RefPtr<IObject> sender = RefPtr<IObject>::Adopt(probe->context->GetEventSender());
        RefPtr<IInput> input = QueryAs<IInput>(sender.Get(), "IInput");
        const bool shiftF2 = input && input->IsModifierDown(kShift) && input->IsKeyPressed(kF2);
        std::printf("probe: %s modifiers %d buttons %d shift-f2 %s\n", eventName, Int(args, "Modifiers"),
                    Int(args, "MouseButtons"), shiftF2 ? "yes" : "no");
    } else {
        std::printf("probe: %s button %d buttons %d\n", eventName, Int(args, "Button"), Int(args, "Buttons"));
    }
    std::fflush(stdout);
    return 1;
}

} // namespace

extern "C" void PLUGINSDK_CALL InitPlugin(PluginSDK::IContext* context, IString* name)
{
    name->SetUtf8("input probe");
    g_probe.context = context;
    for (const char* event : {"KeyPress", "KeyUp", "MouseButtonPress", "MouseButtonUp"}) {
        RefPtr<EventHandlerImpl<Probe>> handler(new EventHandlerImpl<Probe>(&g_probe, OnInputEvent));
        if (Subscribe(context, handler.Get(), event))
            g_probe.handlers.push_back(handler);
    }
    std::printf("probe: listening to %d input events\n", static_cast<int>(g_probe.handlers.size()));
    std::fflush(stdout);
}

extern "C" void PLUGINSDK_CALL UninitPlugin(PluginSDK::IContext*)
{
    g_probe.handlers.clear();
}
