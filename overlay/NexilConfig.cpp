/*
 * Moves the settings between memory and a JSON file. One set of Serialize templates names the
 * fields for both directions, so reading and writing use the same keys. Load goes through
 * FromJsonText and Save through ToJsonText, and both of those clamp the values. Failures to read,
 * parse or write come back as false rather than as exceptions.
 */
#include "overlay/NexilConfig.h"

#include <algorithm>

#include "framework/FileIO.h"
#include "framework/Serialization.h"

namespace {

// The level is stored under these digit strings, so changing one changes the file format.
const nexil::EnumName<NexilConfig::SmaaLevel> kSmaaNames[] = {
    {"0", NexilConfig::SmaaOff},
    {"1", NexilConfig::SmaaMedium},
    {"2", NexilConfig::SmaaHigh},
    {"3", NexilConfig::SmaaUltra},
};

const nexil::EnumName<NexilConfig::ComboMode> kComboModeNames[] = {
    {"None", NexilConfig::ComboNone},
    {"Text", NexilConfig::ComboText},
    {"Shape", NexilConfig::ComboShape},
};

} // namespace

template <class Archive>
void NexilConfig::Main::Serialize(Archive& ar)
{
    ar("maxFPS", maxFPS);
    ar("lockMouse", lockMouse);
    ar("smaaLevel", nexil::EnumField<SmaaLevel>(smaaLevel, kSmaaNames));
    ar("stretchMainMenu", stretchMainMenu);
    ar("useD3d9Ex", useD3d9Ex);
    ar("hideSettingUI", hideSettingUI);
    ar("videoMode", videoMode);
}

template <class Archive>
void NexilConfig::ChatFont::Serialize(Archive& ar)
{
    ar("fontName", fontName);
    ar("fontWeight", fontWeight);
    ar("fontSize", fontSize);
    ar("customColorEnabled", customColorEnabled);
    ar("chatOutputColor", nexil::ColorField(chatOutputColor));
    ar("chatInputColor", nexil::ColorField(chatInputColor));
    ar("sysInfoColor", nexil::ColorField(sysInfoColor));
    ar("bgColor", nexil::ColorField(bgColor));
}

template <class Archive>
void NexilConfig::Combo::Serialize(Archive& ar)
{
    ar("mode", nexil::EnumField<ComboMode>(mode, kComboModeNames));
    ar("position", position);
    ar("fontName", fontName);
    ar("fontSize", fontSize);
    ar("fontWeight", fontWeight);
    ar("fontColor", nexil::ColorField(fontColor));
    ar("durationLimit", durationLimit);
    // Done only when reading, so saving leaves position untouched. A stored 1.5 becomes 1 and -0.2
    // becomes 0.
    if (Archive::kReading) {
        for (float& fraction : position)
            fraction = std::min(1.0f, std::max(0.0f, fraction));
    }
}

template <class Archive>
void NexilConfig::Serialize(Archive& ar)
{
    ar("main", main);
    ar("chatFont", chatFont);
    ar("combo", combo);
}

NexilConfig& NexilConfig::GetConfig()
{
    static NexilConfig config; // one-time construction is thread-safe
    return config;
}

void NexilConfig::ApplyClamps()
{
    // Limits the rate to 30 through 999: 10 becomes 30 and 5000 becomes 999.
    main.maxFPS = std::min(999, std::max(30, main.maxFPS));
    main.smaaLevel = static_cast<SmaaLevel>(std::min<int32_t>(3, std::max<int32_t>(0, main.smaaLevel)));
    // Reduces the mode to 0 or 1: anything positive counts as 1, zero and negatives as 0.
    main.videoMode = main.videoMode > 0 ? 1 : 0;
}

void NexilConfig::RestoreDefaults()
{
    // A fresh object supplies the defaults. The three groups are copied one by one, which leaves
    // path as it was.
    const NexilConfig defaults;
    main = defaults.main;
    chatFont = defaults.chatFont;
    combo = defaults.combo;
}

bool NexilConfig::FromJsonText(const std::string& text)
{
    bool read = false;
    try {
        nexil::Json root;
        if (nexil::ParseJsonLenient(text, root) && root.is_object()) {
            nexil::JsonInputArchive ar(root);
            Serialize(ar);
            // Reached only once every group has been read. If Serialize throws midway, the fields
            // already set are kept but the result is false.
            read = true;
        }
    } catch (...) {
        // What was read so far stays.
    }
    // Runs on failure as well, since a partial read may have left values out of range.
    ApplyClamps();
    return read;
}

std::string NexilConfig::ToJsonText()
{
    // Clamps the live settings, not a copy, so saving can change the values in use.
    ApplyClamps();
    nexil::JsonOutputArchive ar;
    Serialize(ar);
    return nexil::FormatJson(ar.Root());
}

bool NexilConfig::Load()
{
    std::string text;
    try {
        if (!nexil::ReadFileBytes(path, text))
            return false;
    } catch (...) {
        // Returning before FromJsonText leaves the current settings untouched when the file can't
        // be read.
        return false;
    }
    return FromJsonText(text);
}

bool NexilConfig::Save()
{
    try {
        // The text is built inside the try block, so an exception while formatting also ends as
        // false, before any writing starts.
        return nexil::WriteFileReplacing(path, ToJsonText());
    } catch (...) {
        return false;
    }
}
