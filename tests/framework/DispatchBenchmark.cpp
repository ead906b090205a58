// "GameUpdate" with a one-entry map to five handlers, the way a component
// raises it each frame (map and variant from the pool, built, sent,
// released), beside the same dispatch through a plain bus of
// std::map<std::string, std::vector<std::function<...>>> in the same run.
// Prints heap allocations per dispatch in steady state and the time ratio.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "framework/Context.h"
#include "sdk/PluginSDK.h"

namespace {

// Counts calls to operator new. Relaxed order is enough because the number alone matters and no
// other data is published through it.
std::atomic<long long> g_allocations{0};
// Writes to a volatile cannot be dropped, so the totals stored here at the end keep the handlers'
// additions from being optimised away.
volatile float g_sink = 0.0f;

} // namespace

// Every heap allocation of the program goes through these.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so a request for 0 bytes
    // asks for 1.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    // Forwards to the single-object form, which does the counting, so an array allocation is
    // counted once and not twice.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
// The compiler may choose the sized or the unsized form of delete; both must end in free because
// all the memory comes from malloc.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace PluginSDK;

struct Component {
    float total = 0.0f;
    // Get hands out a reference to the variant, so it is released after reading; a missing entry
    // leaves the pointer null and adds nothing.
    static int32_t PLUGINSDK_CALL OnEvent(Component* self, const char*, IVariantMap* args)
    {
        IVariant* delta = nullptr;
        args->Get("delta", &delta);
        if (delta) {
            self->total += delta->GetFloat();
            delta->Release();
        }
        return 1;
    }
};

// One complete frame event. The variant is released right after Set, so the handlers reach the
// value through the map, and the last Release of the map lets the pool take the objects back. A
// Release left out here would drain the pool and show up as allocations.
void RaiseGameUpdate(CContext& context, float step)
{
    IVariantMap* args = nullptr;
    IVariant* delta = nullptr;
    context.CreateVariantMap(&args);
    context.CreateVariant(&delta);
    delta->SetFloat(step);
    args->Set("delta", delta);
    delta->Release();
    context.SendEvent(nullptr, "GameUpdate", args);
    args->Release();
}

// A float assigned to this variant selects the float alternative, an exact match over double, so
// std::get<float> in the plain handlers does not throw.
typedef std::variant<bool, int32_t, uint32_t, float, double, std::string, void*> PlainValue;
typedef std::map<std::string, PlainValue> PlainArgs;
typedef std::map<std::string, std::vector<std::function<void(const char*, const PlainArgs&)>>> PlainBus;

void RaisePlain(PlainBus& bus, float step)
{
    // The argument map is built afresh for each dispatch, as in the pooled version, so both sides
    // pay for preparing the event as well as for delivering it.
    PlainArgs args;
    args["delta"] = step;
    auto it = bus.find("GameUpdate");
    if (it != bus.end()) {
        for (auto& handler : it->second)
            handler("GameUpdate", args);
    }
}

template <class Body>
double NanosecondsPer(long long count, Body body)
{
    // steady_clock never steps backwards when the system time is adjusted. The result is the mean
    // per call, loop included: 200000 calls in 40 ms give 200 ns.
    const auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < count; ++i)
        body();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(count);
}

} // namespace

int main()
{
    const int kHandlers = 5;
    const long long kDispatches = 200000;
    const int kRounds = 7;

    CContext context;
    context.Initialize(nexil::HostModule(), nullptr);
    // A fixed array, because each handler keeps the address of its component; the elements must
    // not move while subscribed.
    Component components[kHandlers];
    std::vector<RefPtr<EventHandlerImpl<Component>>> handlers;
    for (Component& component : components) {
        handlers.emplace_back(new EventHandlerImpl<Component>(&component, &Component::OnEvent));
        if (!Subscribe(&context, handlers.back().Get(), "GameUpdate"))
            return 1;
    }
    // Other events in the table, as in a running game.
    for (const char* other : {"AboutToPresentScreen", "GamePostUpdate", "ImGUIRenderUpdate", "KeyPress", "KeyUp",
                              "MouseButtonPress", "ServiceAdd"})
        Subscribe(&context, handlers[0].Get(), other);

    float plainTotals[kHandlers] = {};
    PlainBus bus;
    for (int i = 0; i < kHandlers; ++i) {
        // The index is captured by value since i changes with the loop and is gone when the
        // handler runs; the totals array is captured by reference and outlives the bus calls.
        bus["GameUpdate"].push_back([&plainTotals, i](const char*, const PlainArgs& args) {
            auto it = args.find("delta");
            if (it != args.end())
                plainTotals[i] += std::get<float>(it->second);
        });
    }
    for (const char* other : {"AboutToPresentScreen", "GamePostUpdate", "ImGUIRenderUpdate", "KeyPress", "KeyUp",
                              "MouseButtonPress", "ServiceAdd"})
        bus[other].push_back([](const char*, const PlainArgs&) {});

    // Warm-up: the pool and the snapshot lists reach their steady size.
    for (int i = 0; i < 1000; ++i) {
        RaiseGameUpdate(context, 0.016f);
        RaisePlain(bus, 0.016f);
    }

    // The counter is read before and after each loop, and the pooled loop's difference is taken
    // before the plain loop starts, so neither figure includes the other's allocations.
    const long long before = g_allocations.load();
    for (long long i = 0; i < kDispatches; ++i)
        RaiseGameUpdate(context, 0.016f);
    const long long framework = g_allocations.load() - before;
    const long long plainBefore = g_allocations.load();
    for (long long i = 0; i < kDispatches; ++i)
        RaisePlain(bus, 0.016f);
    const long long plain = g_allocations.load() - plainBefore;

    // Alternating rounds; the fastest round of each stands for it.
    double best = 1e30, bestPlain = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        best = std::min(best, NanosecondsPer(kDispatches, [&] { RaiseGameUpdate(context, 0.016f); }));
        bestPlain = std::min(bestPlain, NanosecondsPer(kDispatches, [&] { RaisePlain(bus, 0.016f); }));
    }

    for (int i = 0; i < kHandlers; ++i)
        g_sink = g_sink + components[i].total + plainTotals[i];
    // Exact float comparison is valid here: each side added 0.016f the same number of times in
    // sequence, 1000 + 200000 + 7 * 200000 = 1601000, so the rounding is the same too. The check
    // against 0 catches the case where neither bus delivered anything.
    if (!(components[0].total > 0.0f) || components[0].total != plainTotals[0]) {
        std::printf("dispatch: the two buses did not deliver alike\n");
        return 1;
    }

    std::printf("dispatch.allocations_per_dispatch: %.3f\n", static_cast<double>(framework) / kDispatches);
    std::printf("dispatch.plain_bus_allocations_per_dispatch: %.3f\n", static_cast<double>(plain) / kDispatches);
    std::printf("dispatch.ns_per_dispatch: %.1f\n", best);
    std::printf("dispatch.plain_bus_ns_per_dispatch: %.1f\n", bestPlain);
    // A ratio below 1 means the framework's dispatch was the faster one.
    std::printf("dispatch.time_ratio_vs_plain_bus: %.3f\n", best / bestPlain);
    // The handlers go first, while the context they are subscribed to still exists.
    handlers.clear();
    context.Teardown();
    std::printf("verdict: pass\n");
    return 0;
}
