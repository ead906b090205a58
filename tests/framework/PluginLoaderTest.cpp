// plugins.ini reading and the plug-in life cycle through the context, with
// the platform's files and libraries replaced by a fake.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/Context.h"
#include "framework/IniFile.h"
#include "framework/MessageBox.h"
#include "framework/TextEncoding.h"
#include "sdk/PluginSDK.h"

using namespace PluginSDK;

namespace {

// Drives a real CContext through loading, initialising, enumerating and tearing down plug-ins,
// with the file system and the library loader replaced by in-memory maps. A test fills the fake's
// libraries, then Start stores the ini text and hands the fake to the context, which opens the
// listed libraries at once and calls their entry points later, in InitPlugins. The fake, the
// plug-in functions and the test service append lines to one shared journal, so a single
// comparison checks both what happened and in which order. Plug-in entry points are plain
// functions, so they reach the journal and their names through globals that SetUp resets for each
// test.
std::vector<std::string>* g_journal = nullptr;
// Plug-in number to the name its entry point reports. An absent number means the plug-in writes no
// name at all, which differs from writing an empty one.
std::map<int, std::string> g_namesToWrite;

// Does nothing without a journal, so a destructor or entry point that runs after TearDown has
// cleared the pointer does not write through it.
void Note(const std::string& line)
{
    if (g_journal)
        g_journal->push_back(line);
}

// The number is a template argument because an entry point carries no user data: each N yields a
// separate function with its own address, and the journal shows which one ran.
template <int N>
void PLUGINSDK_CALL InitPlugin(IContext* context, IString* name)
{
    Note("init " + std::to_string(N));
    // A plug-in can use the context from its entry point.
    IObject* none = nullptr;
    context->GetService("ID3D9Context", &none);
    auto it = g_namesToWrite.find(N);
    if (it != g_namesToWrite.end())
        name->SetUtf8(it->second.c_str());
}

// Starts from a non-null marker, so the plain line "uninit 1" needs GetService to have overwritten
// the pointer with null. A lookup that left it untouched, or still found the service, would add "
// sees services" and fail the comparison.
template <int N>
void PLUGINSDK_CALL UninitPlugin(IContext* context)
{
    IObject* service = reinterpret_cast<IObject*>(0x1);
    context->GetService("IInput", &service);
    Note("uninit " + std::to_string(N) + (service ? " sees services" : ""));
}

// Stands for a loaded library; its address serves as the handle. A null member plays the part of
// an export that the library lacks.
struct FakeLibrary {
    void* init;
    void* uninit;
};

// Keeps its handles valid by pointing into a std::map, whose elements stay put when others are
// added. Erasing or clearing libraries while the context holds a handle would leave it dangling.
class FakePlatform final : public nexil::PluginPlatform {
public:
    std::map<std::string, std::string> files;
    std::map<std::string, FakeLibrary> libraries; // by UTF-8 path
    // Must be set before the context opens anything, because OpenLibrary and CloseLibrary use it
    // without a null check.
    std::vector<std::string>* journal = nullptr;

    bool ReadWholeFile(const std::string& path, std::string& bytes) override
    {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        // A file that exists but is empty still returns true; only a path absent from the map
        // counts as a failed read.
        bytes = it->second;
        return true;
    }
    void* OpenLibrary(const std::u16string& path) override
    {
        const std::string utf8 = nexil::Utf16ToUtf8(path);
        // Noted before the lookup, so an attempt on a missing library shows in the journal too.
        journal->push_back("open " + utf8);
        auto it = libraries.find(utf8);
        return it == libraries.end() ? nullptr : &it->second;
    }
    void* FindEntryPoint(void* library, const char* name) override
    {
        FakeLibrary* lib = static_cast<FakeLibrary*>(library);
        if (std::string(name) == "InitPlugin")
            return lib->init;
        if (std::string(name) == "UninitPlugin")
            return lib->uninit;
        return nullptr;
    }
    void CloseLibrary(void* library) override
    {
        // The handle does not carry its path, so the entry is found again by address to write a
        // readable line.
        for (auto& entry : libraries) {
            if (&entry.second == library)
                journal->push_back("close " + entry.first);
        }
    }
};

struct Message {
    std::string caption, text;
    nexil::MessageIcon icon;
};
std::vector<Message> g_messages;

void CaptureMessage(const std::string& caption, const std::string& text, nexil::MessageIcon icon)
{
    g_messages.push_back(Message{caption, text, icon});
}

// Builds a library with both entry points, which is what the loader needs to accept it.
template <int N>
FakeLibrary Complete()
{
    return FakeLibrary{reinterpret_cast<void*>(&InitPlugin<N>), reinterpret_cast<void*>(&UninitPlugin<N>)};
}

// The path the context has to derive itself from the executable path in Start: the game's
// directory, then nexil_assets and the file name. A different derivation finds no file in the map
// and loads nothing.
const char kIni[] = "C:\\Game\\nexil_assets\\plugins.ini";

class PluginLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_journal = &journal;
        g_messages.clear();
        g_namesToWrite.clear();
        // The earlier handler is kept and put back in TearDown, so expected failures land in
        // g_messages and later tests get their old handler.
        previous = nexil::SetMessageBoxHandler(&CaptureMessage);
        platform = new FakePlatform();
        platform->journal = &journal;
    }
    void TearDown() override
    {
        // Runs while the journal pointer and the capturing handler are still in place, since
        // tearing down calls the plug-ins. Some tests have already called Teardown themselves, so
        // a second call has to be harmless.
        context.Teardown();
        nexil::SetMessageBoxHandler(previous);
        g_journal = nullptr;
    }
    void Start(const std::string& ini)
    {
        platform->files[kIni] = ini;
        nexil::HostModule host;
        host.executablePath = u"C:\\Game\\game.exe";
        // Ownership of the fake passes to the context here, and the raw pointer is only borrowed
        // afterwards. Start can therefore run once per test, and libraries have to be added before
        // it, because Initialize opens them.
        context.Initialize(host, std::unique_ptr<nexil::PluginPlatform>(platform));
    }
    std::vector<std::pair<std::string, std::string>> Enumerated()
    {
        std::vector<std::pair<std::string, std::string>> seen;
        // The callback is a function pointer and cannot capture, so the result vector travels
        // through the data argument. Returning false continues the walk.
        context.EnumPlugins(
            [](IString* name, IString* entry, void* data) -> bool {
                static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(ReadUtf8(name),
                                                                                                   ReadUtf8(entry));
                return false;
            },
            &seen);
        return seen;
    }

    std::vector<std::string> journal;
    FakePlatform* platform = nullptr;
    nexil::MessageBoxHandler previous = nullptr;
    // Declared last so that it is destroyed first, while the journal that its platform writes to
    // still exists.
    CContext context;
};

} // namespace

TEST(PluginList, KeysValuesAndSections)
{
    struct Case {
        const char* label;
        const char* ini;
        std::vector<std::string> entries;
    };
    // Entries come out by key number from 1 to 10, whatever their order in the text: Plugin2=b.dll
    // before Plugin1=a.dll gives a.dll, b.dll. Gaps and blank values are passed over without
    // ending the search, and a last line needs no line break.
    const Case cases[] = {
        {"gap in the numbers", "[Plugins]\nPlugin1=a.dll\nPlugin3=c.dll\n", {"a.dll", "c.dll"}},
        {"number order, not file order", "[Plugins]\nPlugin2=b.dll\nPlugin1=a.dll\n", {"a.dll", "b.dll"}},
        {"Plugin10 read, Plugin11 never",
         "[Plugins]\nPlugin10=ten.dll\nPlugin11=eleven.dll\nPlugin0=zero.dll\n",
         {"ten.dll"}},
        {"trimmed", "[Plugins]\nPlugin1 =   spaced.dll  \r\nPlugin2=\ttab.dll\t\r\n", {"spaced.dll", "tab.dll"}},
        {"empty value skipped", "[Plugins]\nPlugin1=   \nPlugin2=b.dll\n", {"b.dll"}},
        {"names ignore case", "[pLuGiNs]\nPLUGIN1=a.dll\n", {"a.dll"}},
        {"other sections ignored", "[Other]\nPlugin1=x.dll\n[Plugins]\nPlugin2=b.dll\n", {"b.dll"}},
        {"no section", "Plugin1=a.dll\n", {}},
        {"first of a duplicate key", "[Plugins]\nPlugin1=first.dll\nPlugin1=second.dll\n", {"first.dll"}},
        {"comments and junk", "; note\n[Plugins]\n#Plugin1=x.dll\ngarbage line\nPlugin2=b.dll", {"b.dll"}},
        {"byte order mark and CR-only lines", "\xEF\xBB\xBF[Plugins]\rPlugin1=a.dll\r", {"a.dll"}},
        {"leading zeros are another key", "[Plugins]\nPlugin01=a.dll\n", {}},
        {"bytes kept as they are",
         "[Plugins]\nPlugin1=\xE6\x8F\x92\xE4\xBB\xB6.dll\n",
         {"\xE6\x8F\x92\xE4\xBB\xB6.dll"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nexil::ParsePluginList(c.ini), c.entries) << c.label;
}

TEST_F(PluginLoaderTest, GapsLoadInOrderAndPlugin11IsNeverOpened)
{
    platform->libraries["plugins\\a.dll"] = Complete<1>();
    platform->libraries["plugins\\c.dll"] = Complete<3>();
    // This library can be opened, so its absence from the journal comes from the limit of ten and
    // not from a failed load.
    platform->libraries["plugins\\eleven.dll"] = Complete<11>();
    Start("[Plugins]\nPlugin1=a.dll\nPlugin3=  c.dll \nPlugin11=eleven.dll\n");
    EXPECT_EQ(journal, (std::vector<std::string>{"open plugins\\a.dll", "open plugins\\c.dll"}));
    EXPECT_TRUE(g_messages.empty());
    journal.clear();

    // The names are read when the entry points run, so they have to be set before InitPlugins.
    g_namesToWrite[1] = "Alpha";
    g_namesToWrite[3] = "Gamma";
    context.InitPlugins();
    EXPECT_EQ(journal, (std::vector<std::string>{"init 1", "init 3"}));
    EXPECT_EQ(Enumerated(), (std::vector<std::pair<std::string, std::string>>{{"Alpha", "a.dll"}, {"Gamma", "c.dll"}}));
}

TEST_F(PluginLoaderTest, MissingEntryPointIsReportedOnceAndNeverCalled)
{
    // Has the first entry point but not the second. The loader must open it to find that out, and
    // then close it again.
    platform->libraries["plugins\\half.dll"] = FakeLibrary{reinterpret_cast<void*>(&InitPlugin<2>), nullptr};
    platform->libraries["plugins\\ok.dll"] = Complete<5>();
    Start("[Plugins]\nPlugin1=missing.dll\nPlugin2=half.dll\nPlugin5=ok.dll\n");
    EXPECT_EQ(journal,
              (std::vector<std::string>{"open plugins\\missing.dll", "open plugins\\half.dll",
                                        "close plugins\\half.dll", "open plugins\\ok.dll"}));
    ASSERT_EQ(g_messages.size(), 2u);
    const std::string caption = "Korvane \xE5\x9B\xBE\xE5\x83\x8F\xE5\xA2\x9E\xE5\xBC\xBA\xE8\xA1\xA5\xE4\xB8\x81";
    const std::string cannotLoad = "\xE6\x97\xA0\xE6\xB3\x95\xE5\x8A\xA0\xE8\xBD\xBD\xE6\x8F\x92\xE4\xBB\xB6";
    EXPECT_EQ(g_messages[0].caption, caption);
    // The message names the entry as written in the ini, without the plugins directory.
    EXPECT_EQ(g_messages[0].text, cannotLoad + "missing.dll");
    EXPECT_EQ(g_messages[1].text, cannotLoad + "half.dll");
    EXPECT_EQ(g_messages[1].icon, nexil::MessageIcon::Warning);

    journal.clear();
    context.InitPlugins();
    EXPECT_EQ(journal, (std::vector<std::string>{"init 5"}));
    // Enumeration passes over failed records, while Plugins() still holds all three.
    EXPECT_EQ(Enumerated().size(), 1u);
    ASSERT_EQ(context.Plugins().size(), 3u) << "failed records stay in the list";
    EXPECT_FALSE(context.Plugins()[1].loaded);

    journal.clear();
    context.Teardown();
    // half.dll was closed when it was rejected, so a second close here would be an error.
    EXPECT_EQ(journal, (std::vector<std::string>{"uninit 5", "close plugins\\ok.dll"}));
    EXPECT_TRUE(context.Plugins().empty());
}

TEST_F(PluginLoaderTest, NamesEmptyOrLongAndEnumerationStops)
{
    platform->libraries["plugins\\quiet.dll"] = Complete<1>();
    platform->libraries["plugins\\long.dll"] = Complete<2>();
    Start("[Plugins]\nPlugin1=quiet.dll\nPlugin2=long.dll\n");
    // 254 ASCII bytes and a three-byte character: 257 bytes, cut before it.
    g_namesToWrite[2] = std::string(254, 'n') + "\xE4\xB8\xAD";
    context.InitPlugins();
    const auto seen = Enumerated();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "") << "a plug-in that writes no name";
    // Any byte limit from 254 to 256 gives this result, since the last character needs bytes 255
    // to 257 and is dropped whole.
    EXPECT_EQ(seen[1].first, std::string(254, 'n'));
    EXPECT_TRUE(nexil::IsValidUtf8(seen[1].first.data(), seen[1].first.size()));

    int calls = 0;
    // The first call raises the counter to 1 and returns true. With two plug-ins loaded, a walk
    // that ignored the result would count 2.
    context.EnumPlugins([](IString*, IString*, void* data) -> bool { return ++*static_cast<int*>(data) == 1; }, &calls);
    EXPECT_EQ(calls, 1) << "a true result ends the walk";
    EXPECT_EQ(context.FreeStrings(), CContext::kPoolFill) << "the walk's strings went back";
}

TEST_F(PluginLoaderTest, TeardownClearsServicesAndEventsBeforeUninit)
{
    platform->libraries["plugins\\a.dll"] = Complete<1>();
    platform->libraries["plugins\\b.dll"] = Complete<2>();
    Start("[Plugins]\nPlugin1=a.dll\nPlugin2=b.dll\n");
    context.InitPlugins();
    struct Service final : ObjectImpl<IObject> {
        int32_t PLUGINSDK_CALL QueryInterface(const char*, void**) override { return 0; }
        const char* PLUGINSDK_CALL GetInterfaceName() override { return "CInput"; }
        // Records the moment the last reference goes. The test never releases the service itself,
        // so this line shows that Teardown did.
        ~Service() override { Note("service released"); }
    };
    Service* service = new Service();
    ASSERT_EQ(context.AddService("IInput", service), 1);
    journal.clear();
    context.Teardown();
    // Both plug-ins are uninitialised before either library is closed, so neither one's code is
    // unloaded while the other is still shutting down. Both steps follow load order, not its
    // reverse.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"service released", "uninit 1", "uninit 2", "close plugins\\a.dll",
                                        "close plugins\\b.dll"}));
}

TEST_F(PluginLoaderTest, NoFileLoadsNothingSilently)
{
    nexil::HostModule host;
    host.executablePath = u"C:\\Elsewhere\\game.exe";
    context.Initialize(host, std::unique_ptr<nexil::PluginPlatform>(platform));
    // The fake holds no files, so the read fails before any library is tried, and a missing ini is
    // not reported to the player.
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(g_messages.empty());
    EXPECT_TRUE(context.Plugins().empty());
}
