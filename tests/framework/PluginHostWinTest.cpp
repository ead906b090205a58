// The context on the Windows test bed, loading real plug-in libraries built
// apart from the module through plugins.ini, in a game folder whose name
// the code page cannot spell. The full test plug-in drives every operation
// it can reach and reports what it saw through "PluginReport".

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/Context.h"
#include "framework/MessageBox.h"
#include "framework/TextEncoding.h"
#include "sdk/PluginSDK.h"
#include "tests/support/ScratchFolder.h"

using namespace PluginSDK;

namespace {

std::vector<std::string> g_messages;

// Replaces the message box during a test, so load failures end up in g_messages for comparison
// instead of waiting for a click.
void CaptureMessage(const std::string&, const std::string& text, nexil::MessageIcon)
{
    g_messages.push_back(text);
}

// Answers no interface query; its name is what identifies it when the plug-in reports the sender
// it saw.
class TestSender final : public ObjectImpl<IObject> {
public:
    int32_t PLUGINSDK_CALL QueryInterface(const char*, void**) override { return 0; }
    const char* PLUGINSDK_CALL GetInterfaceName() override { return "TestSender"; }
};

// What the plug-in wrote into the event's map, copied out so that it stays readable after the map
// is released.
struct Report {
    std::map<std::string, bool> checks;
    std::map<std::string, std::string> strings;
    void* textAddress = nullptr;
    uint32_t textSize = 0;
    bool textFound = false;
};

// Called by ForEach for each entry and sorts it by the variant's type. Returning false lets the
// walk continue; the test depends on that, as it expects at least 50 checks from one call.
bool PLUGINSDK_CALL CollectEntry(const char* key, IVariant* value, void* data)
{
    Report& report = *static_cast<Report*>(data);
    const std::string name = key;
    switch (value->GetType()) {
    case VariantType::Bool:
        // The prefix has 6 characters, so "check.abc" is stored under "abc". Other booleans keep
        // their full name, apart from "text.found", which has its own field.
        if (name.compare(0, 6, "check.") == 0)
            report.checks[name.substr(6)] = value->GetBool();
        else if (name == "text.found")
            report.textFound = value->GetBool();
        else
            report.checks[name] = value->GetBool();
        break;
    case VariantType::String: {
        // GetString hands out a reference; the text is copied before that reference is given back.
        IString* text = value->GetString();
        report.strings[name] = ReadUtf8(text);
        text->Release();
        break;
    }
    case VariantType::Pointer:
        if (name == "text.address")
            report.textAddress = value->GetPointer();
        break;
    case VariantType::UInt:
        if (name == "text.size")
            report.textSize = value->GetUInt();
        break;
    default: break;
    }
    return false;
}

// A function of this executable, for the section check.
__attribute__((noinline)) int CodeOfThisProgram(int x)
{
    return x * 3 + 1;
}

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_messages.clear();
        previous = nexil::SetMessageBoxHandler(&CaptureMessage);
        folder.MakeFolder("nexil_assets");
    }
    void TearDown() override
    {
        // Teardown comes before the old handler returns, so a message raised while plug-ins are
        // unloaded is still captured.
        context.Teardown();
        nexil::SetMessageBoxHandler(previous);
    }

    // Writes plugins.ini first because Initialize already reads it and loads the libraries;
    // InitPlugins is left to the test as a separate step.
    void Start(const std::string& ini)
    {
        folder.Write("nexil_assets\\plugins.ini", ini);
        nexil::HostModule host = nexil::ReadRunningHostModule();
        // The game lives in the scratch folder; sections stay this program's.
        host.executablePath = nexil::Utf8ToUtf16(folder.File("game.exe"));
        context.Initialize(host, nexil::CreateSystemPluginPlatform());
    }

    // Declared before the context and therefore destroyed after it, so the folder outlives the
    // context that works in it.
    nexil::test::ScratchFolder folder{"game \xE6\xB8\xB8\xE6\x88\x8F \xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0"};
    nexil::MessageBoxHandler previous = nullptr;
    CContext context;
};

const char kCannotLoad[] = "\xE6\x97\xA0\xE6\xB3\x95\xE5\x8A\xA0\xE8\xBD\xBD\xE6\x8F\x92\xE4\xBB\xB6";

} // namespace

TEST_F(PluginHostTest, LoaderCasesWithRealLibraries)
{
    // Entries 2 and 5 are missing, and the gaps do not end the reading. The list is packed in
    // order: Plugin1, 3, 4 and 6 become indexes 0 to 3, while Plugin11 lies outside the range that
    // is read.
    Start("[Plugins]\r\n"
          "Plugin1 =   test_plugin_full.dll   \r\n"
          "Plugin3=test_plugin_halfway.dll\r\n"
          "Plugin4=test_plugin_noname.dll\r\n"
          "Plugin6=does_not_exist.dll\r\n"
          "Plugin11=eleven.dll\r\n");
    ASSERT_EQ(context.Plugins().size(), 4u) << "Plugin11 is never read";
    EXPECT_EQ(context.Plugins()[0].entry, "test_plugin_full.dll") << "trimmed";
    EXPECT_TRUE(context.Plugins()[0].loaded);
    EXPECT_FALSE(context.Plugins()[1].loaded) << "no UninitPlugin";
    EXPECT_EQ(context.Plugins()[1].library, nullptr) << "unloaded again";
    EXPECT_TRUE(context.Plugins()[2].loaded);
    EXPECT_FALSE(context.Plugins()[3].loaded);
    // Two failures, two messages, in the order of the ini. The library without a name loads and
    // causes none.
    EXPECT_EQ(g_messages,
              (std::vector<std::string>{std::string(kCannotLoad) + "test_plugin_halfway.dll",
                                        std::string(kCannotLoad) + "does_not_exist.dll"}));

    context.InitPlugins();
    IObject* marker = nullptr;
    // The lookup must fail: finding this service would mean that the refused library had been
    // initialised.
    EXPECT_EQ(context.GetService("HalfwayInitCalled", &marker), 0) << "InitPlugin of a refused library never runs";
    EXPECT_EQ(context.Plugins()[0].displayName, "Test Plugin \xE6\xB5\x8B\xE8\xAF\x95");
    EXPECT_EQ(context.Plugins()[2].displayName, "");
}

TEST_F(PluginHostTest, PluginReachesEverySlotAndReportsWhatItSaw)
{
    Start("[Plugins]\nPlugin1=test_plugin_full.dll\nPlugin2=test_plugin_noname.dll\n");
    context.InitPlugins();

    RefPtr<TestSender> sender(new TestSender());
    // Sent before the report is requested, since the "sender.outer" and "sender.inner" strings
    // describe what the plug-in saw during this event.
    context.SendEvent(sender.Get(), "PluginEcho", nullptr);
    EXPECT_EQ(context.GetEventSender(), nullptr);

    int uninitFlags = 0;
    IVariantMap* args = nullptr;
    ASSERT_EQ(context.CreateVariantMap(&args), 1);
    // Passes the address of a local variable that is written through during Teardown, long after
    // this event. The variable therefore has to live until the context is torn down, which this
    // test does itself further below.
    MapStore(&context, args, "uninitFlags", [&uninitFlags](IVariant* v) { v->SetPointer(&uninitFlags); });
    context.SendEvent(nullptr, "PluginReport", args);
    Report report;
    args->ForEach(&report, &CollectEntry);
    args->Release();

    // Guards the loop that follows: with an empty report it would run zero times and the test
    // would pass without checking anything.
    EXPECT_GE(report.checks.size(), 50u);
    for (const auto& check : report.checks)
        EXPECT_TRUE(check.second) << check.first;
    EXPECT_EQ(report.strings["sender.outer"], "TestSender");
    EXPECT_EQ(report.strings["sender.inner"], "CTestPluginService");
    EXPECT_TRUE(report.checks["sender.cleared_after_inner"]) << "one sender field, cleared by the inner dispatch";

    const std::string game = folder.Path();
    EXPECT_EQ(report.strings["dir.game"], game);
    EXPECT_EQ(report.strings["dir.asset"], game + "\\nexil_assets");
    EXPECT_EQ(report.strings["dir.plugin"], game + "\\nexil_assets\\plugins");
    // Each plug-in contributes its display name, a bar, its file name and a semicolon; the second
    // has no name, so its part begins with the bar.
    EXPECT_EQ(report.strings["plugins"],
              "Test Plugin \xE6\xB5\x8B\xE8\xAF\x95|test_plugin_full.dll;|test_plugin_noname.dll;");

    ASSERT_TRUE(report.textFound);
    const char* begin = static_cast<const char*>(report.textAddress);
    // The address of a function compiled into this program must lie in the half-open range from
    // begin to begin + textSize, which shows that the plug-in was given the host's section and not
    // its own.
    const char* code = reinterpret_cast<const char*>(&CodeOfThisProgram);
    EXPECT_GE(code, begin);
    EXPECT_LT(code, begin + report.textSize) << "the host's .text holds the host's own code";
    EXPECT_EQ(CodeOfThisProgram(2), 7);

    // <windows.h> is included here, so GetObject reads GetObjectA: the
    // variant still answers through its own slot.
    IVariant* holder = nullptr;
    ASSERT_EQ(context.CreateVariant(&holder), 1);
    holder->SetObject(sender.Get());
    // GetObject hands out a reference too, so it is released in addition to the holder.
    IObject* held = holder->GetObject();
    EXPECT_EQ(held, sender.Get());
    if (held)
        held->Release();
    holder->Release();

    // The plug-in's service, seen from the host side.
    RefPtr<IObject> service = GetServiceAs<IObject>(&context, "ITestPluginService", "CTestPluginService");
    ASSERT_TRUE(service);
    EXPECT_STREQ(service->GetInterfaceName(), "CTestPluginService");
    // Dropped before Teardown because the object's code is in the plug-in library; releasing it
    // after the unload would call into memory that is no longer mapped.
    service.Reset();

    context.Teardown();
    EXPECT_EQ(uninitFlags, 7) << "UninitPlugin ran after the services were released";
    EXPECT_TRUE(context.Plugins().empty());
    // A null handle shows that no reference to the library is left in the process.
    EXPECT_EQ(GetModuleHandleW(L"test_plugin_full.dll"), nullptr) << "the library was unloaded";
}

TEST(PluginHostProcess, InitialisesFromTheRunningExecutable)
{
    nexil::MessageBoxHandler previous = nexil::SetMessageBoxHandler(&CaptureMessage);
    CContext context;
    // Without arguments the context describes its host from the running process, so the expected
    // values below are obtained independently from Windows.
    context.Initialize();
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // wchar_t is 16 bits wide on Windows, so the buffer can be read as UTF-16.
    std::u16string wide(reinterpret_cast<const char16_t*>(path));
    // Cuts at the last backslash and drops it: "C:\bed\test.exe" becomes "C:\bed".
    const std::string expected = nexil::Utf16ToUtf8(wide.substr(0, wide.rfind(u'\\')));
    IString* game = nullptr;
    ASSERT_EQ(context.GetGameDirectory(&game), 1);
    EXPECT_EQ(ReadUtf8(game), expected);
    game->Release();

    void* address = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(context.GetModuleSection(".text", &address, &size), 1);
    const char* code = reinterpret_cast<const char*>(&CodeOfThisProgram);
    EXPECT_GE(code, static_cast<const char*>(address));
    EXPECT_LT(code, static_cast<const char*>(address) + size);
    EXPECT_EQ(context.GetModuleSection(".data", &address, &size), 1);
    EXPECT_GT(size, 0u);
    context.Teardown();
    nexil::SetMessageBoxHandler(previous);
}

TEST(PluginHostText, AnsiTextGoesThroughTheProcessCodePage)
{
    // The byte values below have the expected meaning only in this code page, so the test is
    // skipped under others.
    if (GetACP() != 1252)
        GTEST_SKIP() << "written for code page 1252, the test bed's";
    CContext context;
    IString* text = nullptr;
    ASSERT_EQ(context.CreateString(&text), 1);
    // Two single bytes above 0x7F must become sequences of two and three bytes in UTF-8.
    text->SetAnsi("caf\xE9 \x80"); // é and the euro sign in 1252
    char utf8[32] = {};
    text->GetUtf8(utf8, sizeof(utf8));
    EXPECT_STREQ(utf8, "caf\xC3\xA9 \xE2\x82\xAC");

    text->SetUtf8("\xE4\xB8\xAD\xC3\xA9"); // a CJK character 1252 lacks, then é
    char ansi[8] = {};
    // The result is 2, one byte per character without the terminator: the first falls back to '?',
    // the second exists in 1252 as 0xE9.
    EXPECT_EQ(text->GetAnsi(ansi, sizeof(ansi)), 2);
    EXPECT_EQ(ansi[0], '?') << "the platform's default character";
    EXPECT_EQ(static_cast<unsigned char>(ansi[1]), 0xE9);
    text->Release();
}
