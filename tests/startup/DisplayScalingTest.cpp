// The display-scaling fix against a registry key of its own, a scripted
// screen and a recorded process exit.
#include "startup/DisplayScaling.h"

#include "framework/MessageBox.h"
#include "tests/support/BedTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using startup::DisplayScalingFix;

// A copy of this program started from a folder whose path is longer than
// MAX_PATH marks itself through the real instance, then ends; see
// TheRealInstanceNamesTheWholeExecutablePath.
const wchar_t kProbeVariable[] = L"NEXIL_SCALING_PROBE";

// Constructing the global g_probe runs this before main, so a marked copy ends without reaching
// the test framework. In an ordinary run the variable is absent and the constructor returns at
// once.
struct LongPathProbe {
    LongPathProbe()
    {
        // With no buffer the call returns the size needed, terminator included: 2 for the value
        // "1", and 0 when the variable is not set.
        if (GetEnvironmentVariableW(kProbeVariable, nullptr, 0) == 0)
            return;
        // The exit code is the copy's only report to the parent test: 0 when the mark was stored,
        // 1 when not.
        ExitProcess(DisplayScalingFix::Instance().SetHighDpiAware() ? 0 : 1);
    }
} g_probe;

const wchar_t kTestKey[] = L"Software\\NexilTest\\Layers";
const wchar_t kGame[] = L"C:\\Games\\game.exe";

// Holds both the widths a test scripts and what the code under test did. The equal default widths
// mean an unscaled desktop.
struct Observed {
    int scaled = 1920, physical = 1920;
    std::vector<UINT> exits;
    std::vector<std::string> captions, texts;
    std::vector<nexil::MessageIcon> icons;
};
// The callbacks are plain functions without a context argument, so they reach the running test's
// record through this pointer. It is valid only between SetUp and TearDown.
Observed* g_seen = nullptr;

void Widths(int* scaled, int* physical)
{
    *scaled = g_seen->scaled;
    *physical = g_seen->physical;
}
// Unlike a real process exit this returns, so a test can go on to check what was recorded.
void RecordExit(UINT code)
{
    g_seen->exits.push_back(code);
}
void RecordBox(const std::string& caption, const std::string& text, nexil::MessageIcon icon)
{
    g_seen->icons.push_back(icon);
    g_seen->captions.push_back(caption);
    g_seen->texts.push_back(text);
}

class DisplayScaling : public ::testing::Test {
protected:
    // Deleting the key tree first keeps values left by an interrupted run from counting as
    // results.
    void SetUp() override
    {
        g_seen = &seen_;
        previous_ = nexil::SetMessageBoxHandler(RecordBox);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\NexilTest");
    }
    // The handler is put back before g_seen is cleared, because RecordBox dereferences that
    // pointer.
    void TearDown() override
    {
        nexil::SetMessageBoxHandler(previous_);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\NexilTest");
        g_seen = nullptr;
    }
    // Creates the key when it is missing, so it also works right after the tree was deleted.
    static HKEY OpenKey(REGSAM access)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                        nullptr);
        return key;
    }
    // The access rights are a parameter so that a test can hand over a key that reads but refuses
    // writes. The caller owns the returned object.
    static DisplayScalingFix* Make(REGSAM access = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE)
    {
        return new DisplayScalingFix(OpenKey(access), kGame, DisplayScalingFix::Platform{Widths, RecordExit});
    }
    static void Store(const std::wstring& value)
    {
        HKEY key = OpenKey(KEY_SET_VALUE);
        // The size is in bytes and counts the terminator: RUNASADMIN has 10 characters and is
        // stored as 22 bytes.
        RegSetValueExW(key, kGame, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // The stored value and its size in bytes, or nothing.
    static bool Read(std::wstring* value, DWORD* bytes)
    {
        HKEY key = OpenKey(KEY_READ);
        wchar_t buffer[256] = {};
        // On input size is the buffer's capacity in bytes, on success the number of bytes stored.
        DWORD size = sizeof(buffer), type = 0;
        const LONG status = RegQueryValueExW(key, kGame, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return false;
        *value = buffer;
        *bytes = size;
        return type == REG_SZ;
    }

    Observed seen_;
    nexil::MessageBoxHandler previous_ = nullptr;
};

TEST_F(DisplayScaling, UnscaledDesktopTouchesNothing)
{
    std::unique_ptr<DisplayScalingFix> fix(Make());
    fix->CheckDisplayScaling();
    std::wstring value;
    DWORD bytes = 0;
    EXPECT_FALSE(Read(&value, &bytes));
    EXPECT_TRUE(seen_.exits.empty());
    EXPECT_TRUE(seen_.texts.empty());
}

TEST_F(DisplayScaling, ScaledDesktopMarksTheGameAndEnds)
{
    struct Case {
        const char* what;
        const wchar_t* before; // null: no value
        bool marked;
        const wchar_t* after;
    } cases[] = {
        {"no value", nullptr, false, L" HIGHDPIAWARE"},
        {"marked among others", L"WIN98 HIGHDPIAWARE", true, L"WIN98 HIGHDPIAWARE"},
        {"lower-case mark does not count", L"WIN98 highdpiaware", false, L"WIN98 highdpiaware HIGHDPIAWARE"},
        {"one other layer", L"RUNASADMIN", false, L"RUNASADMIN HIGHDPIAWARE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not per row, so each row has to drop the value the previous
        // one left.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\NexilTest");
        if (c.before)
            Store(c.before);
        // The reset comes before the width is set, since it would put the width back to 1920.
        seen_ = Observed();
        seen_.scaled = 1280; // 150 %
        std::unique_ptr<DisplayScalingFix> fix(Make());
        EXPECT_EQ(fix->IsHighDpiAwareSet(), c.marked);
        fix->CheckDisplayScaling();
        std::wstring value;
        DWORD bytes = 0;
        if (c.before || !c.marked) {
            ASSERT_TRUE(Read(&value, &bytes));
            EXPECT_EQ(value, c.after);
        }
        if (c.marked) {
            EXPECT_TRUE(seen_.exits.empty());
            EXPECT_TRUE(seen_.texts.empty());
            continue;
        }
        // The value " HIGHDPIAWARE" has 13 characters, so 28 bytes are expected.
        EXPECT_EQ(bytes, (value.size() + 1) * sizeof(wchar_t)) << "terminator stored";
        ASSERT_EQ(seen_.exits, std::vector<UINT>{0});
        ASSERT_EQ(seen_.captions.size(), 1u);
        EXPECT_EQ(seen_.captions[0], u8"提示");
        EXPECT_EQ(seen_.icons[0], nexil::MessageIcon::Information);
        // Position 0 means the text starts with this sentence; what follows it is not checked.
        EXPECT_EQ(seen_.texts[0].find(u8"检测到当前屏幕启用了DPI缩放"), 0u);
        EXPECT_TRUE(fix->IsHighDpiAwareSet());
    }
}

TEST_F(DisplayScaling, AFailedStoreIsReportedAndStillEnds)
{
    seen_.scaled = 1536; // 125 %
    // The key can be read but not written, so the mark is found missing and storing it fails.
    std::unique_ptr<DisplayScalingFix> fix(Make(KEY_READ));
    fix->CheckDisplayScaling();
    // Three boxes in order: the scaling notice, the registry error, then the notice that the
    // setting could not be changed.
    ASSERT_EQ(seen_.texts.size(), 3u);
    EXPECT_EQ(seen_.texts[1].find("Cannot write string value: RegSetValueEx failed."), 0u) << seen_.texts[1];
    EXPECT_EQ(seen_.captions[1], "");
    EXPECT_EQ(seen_.icons[1], nexil::MessageIcon::None) << "registry errors carry no icon";
    EXPECT_EQ(seen_.texts[2].find(u8"无法调整兼容性设置"), 0u);
    EXPECT_EQ(seen_.exits, std::vector<UINT>{0});
}

TEST_F(DisplayScaling, WithoutTheKeyTheCheckIsSkipped)
{
    // The desktop is scaled, so the silence checked below comes from the null key and not from
    // equal widths.
    seen_.scaled = 1280;
    DisplayScalingFix fix(nullptr, kGame, DisplayScalingFix::Platform{Widths, RecordExit});
    fix.CheckDisplayScaling();
    EXPECT_TRUE(seen_.exits.empty());
    EXPECT_TRUE(seen_.texts.empty());
}

TEST(DisplayScalingInstance, TheRealInstanceNamesTheWholeExecutablePath)
{
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // \\?\ lifts the path limit of the file calls that make the copy.
    std::wstring folder = std::wstring(L"\\\\?\\") + temp + L"nexil-long-install";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 0; i < 6; ++i) {
        folder += L"\\a-folder-name-of-fifty-characters-like-games-have-" + std::to_wstring(i);
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    const std::wstring copy = folder + L"\\game.exe";
    ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE)) << GetLastError();
    const std::wstring plain = copy.substr(4); // the name without \\?\, as the game sees it
    ASSERT_GT(plain.size(), static_cast<size_t>(MAX_PATH));

    SetEnvironmentVariableW(kProbeVariable, L"1");
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::wstring commandLine = L"\"" + plain + L"\"";
    const BOOL started =
        CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    const DWORD startError = GetLastError();
    SetEnvironmentVariableW(kProbeVariable, nullptr);
    if (!started && (startError == ERROR_INVALID_NAME || startError == ERROR_FILENAME_EXCED_RANGE)) {
        DeleteFileW(copy.c_str());
        // Wine, and Windows without long paths enabled, start no program
        // from such a folder.
        GTEST_SKIP() << "this system starts no program from a path of " << plain.size() << " characters (error "
                     << startError << ")";
    }
    ASSERT_TRUE(started) << startError;
    WaitForSingleObject(pi.hProcess, testsupport::BedMs(60000));
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u) << "the mark was written";

    // The one value the copy wrote: under its whole file name, in either
    // spelling the system gives the executable's name.
    HKEY key = nullptr;
    const wchar_t layers[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, layers, 0, KEY_READ | KEY_SET_VALUE, &key), ERROR_SUCCESS);
    std::wstring found;
    for (const std::wstring& name : {plain, copy}) {
        wchar_t value[64] = {};
        DWORD size = sizeof(value), type = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS) {
            EXPECT_STREQ(value, L" HIGHDPIAWARE");
            found = name;
            RegDeleteValueW(key, name.c_str());
        }
    }
    // Nothing under a name cut at MAX_PATH either.
    for (const std::wstring& name : {plain.substr(0, MAX_PATH - 1), copy.substr(0, MAX_PATH - 1)}) {
        DWORD size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            ADD_FAILURE() << "a value under the name cut at MAX_PATH";
            RegDeleteValueW(key, name.c_str());
        }
    }
    RegCloseKey(key);
    EXPECT_FALSE(found.empty()) << "no value under the whole executable path";
    DeleteFileW(copy.c_str());
}

} // namespace
