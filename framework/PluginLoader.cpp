/*
 * Takes plug-ins from their list in plugins.ini to loaded libraries and back. The calls build on
 * each other through `records_`: ReadPluginList fills it, LoadPlugins sets handles and entry
 * points, InitPlugins calls into the loaded ones, and Teardown undoes it all. A plug-in that
 * cannot be loaded keeps its record with `loaded` false, so the later steps pass over it.
 */
#include "framework/PluginLoader.h"

#include "framework/IniFile.h"
#include "framework/MessageBox.h"
#include "framework/TextEncoding.h"
#include "sdk/PluginHelpers.h"

namespace nexil {
namespace {

// "Korvane 图像增强补丁" and "无法加载插件", spelt out so that no compiler
// guesses the source encoding.
const char kCaption[] = u8"Korvane \u56FE\u50CF\u589E\u5F3A\u8865\u4E01";
const char kCannotLoad[] = u8"\u65E0\u6CD5\u52A0\u8F7D\u63D2\u4EF6";

} // namespace

void PluginLoader::ReadPluginList(PluginPlatform& platform, const std::string& assetDirectory)
{
    // Cleared before the read, so a failed read leaves no records from an earlier list. Handles
    // are not closed here; Teardown does that.
    records_.clear();
    std::string text;
    if (!platform.ReadWholeFile(assetDirectory + "\\plugins.ini", text))
        return;
    for (const std::string& entry : ParsePluginList(text)) {
        PluginRecord record;
        record.entry = entry;
        records_.push_back(record);
    }
}

void PluginLoader::LoadPlugins(PluginPlatform& platform)
{
    for (PluginRecord& record : records_) {
        // Relative on purpose: the platform's loader resolves it.
        record.library = platform.OpenLibrary(Utf8ToUtf16("plugins\\" + record.entry));
        if (record.library) {
            record.initPlugin =
                reinterpret_cast<PluginSDK::InitPluginFunction>(platform.FindEntryPoint(record.library, "InitPlugin"));
            record.uninitPlugin = reinterpret_cast<PluginSDK::UninitPluginFunction>(
                platform.FindEntryPoint(record.library, "UninitPlugin"));
        }
        // A library lacking either entry point counts as not loaded, so the later calls need no
        // null checks of their own.
        record.loaded = record.library && record.initPlugin && record.uninitPlugin;
        if (record.loaded)
            continue;
        ShowMessageBox(kCaption, std::string(kCannotLoad) + record.entry, MessageIcon::Warning);
        if (record.library)
            platform.CloseLibrary(record.library);
        // The entry points lead into the library just closed, so they are cleared together with
        // the handle.
        record.library = nullptr;
        record.initPlugin = nullptr;
        record.uninitPlugin = nullptr;
    }
}

void PluginLoader::InitPlugins(PluginSDK::IContext* context)
{
    for (PluginRecord& record : records_) {
        if (!record.loaded)
            continue;
        PluginSDK::RefPtr<PluginSDK::IString> name;
        if (!context->CreateString(name.Receive()) || !name)
            continue;
        record.initPlugin(context, name.Get());
        // Read after the call because the plug-in writes its name into the string during
        // InitPlugin.
        const std::string text = PluginSDK::ReadUtf8(name.Get());
        // Cut at a character boundary so the banner never shows half a character.
        record.displayName = text.substr(0, Utf8PrefixLength(text, kMaxDisplayName));
    }
}

void PluginLoader::Teardown(PluginPlatform* platform, PluginSDK::IContext* context)
{
    // Two passes: every plug-in is uninitialised while all the libraries are still mapped, so one
    // that calls into another during its shutdown does not reach unloaded code.
    for (PluginRecord& record : records_) {
        if (record.loaded)
            record.uninitPlugin(context);
    }
    for (PluginRecord& record : records_) {
        if (record.loaded && platform)
            platform->CloseLibrary(record.library);
        record.library = nullptr;
    }
    records_.clear();
}

} // namespace nexil
