// The context's service registry, event bus, sender rule and value pool.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Context.h"
#include "sdk/PluginSDK.h"

using namespace PluginSDK;

namespace {

// A component as the system writes them: answers to its class name, its
// interface name and "IObject".
class FakeService final : public ObjectImpl<IObject> {
public:
    explicit FakeService(const char* className) : m_className(className) {}
    // The three accepted names lead to the same IObject pointer; a null or unknown name returns 0
    // without touching out. The null test has to come first, because comparing a std::string with
    // a null pointer is undefined.
    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override
    {
        if (name && (m_className == name || std::string("IFake") == name || std::string("IObject") == name))
            return Answer(static_cast<IObject*>(this), out);
        return 0;
    }
    const char* PLUGINSDK_CALL GetInterfaceName() override { return m_className.c_str(); }

    // Reads the count by taking a reference and returning what Release says is left. The caller
    // must hold a reference itself, or this Release would be the last one. Tests compare the
    // result with an earlier reading of the same object, not with a fixed number.
    int32_t Count()
    {
        AddRef();
        return Release();
    }

private:
    std::string m_className;
};

// Records every event it receives, and can run an action inside a dispatch.
struct Listener {
    std::string name;
    std::vector<std::string>* journal = nullptr;
    // Runs after the journal entry is written, so the journal shows the call even when the action
    // changes subscriptions or tears the context down.
    std::function<void(const char* event, IVariantMap* args)> action;
    RefPtr<EventHandlerImpl<Listener>> handler;

    Listener(const std::string& n, std::vector<std::string>* j) : name(n), journal(j)
    {
        // The handler stores the address of this listener, so a listener must stay where it was
        // built; a copy would share a handler that still calls the original.
        handler = RefPtr<EventHandlerImpl<Listener>>(new EventHandlerImpl<Listener>(this, &Listener::Handle));
    }

    // A static function with the SDK's calling convention, so it can be passed as a plain function
    // pointer; self is the owner given to the handler's constructor.
    static int32_t PLUGINSDK_CALL Handle(Listener* self, const char* event, IVariantMap* args)
    {
        if (self->journal)
            self->journal->push_back(self->name + ":" + event);
        if (self->action)
            self->action(event, args);
        return 1;
    }
};

// Gives each test a freshly initialised context and an empty journal. Listeners are locals of the
// test body, so they and their handlers go away while the context, a fixture member, still exists.
class ContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nexil::HostModule host;
        host.executablePath = u"C:\\Games\\Host\\game.exe";
        context.Initialize(host, nullptr);
    }

    CContext context;
    std::vector<std::string> journal;
};

} // namespace

TEST_F(ContextTest, AddServiceRegistersOnceAndAnnouncesOnce)
{
    RefPtr<FakeService> input(new FakeService("CInput"));
    int announcements = 0;
    std::string announcedType;
    std::string answered;
    Listener watcher("w", &journal);
    // The announcement carries the registered name under "type" and the object under "Service".
    // The lambda asks that object for "IFake", so the text "CInput" in answered proves that the
    // real service arrived and could be queried during the dispatch.
    watcher.action = [&](const char*, IVariantMap* args) {
        ++announcements;
        MapGetString(args, "type", &announcedType);
        // Both RefPtr locals drop their references when the lambda returns. That is why the count
        // ends just one above before: what remains is the registry's own reference.
        RefPtr<IObject> service = MapGetObject(args, "Service");
        RefPtr<IObject> asInterface = QueryAs<IObject>(service.Get(), "IFake");
        if (asInterface)
            answered = asInterface->GetInterfaceName();
    };
    ASSERT_TRUE(Subscribe(&context, watcher.handler.Get(), "ServiceAdd"));

    const int32_t before = input->Count();
    EXPECT_EQ(context.AddService("IInput", input.Get()), 1);
    const int32_t afterFirst = input->Count();
    EXPECT_EQ(afterFirst, before + 1);
    // A repeated registration under the same name returns 0, takes no further reference and sends
    // no second event.
    EXPECT_EQ(context.AddService("IInput", input.Get()), 0);
    EXPECT_EQ(input->Count(), afterFirst);
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(announcedType, "IInput");
    EXPECT_EQ(answered, "CInput");
    // The announcement's map, variants and string went back to the pool.
    EXPECT_EQ(context.FreeMaps(), CContext::kPoolFill);
    EXPECT_EQ(context.FreeVariants(), CContext::kPoolFill);
    EXPECT_EQ(context.FreeStrings(), CContext::kPoolFill);
}

TEST_F(ContextTest, GetAndRemoveService)
{
    RefPtr<FakeService> service(new FakeService("Renderer"));
    // A deliberately invalid non-null value, never dereferenced: the failed lookup has to
    // overwrite it with null.
    IObject* out = reinterpret_cast<IObject*>(0x1);
    EXPECT_EQ(context.GetService("Renderer", &out), 0);
    EXPECT_EQ(out, nullptr);
    // A null out pointer is answered with 0, not written through.
    EXPECT_EQ(context.GetService("Renderer", nullptr), 0);

    ASSERT_EQ(context.AddService("Renderer", service.Get()), 1);
    EXPECT_EQ(context.GetService("Renderer", &out), 1);
    EXPECT_EQ(out, service.Get());
    // A successful GetService hands out a reference of its own, which the caller has to release or
    // the counts compared below would include it.
    out->Release();
    EXPECT_EQ(context.GetService("renderer", &out), 0) << "names compare case-sensitively";

    // This reading includes the registry's reference, so removal must lower it by exactly one; a
    // second removal finds nothing and returns 0.
    const int32_t registered = service->Count();
    EXPECT_EQ(context.RemoveService("Renderer"), 1);
    EXPECT_EQ(service->Count(), registered - 1);
    EXPECT_EQ(context.RemoveService("Renderer"), 0);
    EXPECT_EQ(context.GetService("Renderer", &out), 0);
}

TEST(ContextLifecycle, RegistryIsAbsentBeforeInitialisationAndAfterTeardown)
{
    CContext context;
    RefPtr<FakeService> service(new FakeService("Intro"));
    IObject* out = reinterpret_cast<IObject*>(0x1);
    // Before Initialize there is no registry, so adding returns 0 and a lookup still nulls the out
    // pointer.
    EXPECT_EQ(context.AddService("Intro", service.Get()), 0);
    EXPECT_EQ(context.GetService("Intro", &out), 0);
    EXPECT_EQ(out, nullptr);

    context.Initialize(nexil::HostModule(), nullptr);
    ASSERT_EQ(context.AddService("Intro", service.Get()), 1);
    const int32_t registered = service->Count();
    context.Teardown();
    EXPECT_EQ(service->Count(), registered - 1) << "teardown releases every service";
    EXPECT_EQ(context.GetService("Intro", &out), 0);
}

TEST_F(ContextTest, HandlersRunInSubscriptionOrderOnePerOwner)
{
    Listener first("first", &journal), second("second", &journal);
    // Subscribed in the reverse of the declaration order, so the expected journal can only come
    // from the order of subscription.
    ASSERT_TRUE(Subscribe(&context, second.handler.Get(), "KeyPress"));
    ASSERT_TRUE(Subscribe(&context, first.handler.Get(), "KeyPress"));
    EXPECT_EQ(context.AddEventHandler("KeyPress", second.handler.Get()), 0) << "same handler twice";
    // A different handler object with the same owner, &first. It is refused for "KeyPress", where
    // first already listens, and accepted for "KeyUp", where that owner has no handler yet.
    RefPtr<EventHandlerImpl<Listener>> sameOwner(new EventHandlerImpl<Listener>(&first, &Listener::Handle));
    EXPECT_EQ(context.AddEventHandler("KeyPress", sameOwner.Get()), 0) << "second handler of one owner";
    EXPECT_EQ(context.AddEventHandler("KeyUp", sameOwner.Get()), 1) << "the owner rule is per event";
    context.RemoveEventHandler("KeyUp", sameOwner.Get());

    context.SendEvent(nullptr, "KeyPress", nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"second:KeyPress", "first:KeyPress"}));
}

TEST_F(ContextTest, RemovalFormsAndDestroyedHandlers)
{
    Listener a("a", &journal), b("b", &journal);
    for (const char* event : {"GameUpdate", "GamePostUpdate"}) {
        ASSERT_TRUE(Subscribe(&context, a.handler.Get(), event));
        ASSERT_TRUE(Subscribe(&context, b.handler.Get(), event));
    }
    // Removal with an event name touches that event alone: a leaves "GameUpdate" but keeps
    // "GamePostUpdate", which the last check of this test relies on. Removing it again, or naming
    // an unknown event, returns 0.
    EXPECT_EQ(context.RemoveEventHandler("GameUpdate", a.handler.Get()), 1);
    EXPECT_EQ(context.RemoveEventHandler("GameUpdate", a.handler.Get()), 0);
    EXPECT_EQ(context.RemoveEventHandler("NoSuchEvent", a.handler.Get()), 0);
    context.SendEvent(nullptr, "GameUpdate", nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"b:GameUpdate"}));
    journal.clear();

    // Destroying b's handler unsubscribes it from every event.
    b.handler.Reset();
    context.SendEvent(nullptr, "GameUpdate", nullptr);
    context.SendEvent(nullptr, "GamePostUpdate", nullptr);
    // Of the four subscriptions made above, a gave up one and b's two ended with its handler, so
    // two dispatches produce a single entry.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:GamePostUpdate"}));
}

TEST_F(ContextTest, ListThatIsWalkedIsTheOneThatStoodAtTheStart)
{
    Listener a("a", &journal), b("b", &journal), late("late", &journal);
    ASSERT_TRUE(Subscribe(&context, a.handler.Get(), "Tick"));
    ASSERT_TRUE(Subscribe(&context, b.handler.Get(), "Tick"));
    // Changes the list in both directions while it is being walked: late joins and b goes. The
    // running dispatch calls neither, so the journal holds "a:Tick" alone; late gets its first
    // call in the next dispatch.
    a.action = [&](const char*, IVariantMap*) {
        Subscribe(&context, late.handler.Get(), "Tick");
        // b is destroyed in the middle of the dispatch; it must not be called.
        b.handler.Reset();
    };
    context.SendEvent(nullptr, "Tick", nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:Tick"}));
    journal.clear();
    // Without the action the second dispatch changes no subscriptions and simply shows the
    // resulting list, a followed by late.
    a.action = nullptr;
    context.SendEvent(nullptr, "Tick", nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:Tick", "late:Tick"}));
}

TEST_F(ContextTest, SenderIsOneFieldClearedByAnInnerDispatch)
{
    RefPtr<FakeService> sender(new FakeService("CInput"));
    RefPtr<FakeService> innerSender(new FakeService("D3D9Context"));
    std::vector<IObject*> seen;
    Listener first("first", &journal), second("second", &journal), inner("inner", &journal);
    // GetEventSender hands out a reference when there is a sender, so it is released at once;
    // otherwise the count checks at the end would fail. The pointers kept in seen are only
    // compared, not used.
    auto record = [&](const char*, IVariantMap*) {
        IObject* current = context.GetEventSender();
        seen.push_back(current);
        if (current)
            current->Release();
    };
    // Records the sender before raising the inner event. The order is then: first sees sender,
    // inner sees innerSender, and second, which runs after the inner dispatch has cleared the
    // field, sees null.
    first.action = [&](const char* e, IVariantMap* a) {
        record(e, a);
        context.SendEvent(innerSender.Get(), "Inner", nullptr);
    };
    second.action = record;
    inner.action = record;
    ASSERT_TRUE(Subscribe(&context, first.handler.Get(), "KeyPress"));
    ASSERT_TRUE(Subscribe(&context, second.handler.Get(), "KeyPress"));
    ASSERT_TRUE(Subscribe(&context, inner.handler.Get(), "Inner"));

    const int32_t senderCount = sender->Count();
    const int32_t innerCount = innerSender->Count();
    context.SendEvent(sender.Get(), "KeyPress", nullptr);
    EXPECT_EQ(seen, (std::vector<IObject*>{sender.Get(), innerSender.Get(), nullptr}));
    EXPECT_EQ(context.GetEventSender(), nullptr);
    EXPECT_EQ(sender->Count(), senderCount) << "no reference of the sender is kept";
    EXPECT_EQ(innerSender->Count(), innerCount);
}

TEST_F(ContextTest, EventWithoutSubscribersDoesNothing)
{
    EXPECT_EQ(context.SendEvent(nullptr, "Nobody", nullptr), 1);
    // A null event name is accepted as well and returns 1, like a name nobody listens to.
    EXPECT_EQ(context.SendEvent(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(context.GetEventSender(), nullptr);
    // The event works as any other once somebody listens.
    Listener late("late", &journal);
    ASSERT_TRUE(Subscribe(&context, late.handler.Get(), "Nobody"));
    context.SendEvent(nullptr, "Nobody", nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"late:Nobody"}));
}

TEST_F(ContextTest, TeardownInsideADispatchStopsTheWalk)
{
    Listener a("a", &journal), b("b", &journal);
    ASSERT_TRUE(Subscribe(&context, a.handler.Get(), "Quit"));
    ASSERT_TRUE(Subscribe(&context, b.handler.Get(), "Quit"));
    // Teardown runs while the walk is still on a. The walk must stop there, so b gets no call
    // although it was subscribed when the dispatch began.
    a.action = [&](const char*, IVariantMap*) { context.Teardown(); };
    context.SendEvent(nullptr, "Quit", nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:Quit"}));
    a.action = nullptr;
    // Sending on a torn-down context is allowed; the journal keeps its single entry from the first
    // dispatch.
    context.SendEvent(nullptr, "Quit", nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:Quit"})) << "the torn-down context has no listeners left";
}

TEST_F(ContextTest, DirectoriesShareTheGameDirectoryPrefix)
{
    // Pairs a query with its expected text. The member pointer type has to repeat the SDK's
    // calling convention to match the methods.
    struct Case {
        int32_t (PLUGINSDK_CALL CContext::*query)(IString**);
        const char* expected;
    };
    const Case cases[] = {
        {&CContext::GetGameDirectory, "C:\\Games\\Host"},
        {&CContext::GetAssetDirectory, "C:\\Games\\Host\\nexil_assets"},
        {&CContext::GetPluginDirectory, "C:\\Games\\Host\\nexil_assets\\plugins"},
    };
    for (const Case& c : cases) {
        IString* text = nullptr;
        ASSERT_EQ((context.*c.query)(&text), 1);
        EXPECT_EQ(ReadUtf8(text), c.expected);
        // The string comes with one reference owned by the caller, so this Release must bring it
        // to 0.
        EXPECT_EQ(text->Release(), 0) << "handed out with a count of 1";
    }
}

TEST(ContextHost, NonAsciiGameDirectoryIsUtf8InEveryQuery)
{
    CContext context;
    nexil::HostModule host;
    // The same path in UTF-16; below it is spelled in UTF-8 without the file name. Each of the two
    // CJK characters takes three bytes there and the accented letter two.
    host.executablePath = u"D:\\\u6E38\u620F\\Caf\u00E9\\game.exe";
    context.Initialize(host, nullptr);
    const std::string game = "D:\\\xE6\xB8\xB8\xE6\x88\x8F\\Caf\xC3\xA9";
    for (auto query : {&CContext::GetGameDirectory, &CContext::GetAssetDirectory, &CContext::GetPluginDirectory}) {
        IString* text = nullptr;
        ASSERT_EQ((context.*query)(&text), 1);
        // Only the leading game.size() bytes are compared, because the asset and plug-in
        // directories continue after the game directory.
        EXPECT_EQ(ReadUtf8(text).compare(0, game.size(), game), 0) << ReadUtf8(text);
        text->Release();
    }
}

TEST(ContextHost, ModuleSectionsByExactName)
{
    CContext context;
    nexil::HostModule host;
    static char text[64], data[16];
    // Two sections share the name ".text". The lookup must return the first, with size 0x1000, and
    // not the later one with 0x10.
    host.sections = {{".text", text, 0x1000}, {".data", data, 0x200}, {".text", data, 0x10}};
    context.Initialize(host, nullptr);

    // Start values that no correct answer contains, so each call has to write both outputs.
    void* address = reinterpret_cast<void*>(0x1);
    uint32_t size = 7;
    EXPECT_EQ(context.GetModuleSection(".text", &address, &size), 1);
    EXPECT_EQ(address, text) << "the first section of that name";
    EXPECT_EQ(size, 0x1000u);
    // A prefix of a real name must not match. The failed lookup also resets address to null and
    // size to 0, replacing the values of the successful call before it.
    EXPECT_EQ(context.GetModuleSection(".tex", &address, &size), 0);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(context.GetModuleSection(".TEXT", &address, &size), 0);
}
