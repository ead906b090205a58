// render.json: keys, order and value forms, defaults without a file, the
// clamps and list rules of normalising, the colour pair, and reloading.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/FileIO.h"
#include "renderer/RendererConfig.h"
#include "tests/support/ScratchFolder.h"

using Json = nlohmann::ordered_json;

namespace {

// Collects the keys in file order. This relies on ordered_json, which keeps insertion order; the
// plain json type would sort the keys and hide a wrong order.
std::vector<std::string> KeysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Compares floats exactly, so a value must survive being written as text and read back without any
// change. A field added to Light has to be added here as well, or a round trip that loses it goes
// unnoticed.
void ExpectSameLight(const RendererConfig::Light& a, const RendererConfig::Light& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.lightType, b.lightType);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.colorFullRange, b.colorFullRange);
    EXPECT_EQ(a.brightness, b.brightness);
    EXPECT_EQ(a.range, b.range);
    EXPECT_EQ(a.shadowsEnabled, b.shadowsEnabled);
    EXPECT_EQ(a.detailShadow, b.detailShadow);
    EXPECT_EQ(a.shadowStrength, b.shadowStrength);
    EXPECT_EQ(a.pcfRow, b.pcfRow);
    EXPECT_EQ(a.normalOffset, b.normalOffset);
    EXPECT_EQ(a.bindToObject, b.bindToObject);
    EXPECT_EQ(a.shadowSplitLogFactor, b.shadowSplitLogFactor);
    EXPECT_EQ(a.blendAcrossCascade, b.blendAcrossCascade);
    EXPECT_EQ(a.shadowMaxDistance, b.shadowMaxDistance);
    EXPECT_EQ(a.godrayEnabled, b.godrayEnabled);
    EXPECT_EQ(a.godRays.color, b.godRays.color);
    EXPECT_EQ(a.godRays.sampleCount, b.godRays.sampleCount);
    EXPECT_EQ(a.godRays.density, b.godRays.density);
    EXPECT_EQ(a.godRays.weight, b.godRays.weight);
    EXPECT_EQ(a.godRays.decay, b.godRays.decay);
    EXPECT_EQ(a.godRays.exposure, b.godRays.exposure);
    EXPECT_EQ(a.godRays.scale, b.godRays.scale);
}

// Compares everything that is saved. The path is left out, because it tells where a config came
// from and is not part of the text; callers check it themselves.
void ExpectSameConfig(const RendererConfig& a, const RendererConfig& b)
{
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.global.enabled, b.global.enabled);
    EXPECT_EQ(a.global.ambientColor, b.global.ambientColor);
    EXPECT_EQ(a.global.shadowmapSize, b.global.shadowmapSize);
    EXPECT_EQ(a.global.enableHollowEffect, b.global.enableHollowEffect);
    EXPECT_EQ(a.global.hollowThreshold, b.global.hollowThreshold);
    EXPECT_EQ(a.global.strictRenderTwoSide, b.global.strictRenderTwoSide);
    EXPECT_EQ(a.global.fogType, b.global.fogType);
    EXPECT_EQ(a.global.fogStart, b.global.fogStart);
    EXPECT_EQ(a.global.fogEnd, b.global.fogEnd);
    EXPECT_EQ(a.global.fogColor, b.global.fogColor);
    EXPECT_EQ(a.global.fogHeight, b.global.fogHeight);
    EXPECT_EQ(a.global.fogHeightScale, b.global.fogHeightScale);
    // The sizes are asserted because the loop indexes both lists. A failed assert leaves just this
    // helper, and the calling test goes on.
    ASSERT_EQ(a.lights.size(), b.lights.size());
    for (size_t i = 0; i < a.lights.size(); ++i)
        ExpectSameLight(a.lights[i], b.lights[i]);
    ASSERT_EQ(a.objects.size(), b.objects.size());
    for (size_t i = 0; i < a.objects.size(); ++i) {
        EXPECT_EQ(a.objects[i].name, b.objects[i].name);
        EXPECT_EQ(a.objects[i].castShadows, b.objects[i].castShadows);
        EXPECT_EQ(a.objects[i].receiveShadows, b.objects[i].receiveShadows);
        EXPECT_EQ(a.objects[i].affectedByLight, b.objects[i].affectedByLight);
        EXPECT_EQ(a.objects[i].isSkyBox, b.objects[i].isSkyBox);
    }
}

// Reads and normalises, the two steps that most cases here need together. The text must be
// readable, or the calling test is marked as failed; a config is returned even then, since ASSERT
// macros cannot be used in a function that returns a value.
RendererConfig FromText(const std::string& text)
{
    RendererConfig config;
    EXPECT_TRUE(config.ReadJsonText(text)) << text;
    config.Normalize();
    return config;
}

class RendererConfigTest : public ::testing::Test {
protected:
    // The folder name holds a space and UTF-8 bytes outside ASCII, so each test that reads or
    // writes a file also exercises such a path. It must be declared before path, which is
    // initialised from it.
    nexil::test::ScratchFolder folder{"map \xE5\x9C\xB0\xE5\x9B\xBE \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xBF\xCF\x82"};
    std::string path = folder.File("render.json");
};

} // namespace

TEST_F(RendererConfigTest, DefaultsWithoutAFileSaveAndLoadIdentically)
{
    RendererConfig config;
    // A config starts with no lights, and a failed load neither normalises nor fills in defaults.
    // That is why the list is still empty here and gets its one light from LoadDefaults.
    EXPECT_FALSE(config.Load(folder.File("missing.json")));
    EXPECT_TRUE(config.lights.empty()) << "a failed load changes nothing";
    config.LoadDefaults();
    ASSERT_EQ(config.lights.size(), 1u);
    EXPECT_EQ(config.lights[0].name, "pingXingGuang");
    EXPECT_EQ(config.lights[0].lightType, RendererConfig::Directional);
    EXPECT_TRUE(config.objects.empty());
    EXPECT_FALSE(folder.Exists("missing.json")) << "nothing is written";

    // The defaults contain no object rules. One with changed fields is added so that the round
    // trip covers that list too.
    config.objects.emplace_back();
    config.objects[0].name = "sky*";
    config.objects[0].isSkyBox = true;
    // Save takes no argument and writes to this member, so it has to be set first. Load sets it
    // itself, as the last check shows.
    config.path = path;
    ASSERT_TRUE(config.Save());
    RendererConfig loaded;
    ASSERT_TRUE(loaded.Load(path));
    ExpectSameConfig(loaded, config);
    EXPECT_EQ(loaded.path, path);
}

TEST_F(RendererConfigTest, FileHasTheKeysOrderAndValueForms)
{
    RendererConfig config;
    config.LoadDefaults();
    // A default object, so that the file has an entry whose keys and values can be examined.
    config.objects.emplace_back();
    const Json file = Json::parse(config.ToJsonText());

    // Comparing whole vectors checks the order and the absence of extra keys, so a new key in the
    // file has to be entered in these lists at its place.
    EXPECT_EQ(KeysOf(file), (std::vector<std::string>{"version", "global", "lights", "objects"}));
    EXPECT_EQ(KeysOf(file["global"]),
              (std::vector<std::string>{"enabled", "ambientColor", "shadowmapSize", "enableHollowEffect",
                                        "hollowThreshold", "strictRenderTwoSide", "fogType", "fogStart", "fogEnd",
                                        "fogColor", "fogHeight", "fogHeightScale"}));
    const Json& light = file["lights"][0];
    EXPECT_EQ(KeysOf(light),
              (std::vector<std::string>{"name",
                                        "enabled",
                                        "lightType",
                                        "position",
                                        "rotation",
                                        "color",
                                        "colorFullRange",
                                        "brightness",
                                        "range",
                                        "shadowsEnabled",
                                        "detailShadow",
                                        "shadowStrength",
                                        "pcfRow",
                                        "normalOffset",
                                        "bindToObject",
                                        "shadowSplitLogFactor",
                                        "blendAcrossCascade",
                                        "shadowMaxDistance",
                                        "godrayEnabled",
                                        "godRays"}));
    EXPECT_EQ(KeysOf(light["godRays"]),
              (std::vector<std::string>{"color", "sampleCount", "density", "weight", "decay", "exposure", "scale"}));
    EXPECT_EQ(KeysOf(file["objects"][0]),
              (std::vector<std::string>{"name", "castShadows", "receiveShadows", "affectedByLight", "isSkyBox"}));

    EXPECT_EQ(file["version"], 0);
    EXPECT_EQ(file["global"]["enabled"], false);
    // The four numbers stand in the order blue, green, red, alpha. Equal values cannot show that;
    // the normalising and colour tests do.
    EXPECT_EQ(file["global"]["ambientColor"], Json::parse("[128, 128, 128, 255]"));
    EXPECT_EQ(file["global"]["shadowmapSize"], "1024x1024");
    EXPECT_EQ(file["global"]["hollowThreshold"], 0.3);
    EXPECT_EQ(file["global"]["fogType"], "None");
    EXPECT_EQ(file["global"]["fogEnd"], 0.1);
    EXPECT_EQ(file["global"]["fogColor"], Json::parse("[1.0, 1.0, 1.0]"));
    EXPECT_EQ(light["lightType"], "Directional");
    EXPECT_EQ(light["rotation"], Json::parse("[0.0, 0.0, 0.0, 1.0]"));
    EXPECT_EQ(light["color"], Json::parse("[255, 255, 255, 255]"));
    EXPECT_EQ(light["pcfRow"], 2);
    // The member is a float but the comparison is with a double. A float 0.003 merely widened to
    // double would differ from 0.003 in its later digits, so this holds only if the short decimal
    // form is written. The same goes for 0.9 and 0.01 below.
    EXPECT_EQ(light["normalOffset"], 0.003);
    EXPECT_EQ(light["shadowSplitLogFactor"], 0.9);
    EXPECT_EQ(light["godRays"]["sampleCount"], 10);
    EXPECT_EQ(light["godRays"]["weight"], 0.01);
    // Asks for the type because the library compares integers and floats by value: 10 and 10.0
    // would be equal, and a missing decimal point would pass unseen.
    EXPECT_TRUE(light["range"].is_number_float());
    EXPECT_EQ(file["objects"][0]["castShadows"], true);
    EXPECT_EQ(file["objects"][0]["isSkyBox"], false);
}

TEST_F(RendererConfigTest, OutputLinesStayWithinEightyColumns)
{
    RendererConfig config;
    config.LoadDefaults();
    // Makes the name line longer than the default one while leaving it room within the limit.
    config.lights[0].name = std::string(30, 'n');
    const std::string text = config.ToJsonText();
    size_t start = 0;
    while (start < text.size()) {
        // Walks the text line by line. The last line may lack a newline and then ends with the
        // text; start moves past the end and the loop stops. Lengths are counted in bytes.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
        start = end + 1;
    }
}

TEST_F(RendererConfigTest, NormalisingClampsEveryRange)
{
    struct Case {
        const char* light; // keys of the first light
        // A pointer to member lets one loop check a different field in each case.
        float RendererConfig::Light::*member;
        float expected;
    };
    // Most entries lie outside a limit and must land exactly on it: a strength of 1.5 becomes 1
    // and -1 becomes 0. The last one shows that a range of 500 is left as it is.
    const Case floats[] = {
        {R"("shadowStrength": 1.5)", &RendererConfig::Light::shadowStrength, 1.0f},
        {R"("shadowStrength": -1)", &RendererConfig::Light::shadowStrength, 0.0f},
        {R"("shadowSplitLogFactor": 1)", &RendererConfig::Light::shadowSplitLogFactor, 0.999f},
        {R"("shadowMaxDistance": 0.01)", &RendererConfig::Light::shadowMaxDistance, 0.1f},
        {R"("shadowMaxDistance": 3)", &RendererConfig::Light::shadowMaxDistance, 1.0f},
        {R"("normalOffset": -0.5)", &RendererConfig::Light::normalOffset, 0.0f},
        {R"("brightness": 0)", &RendererConfig::Light::brightness, 0.01f},
        {R"("range": -10)", &RendererConfig::Light::range, 0.01f},
        {R"("range": 500)", &RendererConfig::Light::range, 500.0f},
    };
    for (const Case& c : floats) {
        // Wraps the fragment into a full text, for example {"lights": [{"range": 500}]}. The light
        // is the first in the list, so its other fields keep their defaults.
        const RendererConfig config = FromText(std::string(R"({"lights": [{)") + c.light + "}]}");
        EXPECT_EQ(config.lights[0].*c.member, c.expected) << c.light;
    }

    struct GodRayCase {
        const char* godRays;
        float RendererConfig::Light::GodRays::*member;
        float expected;
    };
    // Decay is held between 0.95 and 1.05, so 0.5 and 2 reach the two ends. Scale is held between
    // 1 and 1000, so 0 and 5000 do the same.
    const GodRayCase godRays[] = {
        {R"("decay": 0.5)", &RendererConfig::Light::GodRays::decay, 0.95f},
        {R"("decay": 2)", &RendererConfig::Light::GodRays::decay, 1.05f},
        {R"("density": 3)", &RendererConfig::Light::GodRays::density, 2.0f},
        {R"("weight": 0.5)", &RendererConfig::Light::GodRays::weight, 0.1f},
        {R"("exposure": -1)", &RendererConfig::Light::GodRays::exposure, 0.0f},
        {R"("scale": 0)", &RendererConfig::Light::GodRays::scale, 1.0f},
        {R"("scale": 5000)", &RendererConfig::Light::GodRays::scale, 1000.0f},
    };
    for (const GodRayCase& c : godRays) {
        // The closing part ends, in turn, the ray settings, the light, the list and the root.
        const RendererConfig config = FromText(std::string(R"({"lights": [{"godRays": {)") + c.godRays + "}}]}");
        EXPECT_EQ(config.lights[0].godRays.*c.member, c.expected) << c.godRays;
    }

    struct IntCase {
        const char* json;
        int32_t sampleCount;
        int32_t pcfRow;
    };
    // Both numbers are checked in every case, so a key that is not given expects its default: 10
    // samples and row 2. Given values are held to 3 to 100 samples and rows 0 to 7; thus 101
    // becomes 100 and row 9 becomes 7.
    const IntCase ints[] = {
        {R"({"lights": [{"godRays": {"sampleCount": 2}}]})", 3, 2},
        {R"({"lights": [{"godRays": {"sampleCount": 3}}]})", 3, 2},
        {R"({"lights": [{"godRays": {"sampleCount": 101}}]})", 100, 2},
        {R"({"lights": [{"godRays": {"sampleCount": -50}, "pcfRow": 9}]})", 3, 7},
        {R"({"lights": [{"pcfRow": -1}]})", 10, 0},
    };
    for (const IntCase& c : ints) {
        const RendererConfig config = FromText(c.json);
        EXPECT_EQ(config.lights[0].godRays.sampleCount, c.sampleCount) << c.json;
        EXPECT_EQ(config.lights[0].pcfRow, c.pcfRow) << c.json;
    }

    // The file lists blue first and the packed value has alpha on top: 255, 30, 20 and 10 are FF,
    // 1E, 14 and 0A, which gives 0xFF1E140A. The alpha of 0 in the text is overridden.
    const RendererConfig global = FromText(R"({"global": {"hollowThreshold": 0.8, "ambientColor": [10, 20, 30, 0]}})");
    EXPECT_EQ(global.global.hollowThreshold, 0.5f);
    EXPECT_EQ(global.global.ambientColor, 0xFF1E140Au) << "blue 10, green 20, red 30, alpha forced to 255";
    const RendererConfig negative = FromText(R"({"global": {"hollowThreshold": -1}})");
    EXPECT_EQ(negative.global.hollowThreshold, 0.0f);
}

TEST_F(RendererConfigTest, LightListRules)
{
    // An empty list is filled by normalising. The added light has no name, which sets it apart
    // from the one LoadDefaults makes.
    const RendererConfig empty = FromText(R"({"lights": []})");
    ASSERT_EQ(empty.lights.size(), 1u);
    EXPECT_EQ(empty.lights[0].name, "") << "a default light with an empty name";
    EXPECT_EQ(empty.lights[0].lightType, RendererConfig::Directional);

    // Both lights ask to be points. Only the first is forced to be directional, because the rule
    // goes by position in the list.
    const RendererConfig point = FromText(R"({"lights": [{"name": "lamp", "lightType": "Point"},
                                                         {"name": "torch", "lightType": "Point"}]})");
    ASSERT_EQ(point.lights.size(), 2u);
    EXPECT_EQ(point.lights[0].lightType, RendererConfig::Directional) << "the first light is the main light";
    EXPECT_EQ(point.lights[1].lightType, RendererConfig::Point);

    // Every entry starts from the defaults and not from the entry before it: the second light has
    // a range of 10 and is enabled although the first says 50 and false. The string among the
    // objects is skipped without leaving a gap, so the rule after it lands at index 1.
    const RendererConfig eachFromDefaults = FromText(R"({"lights": [{"range": 50, "enabled": false}, {"name": "b"}],
        "objects": [{"name": "tree*", "castShadows": false}, "junk", {"name": "rock?"}]})");
    ASSERT_EQ(eachFromDefaults.lights.size(), 2u);
    EXPECT_EQ(eachFromDefaults.lights[1].range, 10.0f);
    EXPECT_TRUE(eachFromDefaults.lights[1].enabled);
    ASSERT_EQ(eachFromDefaults.objects.size(), 2u);
    EXPECT_FALSE(eachFromDefaults.objects[0].castShadows);
    EXPECT_TRUE(eachFromDefaults.objects[1].castShadows);
    EXPECT_EQ(eachFromDefaults.objects[1].name, "rock?");
}

// An unknown name and a missing key are different things. An unknown shadow map size such as
// 4096x4096 reads as Shadowmap512, whereas a text without that key keeps the default of
// Shadowmap1024.
TEST_F(RendererConfigTest, EnumerationNamesOutsideTheListReadAsTheFirst)
{
    struct Case {
        const char* json;
        RendererConfig::ShadowmapSize size;
        RendererConfig::FogType fog;
    };
    const Case cases[] = {
        {R"({"global": {"shadowmapSize": "4096x4096"}})", RendererConfig::Shadowmap512, RendererConfig::FogNone},
        {R"({"global": {"shadowmapSize": "2048x2048", "fogType": "Height"}})", RendererConfig::Shadowmap2048,
         RendererConfig::FogHeight},
        {R"({"global": {"fogType": "Common"}})", RendererConfig::Shadowmap1024, RendererConfig::FogCommon},
        {R"({"global": {"fogType": "Smoke"}})", RendererConfig::Shadowmap1024, RendererConfig::FogNone},
    };
    for (const Case& c : cases) {
        const RendererConfig config = FromText(c.json);
        EXPECT_EQ(config.global.shadowmapSize, c.size) << c.json;
        EXPECT_EQ(config.global.fogType, c.fog) << c.json;
    }
    // The unknown type sits on the second light, since normalising makes the first one directional
    // whatever the text said and would hide the result of reading.
    const RendererConfig light = FromText(R"({"lights": [{}, {"lightType": "Spot"}]})");
    EXPECT_EQ(light.lights[1].lightType, RendererConfig::Directional);
}

TEST_F(RendererConfigTest, ColourPair)
{
    // With just the byte colour given, the working colour is derived from it. The order is blue,
    // green, red, alpha, so the 255 in third place becomes a red of 1.0 in first place.
    const RendererConfig derived = FromText(R"({"lights": [{"color": [0, 0, 255, 255]}]})");
    EXPECT_EQ(derived.lights[0].colorFullRange, (std::array<float, 4>{{1.0f, 0.0f, 0.0f, 1.0f}}));

    // With both given, the byte colour is disregarded. The green of 2.0 also shows that the
    // working colour may exceed 1.
    const RendererConfig both =
        FromText(R"({"lights": [{"color": [0, 0, 255, 255], "colorFullRange": [0.5, 2.0, 0.25, 0.5]}]})");
    EXPECT_EQ(both.lights[0].colorFullRange, (std::array<float, 4>{{0.5f, 2.0f, 0.25f, 1.0f}}))
        << "the working colour wins; its alpha is forced to 1";

    RendererConfig config;
    config.LoadDefaults();
    // The byte colour is worked out anew when writing. Red 2.0 is capped at 255, green 0.5 gives
    // 127.5 and is cut to 127, and blue -1 becomes 0. Written blue first, that is 0, 127, 255,
    // 255.
    config.lights[0].colorFullRange = {{2.0f, 0.5f, -1.0f, 1.0f}};
    const Json file = Json::parse(config.ToJsonText());
    EXPECT_EQ(file["lights"][0]["color"], Json::parse("[0, 127, 255, 255]"));

    struct Pack {
        std::array<float, 4> rgba;
        uint32_t packed;
    };
    // Channels are held to 0 to 1, multiplied by 255 and cut, not rounded. In the second case
    // 0.999 gives 254.7, hence FE, 0.5 gives 7F, and the negative alpha gives 00. In the third, an
    // alpha of 0.2 gives 51, which is 33 in hex.
    const Pack packs[] = {
        {{{1.0f, 1.0f, 1.0f, 1.0f}}, 0xFFFFFFFFu},
        {{{0.999f, 0.5f, 0.0f, -1.0f}}, 0x00FE7F00u},
        {{{0.0f, 0.0f, 1.0f, 0.2f}}, 0x330000FFu},
    };
    for (const Pack& p : packs)
        EXPECT_EQ(RendererConfig::PackColor(p.rgba), p.packed);
}

TEST_F(RendererConfigTest, MalformedFilesFailOrLoadWhatTheyCan)
{
    struct Case {
        const char* label;
        std::string text;
        bool loads;
    };
    // A text that is no JSON object from its start fails. One that breaks off inside an object
    // loads, keeping what was complete before the break.
    const Case cases[] = {
        {"not JSON", "lights: none", false},
        {"root is an array", R"([{"name": "sun"}])", false},
        {"empty", "", false},
        {"cut short", R"({"version": 3, "global": {"enabled": true, "fogEnd": 0.)", true},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file and uses a new config, so nothing carries over from
        // one to the next.
        folder.Write("render.json", c.text);
        RendererConfig config;
        EXPECT_EQ(config.Load(path), c.loads) << c.label;
    }
    // Writes its own text, so the checks below do not depend on which case came last in the table.
    folder.Write("render.json", R"({"version": 3, "global": {"enabled": true, "fogEnd": 0.)");
    RendererConfig cut;
    ASSERT_TRUE(cut.Load(path));
    EXPECT_EQ(cut.version, 3);
    EXPECT_TRUE(cut.global.enabled);
    // The number breaks off after its decimal point, so it is not taken and the default stays.
    EXPECT_EQ(cut.global.fogEnd, 0.1f);
    // The text has no lights at all; the one found here shows that Load normalises by itself.
    EXPECT_EQ(cut.lights.size(), 1u) << "normalising gives the main light";
}

TEST_F(RendererConfigTest, ReloadKeepsGlobalsTheNewFileLacks)
{
    // Sets three globals away from their defaults, so that after a reload a kept value can be told
    // from a default one. The next file gives just fogEnd again, and its main light has the same
    // pcfRow.
    folder.Write("render.json", R"({"global": {"enabled": true, "shadowmapSize": "2048x2048", "fogEnd": 0.7},
        "lights": [{"name": "sun", "pcfRow": 4}, {"name": "lamp", "lightType": "Point"}],
        "objects": [{"name": "a"}]})");
    folder.MakeFolder("variant");
    folder.Write("variant" + std::string(1, folder.Separator()) + "night.json",
                 R"({"global": {"fogEnd": 0.2}, "lights": [{"name": "moon", "pcfRow": 4}]})");

    RendererConfig config;
    // A missing "global" on a first load keeps the defaults.
    RendererConfig firstLoad;
    // Here there are no earlier settings to keep, so the missing globals come from the defaults: a
    // 1024 shadow map and enabled false.
    folder.Write("bare.json", R"({"lights": [{"name": "x"}]})");
    ASSERT_TRUE(firstLoad.Load(folder.File("bare.json")));
    EXPECT_EQ(firstLoad.global.shadowmapSize, RendererConfig::Shadowmap1024);
    EXPECT_FALSE(firstLoad.global.enabled);

    ASSERT_TRUE(config.Load(path));
    // The outcome compares the state before and after. The new file has no shadow map size, so
    // 2048 stays and counts as unchanged, and the main light's row is 4 both times.
    const RendererConfig::ReloadOutcome same =
        config.Reload(folder.Path() + folder.Separator() + "variant" + folder.Separator() + "night.json");
    EXPECT_TRUE(same.loadedFile);
    EXPECT_FALSE(same.shadowmapSizeChanged);
    EXPECT_FALSE(same.mainPcfRowChanged);
    EXPECT_TRUE(config.global.enabled) << "kept from the previous map settings";
    EXPECT_EQ(config.global.shadowmapSize, RendererConfig::Shadowmap2048);
    EXPECT_EQ(config.global.fogEnd, 0.2f);
    // Lists are replaced, not merged. Two lights and one object rule were loaded before; one light
    // and no rule remain.
    ASSERT_EQ(config.lights.size(), 1u);
    EXPECT_EQ(config.lights[0].name, "moon");
    EXPECT_TRUE(config.objects.empty()) << "the rules are replaced too";

    // A file that cannot be loaded still changes the config: its lights become the defaults, and
    // the outcome reports that with loadedFile false. Callers must therefore look at the change
    // flags in this case too.
    const RendererConfig::ReloadOutcome fallback = config.Reload(folder.File("absent.json"));
    EXPECT_FALSE(fallback.loadedFile);
    EXPECT_TRUE(fallback.mainPcfRowChanged) << "4 before, the default 2 now";
    ASSERT_EQ(config.lights.size(), 1u);
    EXPECT_EQ(config.lights[0].name, "pingXingGuang");

    // Neither the 2048 loaded earlier nor the default 1024 equals 512, so the flag must be set
    // whatever size the fallback left behind.
    folder.Write("small.json", R"({"global": {"shadowmapSize": "512x512"}})");
    EXPECT_TRUE(config.Reload(folder.File("small.json")).shadowmapSizeChanged);
}

// These functions are checked by the strings they return, for folders that need not exist. The
// results use backslashes throughout, and each function's result must have no trailing one, since
// the next join adds its own.
TEST(RendererConfigPaths, MapFolderAndRelativePaths)
{
    const std::string folder = RendererConfig::MapFolder("C:\\Game", "maps\\arena");
    EXPECT_EQ(folder, "C:\\Game\\maps\\arena");
    EXPECT_EQ(RendererConfig::ConfigPathFor(folder), "C:\\Game\\maps\\arena\\render.json");
    // Forward slashes in the relative name are turned into backslashes.
    EXPECT_EQ(RendererConfig::ResolveInMapFolder(folder, "night/render.json"),
              "C:\\Game\\maps\\arena\\night\\render.json");
    // Two slashes, to show that each of them is converted and not just the first.
    EXPECT_EQ(RendererConfig::ResolveInMapFolder(folder, "a/b/c.json"), "C:\\Game\\maps\\arena\\a\\b\\c.json");
}
