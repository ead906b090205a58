// The display-scaling fix against a registry key of its own, a scripted
// screen and a recorded process exit.
#include "startup/DisplayScaling.h"

#include "framework/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using startup::DisplayScalingFix;

const wchar_t kTestKey[] = L"Software\\NexilTest\\Layers";
const wchar_t kGame[] = L"C:\\Games\\game.exe";

struct Observed {
    int scaled = 1920, physical = 1920;
    std::vector<UINT> exits;
    std::vector<std::string> captions, texts;
    std::vector<nexil::MessageIcon> icons;
};
Observed* g_seen = nullptr;

void Widths(int* scaled, int* physical)
{
    *scaled = g_seen->scaled;
    *physical = g_seen->physical;
}
void RecordExit(UINT code) { g_seen->exits.push_back(code); }
void RecordBox(const std::string& caption, const std::string& text, nexil::MessageIcon icon)
{
    g_seen->icons.push_back(icon);
    g_seen->captions.push_back(caption);
    g_seen->texts.push_back(text);
}

class DisplayScaling : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = &seen_;
        previous_ = nexil::SetMessageBoxHandler(RecordBox);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\NexilTest");
    }
    void TearDown() override
    {
        nexil::SetMessageBoxHandler(previous_);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\NexilTest");
        g_seen = nullptr;
    }
    static HKEY OpenKey(REGSAM access)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                        nullptr);
        return key;
    }
    static DisplayScalingFix* Make(REGSAM access = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE)
    {
        return new DisplayScalingFix(OpenKey(access), kGame, DisplayScalingFix::Platform{Widths, RecordExit});
    }
    static void Store(const std::wstring& value)
    {
        HKEY key = OpenKey(KEY_SET_VALUE);
        RegSetValueExW(key, kGame, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // The stored value and its size in bytes, or nothing.
    static bool Read(std::wstring* value, DWORD* bytes)
    {
        HKEY key = OpenKey(KEY_READ);
        wchar_t buffer[256] = {};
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
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\NexilTest");
        if (c.before)
            Store(c.before);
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
        EXPECT_EQ(bytes, (value.size() + 1) * sizeof(wchar_t)) << "terminator stored";
        ASSERT_EQ(seen_.exits, std::vector<UINT>{0});
        ASSERT_EQ(seen_.captions.size(), 1u);
        EXPECT_EQ(seen_.captions[0], u8"提示");
        EXPECT_EQ(seen_.icons[0], nexil::MessageIcon::Information);
        EXPECT_EQ(seen_.texts[0].find(u8"检测到当前屏幕启用了DPI缩放"), 0u);
        EXPECT_TRUE(fix->IsHighDpiAwareSet());
    }
}

TEST_F(DisplayScaling, AFailedStoreIsReportedAndStillEnds)
{
    seen_.scaled = 1536; // 125 %
    std::unique_ptr<DisplayScalingFix> fix(Make(KEY_READ));
    fix->CheckDisplayScaling();
    ASSERT_EQ(seen_.texts.size(), 3u);
    EXPECT_EQ(seen_.texts[1].find("Cannot write string value: RegSetValueEx failed."), 0u) << seen_.texts[1];
    EXPECT_EQ(seen_.captions[1], "");
    EXPECT_EQ(seen_.icons[1], nexil::MessageIcon::None) << "registry errors carry no icon";
    EXPECT_EQ(seen_.texts[2].find(u8"无法调整兼容性设置"), 0u);
    EXPECT_EQ(seen_.exits, std::vector<UINT>{0});
}

TEST_F(DisplayScaling, WithoutTheKeyTheCheckIsSkipped)
{
    seen_.scaled = 1280;
    DisplayScalingFix fix(nullptr, kGame, DisplayScalingFix::Platform{Widths, RecordExit});
    fix.CheckDisplayScaling();
    EXPECT_TRUE(seen_.exits.empty());
    EXPECT_TRUE(seen_.texts.empty());
}

} // namespace
