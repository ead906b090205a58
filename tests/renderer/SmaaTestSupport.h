// Packs assets/shaders/smaa.fx for the macros the anti-aliasing object asks
// for into the effect cache of an asset folder of the test's own, where
// LoadEffectFile then finds the binary: the module's own loading path runs on
// the test bed, where no effect compiler exists.
#pragma once

#include "renderer/EffectCache.h"
#include "renderer/EffectLoader.h"
#include "renderer/Smaa.h"
#include "tools/fxpack/FxPack.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace smaatest {

inline std::string ExeFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of("\\/"));
}

inline std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

inline const std::string& EffectSource()
{
    static const std::string source = "Z:" NEXIL_SOURCE_DIR "/assets/shaders/smaa.fx";
    return source;
}

// Puts the effect source at <asset folder>\<fileName> (under shaders\) and
// packs it for the given macros into the folder's effect cache.
inline bool PackFor(const std::string& assetFolder, const char* fileName, const D3DXMACRO* macros, std::string* error)
{
    std::vector<fxpack::Macro> packMacros;
    for (const D3DXMACRO* m = macros; m && m->Name; ++m)
        packMacros.push_back({m->Name, m->Definition});
    const std::string cache = assetFolder + "\\" + effectcache::kCacheFolder;
    CreateDirectoryA(assetFolder.c_str(), nullptr);
    CreateDirectoryA((assetFolder + "\\shaders").c_str(), nullptr);
    CreateDirectoryA(cache.c_str(), nullptr);
    const std::string source = assetFolder + "\\" + fileName;
    if (!CopyFileA(EffectSource().c_str(), source.c_str(), FALSE)) {
        *error = "cannot copy the effect source to " + source;
        return false;
    }
    std::string written;
    return fxpack::PackEffectToCache(source, packMacros, cache, &written, error);
}

struct PackingLoader {
    IDirect3DDevice9* device = nullptr;
    std::string assetFolder;
    int calls = 0;
    std::vector<std::vector<std::pair<std::string, std::string>>> macroLog;
    std::string packError;
    // The effect the latest load handed over (owned by its taker), or null.
    ID3DXEffect* last = nullptr;

    ID3DXEffect* Load(const char* fileName, const char* includeFolder, const D3DXMACRO* macros, DWORD flags)
    {
        ++calls;
        std::vector<std::pair<std::string, std::string>> logged;
        for (const D3DXMACRO* m = macros; m && m->Name; ++m)
            logged.emplace_back(m->Name, m->Definition);
        macroLog.push_back(logged);
        last = nullptr;
        if (PackFor(assetFolder, fileName, macros, &packError))
            last = LoadEffectFileFromFolder(Wide(assetFolder), fileName, includeFolder, device, macros, flags);
        return last;
    }

    SmaaEffectLoader Callable()
    {
        return [this](const char* f, const char* i, const D3DXMACRO* m, DWORD fl) { return Load(f, i, m, fl); };
    }
};

} // namespace smaatest
