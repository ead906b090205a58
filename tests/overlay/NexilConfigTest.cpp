// config.json: keys, order, value forms, defaults, clamps, forgiving reads
// and saves that never leave a half-written file. Runs natively and on the
// Windows test bed, where the file names go through the wide functions.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#endif

#include "framework/FileIO.h"
#include "framework/TextEncoding.h"
#include "overlay/NexilConfig.h"
#include "tests/support/ScratchFolder.h"

using Json = nlohmann::ordered_json;

namespace {

// ordered_json keeps keys in the order they were parsed, so the result shows the order in the
// file; the default json type would sort them. An empty object gives an empty list.
std::vector<std::string> KeysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Compares field by field so that a failure names the setting that differs. The path is left out,
// which lets a loaded record be compared with a fresh one. A new setting must be added here, or
// the round-trip tests will not notice it.
void ExpectSameSettings(const NexilConfig& a, const NexilConfig& b)
{
    EXPECT_EQ(a.main.maxFPS, b.main.maxFPS);
    EXPECT_EQ(a.main.lockMouse, b.main.lockMouse);
    // This setting is not among the keys of the file, so after a load it still holds what the
    // record had before.
    EXPECT_EQ(a.main.enableSkinning, b.main.enableSkinning);
    EXPECT_EQ(a.main.stretchMainMenu, b.main.stretchMainMenu);
    EXPECT_EQ(a.main.smaaLevel, b.main.smaaLevel);
    EXPECT_EQ(a.main.useD3d9Ex, b.main.useD3d9Ex);
    EXPECT_EQ(a.main.hideSettingUI, b.main.hideSettingUI);
    EXPECT_EQ(a.main.videoMode, b.main.videoMode);
    EXPECT_EQ(a.chatFont.fontName, b.chatFont.fontName);
    EXPECT_EQ(a.chatFont.fontWeight, b.chatFont.fontWeight);
    EXPECT_EQ(a.chatFont.fontSize, b.chatFont.fontSize);
    EXPECT_EQ(a.chatFont.customColorEnabled, b.chatFont.customColorEnabled);
    EXPECT_EQ(a.chatFont.chatOutputColor, b.chatFont.chatOutputColor);
    EXPECT_EQ(a.chatFont.chatInputColor, b.chatFont.chatInputColor);
    EXPECT_EQ(a.chatFont.sysInfoColor, b.chatFont.sysInfoColor);
    EXPECT_EQ(a.chatFont.bgColor, b.chatFont.bgColor);
    EXPECT_EQ(a.combo.mode, b.combo.mode);
    EXPECT_EQ(a.combo.position, b.combo.position);
    EXPECT_EQ(a.combo.fontName, b.combo.fontName);
    EXPECT_EQ(a.combo.fontSize, b.combo.fontSize);
    EXPECT_EQ(a.combo.fontWeight, b.combo.fontWeight);
    EXPECT_EQ(a.combo.fontColor, b.combo.fontColor);
    EXPECT_EQ(a.combo.durationLimit, b.combo.durationLimit);
}

class NexilConfigTest : public ::testing::Test {
protected:
    // A folder name no single-byte code page can spell.
    nexil::test::ScratchFolder folder{"config \xE9\x85\x8D\xE7\xBD\xAE \xD0\xBA\xD0\xBE\xD0\xBD"};
    // Initialised from `folder`, so it must stay declared after it.
    std::string path = folder.File("config.json");
};

} // namespace

TEST_F(NexilConfigTest, DefaultsSavedAndLoadedAreIdentical)
{
    NexilConfig saved;
    saved.SetPath(path);
    ASSERT_TRUE(saved.Save());
    NexilConfig loaded;
    // Without these changes a Load that did nothing would pass, because a fresh record already
    // holds the defaults.
    loaded.main.maxFPS = 500; // anything but the default
    loaded.combo.fontName = "changed";
    loaded.SetPath(path);
    ASSERT_TRUE(loaded.Load());
    ExpectSameSettings(loaded, saved);
    // Also shows that the clamping in Save altered none of the defaults.
    ExpectSameSettings(loaded, NexilConfig());
    EXPECT_FALSE(folder.Exists("config.json.tmp")) << "the temporary file is gone";
}

TEST_F(NexilConfigTest, FileHasTheKeysOrderAndValueForms)
{
    NexilConfig config;
    config.SetPath(path);
    ASSERT_TRUE(config.Save());
    std::string text;
    // Reads the raw bytes and parses them apart from NexilConfig, because a wrong key used by both
    // Save and Load would go unnoticed in a round trip.
    ASSERT_TRUE(nexil::ReadFileBytes(path, text));
    const Json file = Json::parse(text);

    EXPECT_EQ(KeysOf(file), (std::vector<std::string>{"main", "chatFont", "combo"}));
    EXPECT_EQ(KeysOf(file["main"]),
              (std::vector<std::string>{"maxFPS", "lockMouse", "smaaLevel", "stretchMainMenu", "useD3d9Ex",
                                        "hideSettingUI", "videoMode"}));
    EXPECT_EQ(KeysOf(file["chatFont"]),
              (std::vector<std::string>{"fontName", "fontWeight", "fontSize", "customColorEnabled", "chatOutputColor",
                                        "chatInputColor", "sysInfoColor", "bgColor"}));
    EXPECT_EQ(KeysOf(file["combo"]),
              (std::vector<std::string>{"mode", "position", "fontName", "fontSize", "fontWeight", "fontColor",
                                        "durationLimit"}));
    // smaaLevel is stored as a string while videoMode is a number; a reader or writer that treats
    // them alike breaks the format.
    EXPECT_EQ(file["main"], Json::parse(R"({"maxFPS": 98, "lockMouse": true, "smaaLevel": "0",
        "stretchMainMenu": false, "useD3d9Ex": false, "hideSettingUI": false, "videoMode": 0})"));
    EXPECT_EQ(file["chatFont"]["fontName"], "Times New Roman");
    EXPECT_EQ(file["chatFont"]["fontWeight"], 800);
    EXPECT_EQ(file["chatFont"]["fontSize"], 20);
    EXPECT_EQ(file["chatFont"]["chatOutputColor"], Json::parse("[10, 236, 248, 255]"));
    EXPECT_EQ(file["chatFont"]["chatInputColor"], Json::parse("[20, 249, 9, 255]"));
    EXPECT_EQ(file["chatFont"]["sysInfoColor"], Json::parse("[228, 193, 29, 255]"));
    EXPECT_EQ(file["chatFont"]["bgColor"], Json::parse("[0, 0, 0, 80]"));
    // The mode is a name in the file and a number in the record, where "Shape" is 2.
    EXPECT_EQ(file["combo"]["mode"], "Shape");
    // JSON numbers are compared as doubles, and 0.05f widened to double is about 0.0500000007,
    // which is not 0.05. The file must therefore hold the short decimal.
    EXPECT_EQ(file["combo"]["position"], Json::parse("[0.05, 0.2]"));
    // Spelled as UTF-8 bytes, so the check does not depend on the encoding of this source.
    EXPECT_EQ(file["combo"]["fontName"], "\xE6\xA5\xB7\xE4\xBD\x93");
    EXPECT_EQ(file["combo"]["fontSize"], 48);
    EXPECT_EQ(file["combo"]["fontWeight"], 400);
    EXPECT_EQ(file["combo"]["fontColor"], Json::parse("[0, 255, 255, 255]"));
    // Checked apart from the value because the JSON library finds the integer 3 equal to 3.0, so
    // the next line alone would accept a file without the decimal form.
    EXPECT_TRUE(file["combo"]["durationLimit"].is_number_float());
    EXPECT_EQ(file["combo"]["durationLimit"], 3.0);
}

TEST_F(NexilConfigTest, LoadClampsAndNormalises)
{
    // Every case starts from a fresh record, so a column its JSON does not mention holds the
    // default: 98, 0, 0, (0.05, 0.2), 20 and 2.
    struct Case {
        const char* json;
        int32_t maxFPS;
        int32_t smaaLevel;
        int32_t videoMode;
        float x, y;
        int32_t fontSize;
        int32_t comboMode;
    };
    // Numbers are pulled to the nearest limit: maxFPS 5 becomes 30 and 2000 becomes 999, videoMode
    // 3 becomes 1 and -2 becomes 0. Names are not: smaaLevel "7" falls to 0 and an unknown combo
    // mode to 0, not to the default 2. A smaaLevel given as a number is ignored. 60.9 loses its
    // fraction, and 1e300 or -99999999999, which do not fit 32 bits, still end at the right limit.
    const Case cases[] = {
        {R"({"main": {"maxFPS": 5}})", 30, 0, 0, 0.05f, 0.2f, 20, 2},
        {R"({"main": {"maxFPS": 2000}})", 999, 0, 0, 0.05f, 0.2f, 20, 2},
        {R"({"main": {"maxFPS": 144, "smaaLevel": "7"}})", 144, 0, 0, 0.05f, 0.2f, 20, 2},
        {R"({"main": {"smaaLevel": "3", "videoMode": 3}})", 98, 3, 1, 0.05f, 0.2f, 20, 2},
        {R"({"main": {"videoMode": -2}})", 98, 0, 0, 0.05f, 0.2f, 20, 2},
        {R"({"combo": {"position": [1.5, -0.2]}})", 98, 0, 0, 1.0f, 0.0f, 20, 2},
        {R"({"chatFont": {"fontSize": 50}})", 98, 0, 0, 0.05f, 0.2f, 50, 2},
        {R"({"combo": {"mode": "Text"}})", 98, 0, 0, 0.05f, 0.2f, 20, 1},
        {R"({"combo": {"mode": "Sparkles"}})", 98, 0, 0, 0.05f, 0.2f, 20, 0},
        {R"({"main": {"maxFPS": 1e300}})", 999, 0, 0, 0.05f, 0.2f, 20, 2},
        {R"({"main": {"maxFPS": -99999999999}})", 30, 0, 0, 0.05f, 0.2f, 20, 2},
        {R"({"main": {"maxFPS": "fast", "smaaLevel": 2}})", 98, 0, 0, 0.05f, 0.2f, 20, 2},
        {R"({"main": {"maxFPS": 60.9}})", 60, 0, 0, 0.05f, 0.2f, 20, 2},
    };
    for (const Case& c : cases) {
        NexilConfig config;
        // A value out of range or of the wrong kind does not make the read fail.
        EXPECT_TRUE(config.FromJsonText(c.json)) << c.json;
        EXPECT_EQ(config.main.maxFPS, c.maxFPS) << c.json;
        EXPECT_EQ(config.main.smaaLevel, c.smaaLevel) << c.json;
        EXPECT_EQ(config.main.videoMode, c.videoMode) << c.json;
        EXPECT_EQ(config.combo.position[0], c.x) << c.json;
        EXPECT_EQ(config.combo.position[1], c.y) << c.json;
        EXPECT_EQ(config.chatFont.fontSize, c.fontSize) << c.json;
        EXPECT_EQ(config.combo.mode, c.comboMode) << c.json;
    }
}

TEST_F(NexilConfigTest, SaveAppliesTheSameClamps)
{
    NexilConfig config;
    config.SetPath(path);
    config.main.maxFPS = 10000;
    config.main.videoMode = 7;
    // The cast puts a level into the record that no enumerator names.
    config.main.smaaLevel = static_cast<NexilConfig::SmaaLevel>(9);
    ASSERT_TRUE(config.Save());
    // Save corrects the record itself and not only the text it writes, so memory and file agree
    // afterwards. A level too high in memory becomes SmaaUltra, unlike the string "7" in a file,
    // which gives 0.
    EXPECT_EQ(config.main.maxFPS, 999);
    EXPECT_EQ(config.main.videoMode, 1);
    EXPECT_EQ(config.main.smaaLevel, NexilConfig::SmaaUltra);
    NexilConfig loaded;
    loaded.SetPath(path);
    ASSERT_TRUE(loaded.Load());
    ExpectSameSettings(loaded, config);
}

TEST_F(NexilConfigTest, MissingKeysAndFilesLeaveCurrentValues)
{
    NexilConfig config;
    // Neither value is a default, so a Load that reset the record first would be caught.
    config.main.maxFPS = 120;
    config.chatFont.fontName = "Arial";
    config.SetPath(folder.File("absent.json"));
    EXPECT_FALSE(config.Load());
    EXPECT_EQ(config.main.maxFPS, 120);

    // The stray maxFPS of 31 sits in an unknown group and is within range; it would show up if
    // keys were looked up outside "main".
    folder.Write("partial.json", R"({"chatFont": {"fontWeight": 600}, "unknown": {"maxFPS": 31}})");
    config.SetPath(folder.File("partial.json"));
    EXPECT_TRUE(config.Load());
    EXPECT_EQ(config.main.maxFPS, 120);
    EXPECT_EQ(config.chatFont.fontName, "Arial");
    EXPECT_EQ(config.chatFont.fontWeight, 600);
}

TEST_F(NexilConfigTest, MalformedFilesLoadWhatTheyCan)
{
    struct Case {
        const char* label;
        std::string text;
        int32_t maxFPS;
        bool lockMouse;
        std::string fontName;
    };
    // 50000 levels deep: a reader that recursed once per level could run out of stack. The value
    // after the nested part must still be read.
    const std::string deep = std::string(50000, '[') + std::string(50000, ']');
    // In the text cut short, the two settings completed before the break count and the half key is
    // dropped. The invalid byte FF turns into the replacement character EF BF BD. The literals are
    // split after the hex escapes because the "a" of "al" is itself a hex digit and would be taken
    // into the escape.
    const Case cases[] = {
        {"not JSON", "maxFPS = 60", 98, true, "Times New Roman"},
        {"root is an array", "[1, 2]", 98, true, "Times New Roman"},
        {"cut short", R"({"main": {"maxFPS": 75, "lockMouse": false, "smaa)", 75, false, "Times New Roman"},
        {"wrong kinds", R"({"main": {"maxFPS": [60], "lockMouse": "no"}, "chatFont": {"fontName": 12}})", 98, true,
         "Times New Roman"},
        {"invalid UTF-8",
         "{\"chatFont\": {\"fontName\": \"Ari\xFF"
         "al\"}, \"main\": {\"maxFPS\": 61}}",
         61, true,
         "Ari\xEF\xBF\xBD"
         "al"},
        {"deep nesting", "{\"main\": {\"junk\": " + deep + ", \"maxFPS\": 62}}", 62, true, "Times New Roman"},
        {"group of the wrong kind", R"({"main": 5, "chatFont": {"fontName": "Consolas"}})", 98, true, "Consolas"},
        {"empty", "", 98, true, "Times New Roman"},
    };
    for (const Case& c : cases) {
        folder.Write("malformed.json", c.text);
        // A new record for each case, so nothing read from one text can pass for a result of the
        // next.
        NexilConfig config;
        config.SetPath(folder.File("malformed.json"));
        // Only the values left in the record are compared, not what Load returns.
        config.Load();
        EXPECT_EQ(config.main.maxFPS, c.maxFPS) << c.label;
        EXPECT_EQ(config.main.lockMouse, c.lockMouse) << c.label;
        EXPECT_EQ(config.chatFont.fontName, c.fontName) << c.label;
    }
}

// A first save that works, and the bytes it left, for the failing saves below.
void SaveOnce(NexilConfig& config, const std::string& path, std::string* bytes)
{
    config.SetPath(path);
    config.main.maxFPS = 77;
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. ASSERT also needs a void function, hence the bytes go out through a pointer.
    ASSERT_TRUE(config.Save());
    ASSERT_TRUE(nexil::ReadFileBytes(path, *bytes));
}

TEST_F(NexilConfigTest, AFailedSaveLeavesTheOldFile)
{
    NexilConfig config;
    std::string before;
    ASSERT_NO_FATAL_FAILURE(SaveOnce(config, path, &before));

    // The temporary file cannot be made: a folder has its name.
    folder.MakeFolder("config.json.tmp");
    // 33 is in range and differs from the saved 77, so a write that got through would change the
    // bytes.
    config.main.maxFPS = 33;
    EXPECT_FALSE(config.Save());
    std::string after;
    ASSERT_TRUE(nexil::ReadFileBytes(path, after));
    EXPECT_EQ(after, before);
    folder.RemoveFolder("config.json.tmp");

    NexilConfig nowhere;
    // Save does not create the missing parent folder; it fails.
    nowhere.SetPath(folder.File("no such folder") + (folder.Separator() + std::string("config.json")));
    EXPECT_FALSE(nowhere.Save());
}

// The last step, putting the new file in the old one's place, fails: the
// save says so, the old bytes stay, and no temporary file is left behind.
TEST_F(NexilConfigTest, AFailedReplaceKeepsTheOldBytesAndLeavesNoTemporaryFile)
{
    NexilConfig config;
    std::string before;
    ASSERT_NO_FATAL_FAILURE(SaveOnce(config, path, &before));
    config.main.maxFPS = 33;
#ifdef _WIN32
    // The game's file held open by somebody who allows no delete.
    const std::u16string path16 = nexil::Utf8ToUtf16(path);
    // wchar_t has 16 bits on Windows, so the UTF-16 units can be copied one for one.
    const std::wstring wide(path16.begin(), path16.end());
    // The share mode leaves out FILE_SHARE_DELETE, so the file cannot be replaced while the handle
    // is open, though others may still read and write it.
    HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(config.Save());
    CloseHandle(held);
    std::string after;
    ASSERT_TRUE(nexil::ReadFileBytes(path, after));
    EXPECT_EQ(after, before);
#else
    // A folder in the file's place.
    folder.MakeFolder("elsewhere");
    // The temporary file can be made next to the folder, but a file cannot be renamed over a
    // folder, so it is the last step that fails. This takes a second record, as the path itself is
    // the obstacle.
    NexilConfig blocked;
    blocked.SetPath(folder.File("elsewhere"));
    EXPECT_FALSE(blocked.Save());
    EXPECT_FALSE(folder.Exists("elsewhere.tmp"));
    std::string after;
    ASSERT_TRUE(nexil::ReadFileBytes(path, after));
    EXPECT_EQ(after, before);
    folder.RemoveFolder("elsewhere");
#endif
    EXPECT_FALSE(folder.Exists("config.json.tmp"));
}

TEST_F(NexilConfigTest, RestoreDefaultsKeepsThePath)
{
    NexilConfig config;
    config.SetPath(path);
    // One setting from each of the three groups is changed, so a group left out of the restore
    // would show.
    config.main.maxFPS = 400;
    config.chatFont.customColorEnabled = true;
    config.combo.durationLimit = 4.5f;
    config.RestoreDefaults();
    ExpectSameSettings(config, NexilConfig());
    // Needs its own check because ExpectSameSettings does not look at the path.
    EXPECT_EQ(config.path, path);
}

TEST(NexilConfigInstance, OneProcessWideRecordWithDefaults)
{
    NexilConfig& first = NexilConfig::GetConfig();
    EXPECT_EQ(&first, &NexilConfig::GetConfig());
    // The record is shared by the whole process, so this holds only if tests that ran earlier put
    // back what they changed.
    EXPECT_EQ(first.main.maxFPS, 98);
    EXPECT_TRUE(first.main.enableSkinning);
}
