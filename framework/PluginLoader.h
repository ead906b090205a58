#pragma once
// The plug-in list of the context: records read from plugins.ini, their
// libraries, and the calls of their entry points.

#include <memory>
#include <string>
#include <vector>

#include "sdk/IContext.h"

namespace nexil {

// What the loader needs from the platform: files and libraries. The
// Windows implementation uses the wide-character file and library functions.
class PluginPlatform {
public:
    virtual ~PluginPlatform() = default;
    // Reads a whole file; false when it cannot be opened or read.
    virtual bool ReadWholeFile(const std::string& utf8Path, std::string& bytes) = 0;
    // A library handle, or null. The path may be relative.
    virtual void* OpenLibrary(const std::u16string& path) = 0;
    virtual void* FindEntryPoint(void* library, const char* name) = 0;
    virtual void CloseLibrary(void* library) = 0;
};

#if defined(_WIN32)
std::unique_ptr<PluginPlatform> CreateSystemPluginPlatform();
#endif

struct PluginRecord {
    std::string entry;       // trimmed plugins.ini value
    bool loaded = false;     // library loaded with both entry points
    std::string displayName; // UTF-8, set by InitPlugin
    void* library = nullptr;
    PluginSDK::InitPluginFunction initPlugin = nullptr;
    PluginSDK::UninitPluginFunction uninitPlugin = nullptr;
};

class PluginLoader {
public:
    static constexpr size_t kMaxDisplayName = 255;

    // Reads `<assetDirectory>\plugins.ini`; a missing or unreadable file
    // leaves the list empty.
    void ReadPluginList(PluginPlatform& platform, const std::string& assetDirectory);
    // Loads "plugins\<entry>" for every record; a library that fails to load
    // or lacks an entry point is reported once and unloaded.
    void LoadPlugins(PluginPlatform& platform);
    // InitPlugin of every loaded record with a new string for its name.
    void InitPlugins(PluginSDK::IContext* context);
    // UninitPlugin of every loaded record, then every library unloaded, then
    // the list emptied.
    void Teardown(PluginPlatform* platform, PluginSDK::IContext* context);

    const std::vector<PluginRecord>& Records() const { return records_; }

private:
    std::vector<PluginRecord> records_;
};

} // namespace nexil
