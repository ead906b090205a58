/*
 * Reads, clamps and writes one map's render settings as JSON. Load takes the file's bytes,
 * ReadJsonText parses them and runs them through the Serialize templates, and Normalize then
 * brings the values into range; Save sends the same templates an output archive. Reload wraps Load
 * for a change of file and reports which dependent state has to be rebuilt. Once Load succeeds,
 * and after LoadDefaults or Reload, the light list has at least one entry and the first is
 * directional, which Reload counts on when it reads lights.front().
 */
#include "renderer/RendererConfig.h"

#include <algorithm>
#include <cmath>

#include "framework/FileIO.h"
#include "framework/Serialization.h"

namespace {

// Spellings handed to EnumField for lightType; renaming one changes what existing files are
// matched against.
const nexil::EnumName<RendererConfig::LightType> kLightTypeNames[] = {
    {"Directional", RendererConfig::Directional},
    {"Point", RendererConfig::Point},
};

const nexil::EnumName<RendererConfig::FogType> kFogTypeNames[] = {
    {"None", RendererConfig::FogNone},
    {"Common", RendererConfig::FogCommon},
    {"Height", RendererConfig::FogHeight},
};

const nexil::EnumName<RendererConfig::ShadowmapSize> kShadowmapSizeNames[] = {
    {"512x512", RendererConfig::Shadowmap512},
    {"1024x1024", RendererConfig::Shadowmap1024},
    {"2048x2048", RendererConfig::Shadowmap2048},
};

template <class T>
void ClampTo(T& value, T low, T high)
{
    // NaN ends up as `low`: std::max keeps its first argument when the comparison fails, so the
    // argument order matters. 1.7 within 0 ... 1 gives 1.
    value = std::min(high, std::max(low, value));
}

void AtLeast(float& value, float low)
{
    if (!(value >= low)) // NaN too
        value = low;
}

} // namespace

const char* const RendererConfig::kDefaultLightName = "pingXingGuang";

// One template serves both directions, the archive type deciding whether a call reads or writes.
// The key strings are the file format.
template <class Archive>
void RendererConfig::Global::Serialize(Archive& ar)
{
    ar("enabled", enabled);
    ar("ambientColor", nexil::ColorField(ambientColor));
    ar("shadowmapSize", nexil::EnumField<ShadowmapSize>(shadowmapSize, kShadowmapSizeNames));
    ar("enableHollowEffect", enableHollowEffect);
    ar("hollowThreshold", hollowThreshold);
    ar("strictRenderTwoSide", strictRenderTwoSide);
    ar("fogType", nexil::EnumField<FogType>(fogType, kFogTypeNames));
    ar("fogStart", fogStart);
    ar("fogEnd", fogEnd);
    ar("fogColor", fogColor);
    ar("fogHeight", fogHeight);
    ar("fogHeightScale", fogHeightScale);
}

template <class Archive>
void RendererConfig::Light::GodRays::Serialize(Archive& ar)
{
    ar("color", nexil::ColorField(color));
    ar("sampleCount", sampleCount);
    ar("density", density);
    ar("weight", weight);
    ar("decay", decay);
    ar("exposure", exposure);
    ar("scale", scale);
}

template <class Archive>
void RendererConfig::Light::Serialize(Archive& ar)
{
    ar("name", name);
    ar("enabled", enabled);
    ar("lightType", nexil::EnumField<LightType>(lightType, kLightTypeNames));
    ar("position", position);
    ar("rotation", rotation);
    // On writing, the 8-bit colour is derived afresh, so an edit of colorFullRange reaches both
    // keys.
    if (!Archive::kReading)
        color = PackColor(colorFullRange);
    ar("color", nexil::ColorField(color));
    // A file without this key gets its working colour from the 8-bit one, so `color` has to be
    // read first. 0xFFFF0000 becomes {1, 0, 0, 1}.
    if (!ar("colorFullRange", colorFullRange) && Archive::kReading)
        colorFullRange = UnpackColor(color);
    ar("brightness", brightness);
    ar("range", range);
    ar("shadowsEnabled", shadowsEnabled);
    ar("detailShadow", detailShadow);
    ar("shadowStrength", shadowStrength);
    ar("pcfRow", pcfRow);
    ar("normalOffset", normalOffset);
    ar("bindToObject", bindToObject);
    ar("shadowSplitLogFactor", shadowSplitLogFactor);
    ar("blendAcrossCascade", blendAcrossCascade);
    ar("shadowMaxDistance", shadowMaxDistance);
    ar("godrayEnabled", godrayEnabled);
    ar("godRays", godRays);
}

template <class Archive>
void RendererConfig::Object::Serialize(Archive& ar)
{
    ar("name", name);
    ar("castShadows", castShadows);
    ar("receiveShadows", receiveShadows);
    ar("affectedByLight", affectedByLight);
    ar("isSkyBox", isSkyBox);
}

template <class Archive>
void RendererConfig::Serialize(Archive& ar)
{
    ar("version", version);
    ar("global", global);
    ar("lights", lights);
    ar("objects", objects);
}

uint32_t RendererConfig::PackColor(const std::array<float, 4>& rgba)
{
    auto byte = [](float channel) -> uint32_t {
        // Both limits are tested before the cast, as converting a float that does not fit the
        // integer type is undefined. 0.5 gives 127.5 and so 127; 1.8 saturates at 255.
        const float scaled = channel * 255.0f;
        if (!(scaled > 0.0f)) // negative or NaN
            return 0;
        if (scaled >= 255.0f)
            return 255;
        return static_cast<uint32_t>(scaled); // truncation towards zero
    };
    // {1, 0.5, 0, 1} packs to 0xFFFF7F00.
    return (byte(rgba[3]) << 24) | (byte(rgba[0]) << 16) | (byte(rgba[1]) << 8) | byte(rgba[2]);
}

std::array<float, 4> RendererConfig::UnpackColor(uint32_t packed)
{
    auto channel = [packed](int shift) { return static_cast<float>((packed >> shift) & 0xFF) / 255.0f; };
    return {{channel(16), channel(8), channel(0), channel(24)}};
}

void RendererConfig::Light::Clamp()
{
    ClampTo(shadowStrength, 0.0f, 1.0f);
    ClampTo(pcfRow, 0, 7);
    // Red, green and blue are not limited and may exceed 1; PackColor saturates them.
    colorFullRange[3] = 1.0f;
    ClampTo(shadowSplitLogFactor, 0.0f, 0.999f);
    ClampTo(shadowMaxDistance, 0.1f, 1.0f);
    if (godRays.sampleCount <= 2)
        godRays.sampleCount = 3;
    if (godRays.sampleCount > 100)
        godRays.sampleCount = 100;
    ClampTo(godRays.density, 0.0f, 2.0f);
    ClampTo(godRays.weight, 0.0f, 0.1f);
    ClampTo(godRays.decay, 0.95f, 1.05f);
    ClampTo(godRays.exposure, 0.0f, 2.0f);
    ClampTo(godRays.scale, 1.0f, 1000.0f);
    AtLeast(normalOffset, 0.0f);
    AtLeast(brightness, 0.01f);
    AtLeast(range, 0.01f);
}

void RendererConfig::Normalize()
{
    // Forces alpha to 255 and keeps the colour bits: 0x00808080 becomes 0xFF808080.
    global.ambientColor |= 0xFF000000u;
    ClampTo(global.hollowThreshold, 0.0f, 0.5f);
    for (Light& light : lights)
        light.Clamp();
    // A light added to an empty list is directional by its initialiser; an existing first light is
    // made so whatever the file said.
    if (lights.empty())
        lights.emplace_back();
    else
        lights.front().lightType = Directional;
}

void RendererConfig::LoadDefaults()
{
    Light main;
    main.name = kDefaultLightName;
    main.lightType = Directional;
    main.Clamp();
    // Appended, so it becomes the main light when the list was empty, as Reload leaves it.
    lights.push_back(main);
    Normalize();
}

bool RendererConfig::ReadJsonText(const std::string& text)
{
    try {
        nexil::Json root;
        if (!nexil::ParseJsonLenient(text, root) || !root.is_object())
            return false;
        nexil::JsonInputArchive ar(root);
        Serialize(ar);
        return true;
    } catch (...) {
        return false;
    }
}

bool RendererConfig::Load(const std::string& utf8Path)
{
    // Set before reading, so a later Save goes to this path even when the file was missing.
    path = utf8Path;
    std::string text;
    try {
        if (!nexil::ReadFileBytes(path, text))
            return false;
    } catch (...) {
        return false;
    }
    if (!ReadJsonText(text))
        return false;
    Normalize();
    return true;
}

std::string RendererConfig::ToJsonText()
{
    nexil::JsonOutputArchive ar;
    Serialize(ar);
    return nexil::FormatJson(ar.Root(), 80);
}

bool RendererConfig::Save()
{
    try {
        // The text is taken before Normalize: the file gets the values as they stand, and the
        // clamps then act on the copy in memory.
        const std::string text = ToJsonText();
        Normalize();
        return nexil::WriteFileReplacing(path, text);
    } catch (...) {
        return false;
    }
}

RendererConfig::ReloadOutcome RendererConfig::Reload(const std::string& utf8Path)
{
    ReloadOutcome outcome;
    // Both are taken before the lists are cleared and Load overwrites `global`. -1 lies outside
    // the 0 ... 7 of pcfRow, so having had no light counts as a change.
    const ShadowmapSize previousSize = global.shadowmapSize;
    const int32_t previousPcfRow = lights.empty() ? -1 : lights.front().pcfRow;
    lights.clear();
    objects.clear();
    outcome.loadedFile = Load(utf8Path);
    if (!outcome.loadedFile)
        LoadDefaults();
    outcome.shadowmapSizeChanged = global.shadowmapSize != previousSize;
    outcome.mainPcfRowChanged = lights.front().pcfRow != previousPcfRow;
    return outcome;
}

std::string RendererConfig::MapFolder(const std::string& gameDirectory, const std::string& mapName)
{
    return gameDirectory + "\\" + mapName;
}

std::string RendererConfig::ConfigPathFor(const std::string& mapFolder)
{
    return mapFolder + "\\render.json";
}

std::string RendererConfig::ResolveInMapFolder(const std::string& mapFolder, const std::string& relative)
{
    // "textures/sky.dds" ends up as <map folder>\textures\sky.dds.
    std::string tail = relative;
    std::replace(tail.begin(), tail.end(), '/', '\\');
    return mapFolder + "\\" + tail;
}
