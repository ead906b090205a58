// A plug-in that watches the game's events from inside the game and writes
// what it saw to "game_events_probe.log" in the working directory: the
// game's version string, the first frames' "GameUpdate" and
// "GamePostUpdate" with the map each carried, every "PlayerCtrled" and
// "CharacterHit" with its fields, and at UninitPlugin the counts, the mean
// "delta" and every interval between "GameUpdate" events in microseconds.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sdk/IWidescreen.h"
#include "sdk/PluginSDK.h"

using namespace PluginSDK;

namespace {

// Frames 0 to 19 are logged one by one; later frames still feed the counts, the delta sum and the
// interval list, so the log stays short in a long session.
constexpr int kFramesLogged = 20;

void Log(const std::string& line)
{
    // Opening and closing the file around each line gets the line out of the process at once, so a
    // later crash of the game loses nothing already logged. Append mode keeps earlier runs in the
    // file, and a failed open drops the line silently.
    if (std::FILE* f = std::fopen("game_events_probe.log", "ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::string Pointer(const void* p)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

int64_t Microseconds()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the remainder are converted apart, because the raw counter times 1000000
    // could overflow 64 bits on a machine that has run for long. At 10 MHz a count of 25000005
    // gives 2 * 1000000 + 500000 = 2500000.
    return now.QuadPart / frequency.QuadPart * 1000000 +
        now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

struct Probe {
    PluginSDK::IContext* context = nullptr;
    std::vector<RefPtr<EventHandlerImpl<Probe>>> handlers;
    int updates = 0, postUpdates = 0;
    double deltaSum = 0;
    // Gains one entry for each "GameUpdate" until UninitPlugin turns the list into intervals.
    std::vector<int64_t> updateTimes;
};
Probe g_probe;

// Serves the five subscriptions and tells them apart by name, with its state in the shared probe.
int32_t PLUGINSDK_CALL OnEvent(Probe* probe, const char* eventName, IVariantMap* args)
{
    const std::string event = eventName;
    if (event == "ServiceAdd") {
        RefPtr<IObject> service = MapGetObject(args, "Service");
        // The query yields null for a service of another kind, so "ServiceAdd" events for other
        // services leave no line.
        if (RefPtr<IWidescreen> widescreen = QueryAs<IWidescreen>(service.Get(), "IWidescreen")) {
            char version[32] = {};
            widescreen->GetGameVersionString(version, sizeof(version));
            Log(std::string("version ") + version);
        }
    } else if (event == "GameUpdate") {
        // The time is taken before this event's own logging, so writing the line does not delay
        // its own timestamp.
        probe->updateTimes.push_back(Microseconds());
        const int frame = probe->updates++;
        // Marks the map: the post-update handlers of this frame must see it.
        MapSetInt(probe->context, args, "probeFrame", frame);
        float delta = -1;
        const bool hasDelta = MapGetFloat(args, "delta", &delta);
        probe->deltaSum += delta;
        if (frame < kFramesLogged)
            Log("update " + std::to_string(frame) + " map " + Pointer(args) + " delta " +
                (hasDelta ? std::to_string(delta) : std::string("missing")));
    } else if (event == "GamePostUpdate") {
        const int frame = probe->postUpdates++;
        // Stays -1 unless the mark set in "GameUpdate" arrives in this map. With one map per
        // frame, post-update 5 logs "marked 5".
        int32_t marked = -1;
        MapGetInt(args, "probeFrame", &marked);
        if (frame < kFramesLogged)
            Log("post-update " + std::to_string(frame) + " map " + Pointer(args) + " marked " + std::to_string(marked));
    } else if (event == "PlayerCtrled") {
        int32_t id = -1;
        MapGetInt(args, "id", &id);
        Log("player-ctrled id " + std::to_string(id));
    } else if (event == "CharacterHit") {
        int32_t source = -1, target = -1, weapon = -1, pose = -1;
        uint32_t breakDefense = 9;
        MapGetInt(args, "sourceID", &source);
        MapGetInt(args, "targetID", &target);
        MapGetInt(args, "sourceWeaponType", &weapon);
        MapGetInt(args, "sourcePose", &pose);
        // The result also tests the stored type: a flag that cannot be read as unsigned is logged
        // as "not-uint" instead of the starting 9.
        const bool unsignedBreak = MapGetUInt(args, "breakDefense", &breakDefense);
        Log("character-hit source " + std::to_string(source) + " target " + std::to_string(target) + " weapon " +
            std::to_string(weapon) + " pose " + std::to_string(pose) + " break " +
            (unsignedBreak ? std::to_string(breakDefense) : std::string("not-uint")));
    }
    return 1;
}

} // namespace

extern "C" void PLUGINSDK_CALL InitPlugin(PluginSDK::IContext* context, IString* name)
{
    name->SetUtf8("game events probe");
    g_probe.context = context;
    // Each name gets a handler object of its own, kept alive by the list, while the probe and the
    // function are shared.
    for (const char* event : {"ServiceAdd", "GameUpdate", "GamePostUpdate", "PlayerCtrled", "CharacterHit"}) {
        g_probe.handlers.emplace_back(new EventHandlerImpl<Probe>(&g_probe, OnEvent));
        Subscribe(context, g_probe.handlers.back().Get(), event);
    }
}

extern "C" void PLUGINSDK_CALL UninitPlugin(PluginSDK::IContext*)
{
    Log("updates " + std::to_string(g_probe.updates) + " post-updates " + std::to_string(g_probe.postUpdates));
    char mean[32] = {};
    // The division is skipped when no update was seen, which gives a mean of 0.
    std::snprintf(mean, sizeof(mean), "%.6f", g_probe.updates ? g_probe.deltaSum / g_probe.updates : 0.0);
    Log(std::string("mean delta ") + mean);
    std::string intervals = "intervals";
    // Starting at 1 pairs each time with the one before it: n updates give n - 1 intervals, and
    // none or one leaves just the word "intervals".
    for (size_t i = 1; i < g_probe.updateTimes.size(); ++i)
        intervals += " " + std::to_string(g_probe.updateTimes[i] - g_probe.updateTimes[i - 1]);
    Log(intervals);
    // The references go here, while the plug-in is being shut down in order, rather than when the
    // globals are destroyed.
    g_probe.handlers.clear();
}
