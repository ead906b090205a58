// A plug-in built apart from the module, against the SDK headers alone. It
// drives every operation it can reach through the tables and reports what
// it saw to the program that loaded it, through the event "PluginReport".
//
// Variants of the same source:
//   (default)              writes its name, runs every check
//   TEST_PLUGIN_NO_NAME    writes no name
//   TEST_PLUGIN_NO_UNINIT  exports InitPlugin only; registers a service if called

#include <cstring>
#include <string>
#include <vector>

#include "sdk/PluginSDK.h"
#include "tests/plugins/GdiBesideTheSdk.h"

using namespace PluginSDK;

// The extern "C" keeps C++ name mangling, with its encoded parameter types, out of the exported
// names, so that a loader can look them up by name.
#define PLUGIN_EXPORT extern "C" __declspec(dllexport)

namespace {

#if !defined(TEST_PLUGIN_NO_NAME) && !defined(TEST_PLUGIN_NO_UNINIT)

struct Check {
    std::string name;
    bool passed;
};

// Results pile up here while InitPlugin runs and are copied out when "PluginReport" arrives. A
// failed check is stored like a passed one and does not stop the run.
std::vector<Check> g_checks;
// Borrowed without a reference. The handlers and checks use it with no null test, so InitPlugin
// has to set it before it subscribes anything.
IContext* g_context = nullptr;

void Expect(const std::string& name, bool passed)
{
    g_checks.push_back(Check{name, passed});
}

// Reads the reference count through the table: AddRef raises it by one and Release returns what is
// left, which is the count before the call. The caller must hold a reference, or the Release would
// destroy the object.
int32_t CountOf(IObject* object)
{
    object->AddRef();
    return object->Release();
}

// The object the plug-in registers and sends events from. It answers to three names, while
// GetInterfaceName tells just the first of them; that is the name the sender checks record.
class PluginService final : public ObjectImpl<IObject> {
public:
    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override
    {
        // strcmp has no defined result for a null pointer, so a null name is turned away first.
        if (!name)
            return 0;
        if (std::strcmp(name, "CTestPluginService") == 0 || std::strcmp(name, "ITestPluginService") == 0 ||
            std::strcmp(name, "IObject") == 0)
            return Answer(static_cast<IObject*>(this), out);
        // An unknown name leaves *out as the caller set it.
        return 0;
    }
    const char* PLUGINSDK_CALL GetInterfaceName() override { return "CTestPluginService"; }
};

// State shared by the event handlers, which all receive this object as their owner. What one event
// records, such as the sender names, waits here until the report event reads it.
struct Plugin {
    // The plug-in's own reference. UninitPlugin expects it to be the last one left.
    RefPtr<PluginService> service;
    std::vector<RefPtr<EventHandlerImpl<Plugin>>> handlers;
    std::string announcedType;
    std::string outerSender, innerSender;
    // Stays false until a "PluginEcho" has been handled, so a report asked for before that says
    // false.
    bool senderClearedAfterInner = false;
    // Points at an int owned by the program that asked for the report. It is written in
    // UninitPlugin, so it must stay valid until then; null means the flags are not wanted.
    int* uninitFlags = nullptr;

    static int32_t PLUGINSDK_CALL Handle(Plugin* self, const char* eventName, IVariantMap* args);
    void Report(IVariantMap* args);
};

Plugin* g_plugin = nullptr;

// The sender comes with a reference that has to be given back. The name is copied into a string
// before the Release, since the object may go away with it. No sender gives an empty string.
std::string SenderName()
{
    IObject* sender = g_context->GetEventSender();
    if (!sender)
        return "";
    std::string name = sender->GetInterfaceName();
    sender->Release();
    return name;
}

// One function serves all subscriptions and tells them apart by event name. CheckEvents also makes
// a handler whose owner is null; its event, "PluginScratch", matches no branch, so self is not
// touched for it.
int32_t PLUGINSDK_CALL Plugin::Handle(Plugin* self, const char* eventName, IVariantMap* args)
{
    const std::string event = eventName;
    if (event == "ServiceAdd") {
        std::string type;
        // Announcements of other services are ignored and cannot overwrite the recorded type.
        if (MapGetString(args, "type", &type) && type == "ITestPluginService")
            self->announcedType = type;
    } else if (event == "PluginEcho") {
        // The outer sender is read before the nested event below is sent, so that the nested
        // dispatch cannot affect it.
        self->outerSender = SenderName();
        // Sends an event from inside a handler. With the service as sender, the "PluginInner"
        // branch should record "CTestPluginService", whatever the outer sender was.
        g_context->SendEvent(self->service.Get(), "PluginInner", nullptr);
        // Tested while the outer event is still being handled: it records whether the end of the
        // inner event leaves no sender at all, rather than bringing the outer one back.
        self->senderClearedAfterInner = g_context->GetEventSender() == nullptr;
    } else if (event == "PluginInner") {
        self->innerSender = SenderName();
    } else if (event == "PluginReport") {
        // The answer travels in the event's own map, where the program that sent the event can
        // read it.
        self->Report(args);
    }
    return 1;
}

void CheckGdiBesideTheSdk()
{
    Expect("sdk.gdi_create_font", CreateGdiFontBesideTheSdk());
}

// All steps work on one string in sequence, so a length or read check depends on the setter just
// above it. If creation fails the rest is skipped, and those checks are absent from the report
// rather than false.
void CheckStrings()
{
    RefPtr<IString> s;
    Expect("string.create", g_context->CreateString(s.Receive()) == 1 && s && s->GetLength() == 0);
    if (!s)
        return;
    Expect("string.interface_name", std::strcmp(s->GetInterfaceName(), "IString") == 0);
    void* out = nullptr;
    // The string is expected to refuse its own interface name and to leave the output null,
    // although the next check wants "IRefCounted" granted.
    Expect("string.query_own_name_refused", s->QueryInterface("IString", &out) == 0 && out == nullptr);
    // The && order matters: the query runs first, and the count of 2 is then made up of s and the
    // reference handed out through out.
    Expect("string.query_refcounted",
           s->QueryInterface("IRefCounted", &out) == 1 && out == s.Get() && CountOf(s.Get()) == 2);
    if (out)
        static_cast<IString*>(out)->Release();
    s->SetUtf8("abcdef");
    char buffer[16];
    // The fill shows which bytes the bounded read touches. With a size of 4 the check wants 3
    // returned and the bytes a, b, c, #, so the fourth byte must keep its fill and no terminator
    // is written there.
    std::memset(buffer, '#', sizeof(buffer));
    Expect("string.utf8_bounded", s->GetUtf8(buffer, 4) == 3 && std::memcmp(buffer, "abc#", 4) == 0);
    Expect("string.length", s->GetLength() == 6);
    // U+00E9 takes two bytes in UTF-8 and the surrogate pair takes four, so the length below must
    // be 6: it counts UTF-8 bytes, not characters. Read back as wide text it is three units again.
    const WideChar wide[] = {0x00E9, 0xD83D, 0xDE00, 0};
    s->SetWide(wide);
    Expect("string.wide_to_utf8_length", s->GetLength() == 6);
    WideChar back[8] = {};
    Expect("string.wide_units", s->GetWide(back, 8) == 3 && back[0] == 0x00E9 && back[2] == 0xDE00);
    s->SetAnsi("plain");
    // Zeroed so that strcmp finds a terminator even if GetAnsi writes just the five characters.
    char ansi[8] = {};
    Expect("string.ansi_round_trip", s->GetAnsi(ansi, 8) == 5 && std::strcmp(ansi, "plain") == 0);
}

// One variant is reused for every type, so each setter has to replace both the type tag and the
// value left by the previous one. The floating-point values are exact in binary, which makes the
// == comparisons sound.
void CheckVariants()
{
    RefPtr<IVariant> v;
    g_context->CreateVariant(v.Receive());
    if (!v) {
        Expect("variant.create", false);
        return;
    }
    Expect("variant.starts_empty", v->GetType() == VariantType::None);
    Expect("variant.interface_name", std::strcmp(v->GetInterfaceName(), "IVariant") == 0);
    v->SetBool(true);
    Expect("variant.bool", v->GetType() == VariantType::Bool && v->GetBool());
    v->SetInt(-5);
    Expect("variant.int", v->GetType() == VariantType::Int && v->GetInt() == -5);
    v->SetUInt(0xC0FFEEu);
    Expect("variant.uint", v->GetType() == VariantType::UInt && v->GetUInt() == 0xC0FFEEu);
    v->SetFloat(1.5f);
    Expect("variant.float", v->GetType() == VariantType::Float && v->GetFloat() == 1.5f);
    v->SetDouble(-2.25);
    Expect("variant.double", v->GetType() == VariantType::Double && v->GetDouble() == -2.25);
    const Vec2A a2 = {1, 2};
    const Vec3A a3 = {1, 2, 3};
    const Vec4A a4 = {1, 2, 3, 4};
    const Vec2B b2 = {-1, 2};
    const Vec3B b3 = {-1, 2, -3};
    const Vec4B b4 = {-1, 2, -3, 4};
    Mat3x3 m33;
    Mat3x4 m34;
    Mat4x4 m44;
    // Fills the three matrices in one pass with values that differ from element to element, so a
    // transposed or shifted copy shows. For i = 5: m33.m[1][2] is 5, m34.m[1][1] is 5.5 and
    // m44.m[1][1] is 4.5.
    for (int i = 0; i < 16; ++i) {
        if (i < 9)
            m33.m[i / 3][i % 3] = static_cast<float>(i);
        if (i < 12)
            m34.m[i / 4][i % 4] = static_cast<float>(i) + 0.5f;
        m44.m[i / 4][i % 4] = static_cast<float>(i) - 0.5f;
    }
    v->SetVec2A(&a2);
    // This and the checks down to the 4x4 matrix compare raw bytes, so the sizes must match the
    // layout: 8 for two 4-byte components, up to 64 for sixteen.
    Expect("variant.vec2a", v->GetType() == VariantType::Vec2A && std::memcmp(v->GetVec2A(), &a2, 8) == 0);
    v->SetVec3A(&a3);
    Expect("variant.vec3a", v->GetType() == VariantType::Vec3A && std::memcmp(v->GetVec3A(), &a3, 12) == 0);
    v->SetVec4A(&a4);
    Expect("variant.vec4a", v->GetType() == VariantType::Vec4A && std::memcmp(v->GetVec4A(), &a4, 16) == 0);
    v->SetVec2B(&b2);
    Expect("variant.vec2b", v->GetType() == VariantType::Vec2B && std::memcmp(v->GetVec2B(), &b2, 8) == 0);
    v->SetVec3B(&b3);
    Expect("variant.vec3b", v->GetType() == VariantType::Vec3B && std::memcmp(v->GetVec3B(), &b3, 12) == 0);
    v->SetVec4B(&b4);
    Expect("variant.vec4b", v->GetType() == VariantType::Vec4B && std::memcmp(v->GetVec4B(), &b4, 16) == 0);
    v->SetMat3x3(&m33);
    Expect("variant.mat3x3", v->GetType() == VariantType::Mat3x3 && std::memcmp(v->GetMat3x3(), &m33, 36) == 0);
    v->SetMat3x4(&m34);
    Expect("variant.mat3x4", v->GetType() == VariantType::Mat3x4 && std::memcmp(v->GetMat3x4(), &m34, 48) == 0);
    v->SetMat4x4(&m44);
    Expect("variant.mat4x4", v->GetType() == VariantType::Mat4x4 && std::memcmp(v->GetMat4x4(), &m44, 64) == 0);

    RefPtr<IString> text = MakeString(g_context, "held");
    v->SetString(text.Get());
    IString* gotText = v->GetString();
    // The three references are text, the variant's own and the one GetString handed out.
    Expect("variant.string", v->GetType() == VariantType::String && gotText == text.Get() && CountOf(text.Get()) == 3);
    // Has to come before the next text check, which expects a count of exactly 1.
    if (gotText)
        gotText->Release();
    RefPtr<IVariant> inner;
    g_context->CreateVariant(inner.Receive());
    // Storing another type must drop the string the variant held: its count falls from 2 to 1,
    // leaving text alone.
    v->SetRefA(inner.Get());
    Expect("variant.string_released_on_replace", CountOf(text.Get()) == 1);
    IVariant* gotInner = v->GetRefA();
    Expect("variant.ref_a", v->GetType() == VariantType::RefA && gotInner == inner.Get());
    if (gotInner)
        gotInner->Release();
    RefPtr<IVariantMap> map;
    g_context->CreateVariantMap(map.Receive());
    v->SetRefB(map.Get());
    IVariantMap* gotMap = v->GetRefB();
    Expect("variant.ref_b", v->GetType() == VariantType::RefB && gotMap == map.Get());
    if (gotMap)
        gotMap->Release();
    v->SetObject(g_plugin->service.Get());
    IObject* gotObject = v->GetObject();
    Expect("variant.object", v->GetType() == VariantType::Object && gotObject == g_plugin->service.Get());
    if (gotObject)
        gotObject->Release();
    int marker = 0;
    v->SetPointer(&marker);
    Expect("variant.pointer", v->GetType() == VariantType::Pointer && v->GetPointer() == &marker);
}

// Appends the key and a comma. Returning false must mean "go on", as the caller expects to see
// both keys.
bool PLUGINSDK_CALL CollectKey(const char* key, IVariant*, void* data)
{
    static_cast<std::string*>(data)->append(key).append(",");
    return false;
}

void CheckMaps()
{
    RefPtr<IVariantMap> map;
    g_context->CreateVariantMap(map.Receive());
    if (!map) {
        Expect("map.create", false);
        return;
    }
    Expect("map.interface_name", std::strcmp(map->GetInterfaceName(), "IVariantMap") == 0);
    // Three sets but two keys: the second "a" replaces the value 1 with 3. "B" (0x42) sorts before
    // "a" (0x61) in byte order, hence the expected "B,a,".
    MapSetInt(g_context, map.Get(), "a", 1);
    MapSetInt(g_context, map.Get(), "B", 2);
    MapSetInt(g_context, map.Get(), "a", 3);
    Expect("map.count", map->GetCount() == 2);
    std::string order;
    map->ForEach(&order, &CollectKey);
    Expect("map.for_each_byte_order", order == "B,a,");
    std::string constOrder;
    // The const cast makes overload resolution take the const version, which has its own slot in
    // the table and must visit the same keys in the same order.
    static_cast<const IVariantMap*>(map.Get())->ForEach(&constOrder, &CollectKey);
    Expect("map.for_each_second_slot", constOrder == order);
    int32_t a = 0;
    Expect("map.get_replaced", MapGetInt(map.Get(), "a", &a) && a == 3);
    IVariant* viaSecond = nullptr;
    static_cast<const IVariantMap*>(map.Get())->Get("B", &viaSecond);
    Expect("map.get_second_slot", viaSecond && viaSecond->GetInt() == 2);
    if (viaSecond)
        viaSecond->Release();
    // A non-null start value, never dereferenced, proves that Get itself writes null for a missing
    // key.
    IVariant* missing = reinterpret_cast<IVariant*>(0x1);
    map->Get("missing", &missing);
    Expect("map.get_missing_is_null", missing == nullptr);
}

// Needs the "ServiceAdd" handler subscribed beforehand. The service is left registered on purpose,
// because UninitPlugin later looks whether it is gone.
void CheckServices()
{
    Expect("service.add", g_context->AddService("ITestPluginService", g_plugin->service.Get()) == 1);
    Expect("service.add_twice_refused", g_context->AddService("ITestPluginService", g_plugin->service.Get()) == 0);
    // Holds only if the announcement was handled before AddService returned.
    Expect("service.announced", g_plugin->announcedType == "ITestPluginService");
    RefPtr<IObject> found;
    Expect("service.get",
           g_context->GetService("ITestPluginService", found.Receive()) == 1 && found.Get() == g_plugin->service.Get());
    RefPtr<IObject> asInterface = QueryAs<IObject>(found.Get(), "ITestPluginService");
    Expect("service.query_interface", asInterface.Get() == g_plugin->service.Get());
    RefPtr<IObject> none;
    Expect("service.get_unknown", g_context->GetService("INobody", none.Receive()) == 0 && !none);
    Expect("service.remove_unknown", g_context->RemoveService("INobody") == 0);
}

void CheckEvents()
{
    // A new handler object, but with the owner InitPlugin already subscribed to "PluginEcho". The
    // refusal shows that the limit goes by owner, not by handler object.
    RefPtr<EventHandlerImpl<Plugin>> second(new EventHandlerImpl<Plugin>(g_plugin, &Plugin::Handle));
    Expect("events.one_handler_per_owner", g_context->AddEventHandler("PluginEcho", second.Get()) == 0);
    RefPtr<EventHandlerImpl<Plugin>> removable(new EventHandlerImpl<Plugin>(nullptr, &Plugin::Handle));
    Expect("events.subscribe_other_owner", g_context->AddEventHandler("PluginScratch", removable.Get()) == 1);
    Expect("events.remove_from_event", g_context->RemoveEventHandler("PluginScratch", removable.Get()) == 1);
    Expect("events.remove_again_refused", g_context->RemoveEventHandler("PluginScratch", removable.Get()) == 0);
    // Subscribed again to try the overload that takes no event name. The removal by name that
    // follows must then find nothing.
    g_context->AddEventHandler("PluginScratch", removable.Get());
    g_context->RemoveEventHandler(removable.Get());
    Expect("events.removed_everywhere", g_context->RemoveEventHandler("PluginScratch", removable.Get()) == 0);
    Expect("events.owner", second->GetOwner() == g_plugin);
    Expect("events.handler_function", second->GetHandlerFunction() == reinterpret_cast<void*>(&Plugin::Handle));
    Expect("events.no_sender_outside_dispatch", g_context->GetEventSender() == nullptr);
}

bool PLUGINSDK_CALL CollectPlugin(IString* name, IString* entry, void* data)
{
    std::string& seen = *static_cast<std::string*>(data);
    seen += ReadUtf8(name) + "|" + ReadUtf8(entry) + ";";
    return false;
}

// Fills the event's map with the stored checks and with facts the plug-in cannot judge itself,
// such as directories and section size, which the receiver has to compare.
void Plugin::Report(IVariantMap* args)
{
    // A check named "string.length" arrives under "check.string.length".
    for (const Check& check : g_checks)
        MapSetBool(g_context, args, ("check." + check.name).c_str(), check.passed);
    MapSetString(g_context, args, "sender.outer", outerSender.c_str());
    MapSetString(g_context, args, "sender.inner", innerSender.c_str());
    MapSetBool(g_context, args, "sender.cleared_after_inner", senderClearedAfterInner);

    RefPtr<IString> game, asset, plugins;
    g_context->GetGameDirectory(game.Receive());
    g_context->GetAssetDirectory(asset.Receive());
    g_context->GetPluginDirectory(plugins.Receive());
    MapSetString(g_context, args, "dir.game", ReadUtf8(game.Get()).c_str());
    MapSetString(g_context, args, "dir.asset", ReadUtf8(asset.Get()).c_str());
    MapSetString(g_context, args, "dir.plugin", ReadUtf8(plugins.Get()).c_str());

    void* address = nullptr;
    uint32_t size = 0;
    const int32_t found = g_context->GetModuleSection(".text", &address, &size);
    MapSetBool(g_context, args, "text.found", found == 1);
    MapStore(g_context, args, "text.address", [address](IVariant* v) { v->SetPointer(address); });
    MapSetUInt(g_context, args, "text.size", size);
    // Both outputs start non-zero, so the check proves that a failed lookup clears them. It is
    // written straight into the map because the stored checks were already copied above.
    void* noAddress = reinterpret_cast<void*>(0x1);
    uint32_t noSize = 1;
    MapSetBool(g_context, args, "check.section_unknown",
               g_context->GetModuleSection(".nosuch", &noAddress, &noSize) == 0 && !noAddress && noSize == 0);

    std::string plugins_seen;
    g_context->EnumPlugins(&CollectPlugin, &plugins_seen);
    MapSetString(g_context, args, "plugins", plugins_seen.c_str());

    int* flags = nullptr;
    // Here the map serves as input too. A missing entry, or one that is not a pointer, leaves
    // flags null, and the assignment below then also drops a pointer kept from an earlier report.
    RefPtr<IVariant> flagVariant = MapFind(args, "uninitFlags");
    if (flagVariant && flagVariant->GetType() == VariantType::Pointer)
        flags = static_cast<int*>(flagVariant->GetPointer());
    uninitFlags = flags;
}

#endif

} // namespace

#if defined(TEST_PLUGIN_NO_UNINIT)

PLUGIN_EXPORT void PLUGINSDK_CALL InitPlugin(IContext* context, IString* name)
{
    // Never called: the loader refuses a library without UninitPlugin.
    name->SetUtf8("halfway");
    // Registered as a trace: if this InitPlugin did run, a service under the name below would give
    // it away.
    struct Marker final : ObjectImpl<IObject> {
        int32_t PLUGINSDK_CALL QueryInterface(const char*, void**) override { return 0; }
        const char* PLUGINSDK_CALL GetInterfaceName() override { return "Marker"; }
    };
    context->AddService("HalfwayInitCalled", new Marker());
}

#elif defined(TEST_PLUGIN_NO_NAME)

// Both entry points exist and do nothing, so the name string keeps whatever the loader put in it.
PLUGIN_EXPORT void PLUGINSDK_CALL InitPlugin(IContext*, IString*) {}
PLUGIN_EXPORT void PLUGINSDK_CALL UninitPlugin(IContext*) {}

#else

// The order matters: the context and plug-in object must exist before a handler can run, and the
// handlers must be subscribed before CheckServices and CheckEvents, which rely on them.
PLUGIN_EXPORT void PLUGINSDK_CALL InitPlugin(IContext* context, IString* name)
{
    g_context = context;
    g_checks.clear();
    g_plugin = new Plugin();
    g_plugin->service = RefPtr<PluginService>(new PluginService());
    // One handler object per event, all with the same owner; that is allowed because the events
    // differ.
    for (const char* event : {"ServiceAdd", "PluginEcho", "PluginInner", "PluginReport"}) {
        RefPtr<EventHandlerImpl<Plugin>> handler(new EventHandlerImpl<Plugin>(g_plugin, &Plugin::Handle));
        Expect(std::string("events.subscribe_") + event, Subscribe(context, handler.Get(), event));
        // The stored copy keeps a reference after the loop variable is gone.
        g_plugin->handlers.push_back(handler);
    }
    CheckStrings();
    CheckVariants();
    CheckGdiBesideTheSdk();
    CheckMaps();
    CheckServices();
    CheckEvents();
    // The bytes outside ASCII are spelled as escapes, so the name does not depend on the encoding
    // the source is compiled with.
    name->SetUtf8("Test Plugin \xE6\xB5\x8B\xE8\xAF\x95");
}

// Reports the shutdown state as bits: 1 for having been called, 2 for the service being gone from
// the registry, 4 for the plug-in holding the last reference. All as expected gives 7.
PLUGIN_EXPORT void PLUGINSDK_CALL UninitPlugin(IContext* context)
{
    // Covers a call without InitPlugin and a second call, since the pointer is cleared at the end.
    if (!g_plugin)
        return;
    int flags = 1;
    RefPtr<IObject> service;
    if (context->GetService("ITestPluginService", service.Receive()) == 0)
        flags |= 2; // services are gone before plug-ins are uninitialised
    // The context released its reference; only the plug-in's own is left.
    if (CountOf(g_plugin->service.Get()) == 1)
        flags |= 4;
    // Must precede the delete, because the pointer is stored in the plug-in object.
    if (g_plugin->uninitFlags)
        *g_plugin->uninitFlags = flags;
    delete g_plugin; // handlers and service go with it
    g_plugin = nullptr;
    g_context = nullptr;
}

#endif
