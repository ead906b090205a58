/*
 * Implements the plugin loader's platform interface with Win32 calls. Library handles travel as
 * void pointers, so the pointer OpenLibrary returned is cast back to HMODULE for the lookup and
 * the unload.
 */
#include <windows.h>

#include "framework/FileIO.h"
#include "framework/PluginLoader.h"

namespace nexil {
namespace {

class SystemPluginPlatform final : public PluginPlatform {
public:
    bool ReadWholeFile(const std::string& utf8Path, std::string& bytes) override
    {
        return ReadFileBytes(utf8Path, bytes);
    }

    void* OpenLibrary(const std::u16string& path) override
    {
        const std::wstring wide(path.begin(), path.end());
        return LoadLibraryW(wide.c_str());
    }

    void* FindEntryPoint(void* library, const char* name) override
    {
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
    }

    // Gives back one load. Once Windows unmaps the module, pointers obtained from FindEntryPoint
    // must not be called.
    void CloseLibrary(void* library) override { FreeLibrary(static_cast<HMODULE>(library)); }
};

} // namespace

std::unique_ptr<PluginPlatform> CreateSystemPluginPlatform()
{
    return std::unique_ptr<PluginPlatform>(new SystemPluginPlatform());
}

} // namespace nexil
