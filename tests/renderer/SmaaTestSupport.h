// Packs assets/shaders/smaa.fx for the macros the anti-aliasing object asks
// for into an asset folder, where LoadEffectFile then finds the binary: the
// module's own loading path runs on the test bed, where no effect compiler
// exists.
#pragma once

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

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

inline const std::string& EffectSource()
{
    static const std::string source = "Z:" NEXIL_SOURCE_DIR "/assets/shaders/smaa.fx";
    return source;
}

// Packs the effect for the given macros to <asset folder>\<fileName>.
inline bool PackFor(const std::string& assetFolder, const char* fileName, const D3DXMACRO* macros,
                    std::string* error)
{
    std::vector<fxpack::Macro> packMacros;
    for (const D3DXMACRO* m = macros; m && m->Name; ++m)
        packMacros.push_back({m->Name, m->Definition});
    CreateDirectoryA(assetFolder.c_str(), nullptr);
    CreateDirectoryA((assetFolder + "\\shaders").c_str(), nullptr);
    return fxpack::PackEffectToFile(EffectSource(), packMacros, assetFolder + "\\" + fileName, error);
}

struct PackingLoader {
    IDirect3DDevice9* device = nullptr;
    std::string assetFolder;
    int calls = 0;
    std::vector<std::vector<std::pair<std::string, std::string>>> macroLog;
    std::string packError;

    ID3DXEffect* Load(const char* fileName, const char* includeFolder, const D3DXMACRO* macros, DWORD flags)
    {
        ++calls;
        std::vector<std::pair<std::string, std::string>> logged;
        for (const D3DXMACRO* m = macros; m && m->Name; ++m)
            logged.emplace_back(m->Name, m->Definition);
        macroLog.push_back(logged);
        if (!PackFor(assetFolder, fileName, macros, &packError))
            return nullptr;
        return LoadEffectFileFromFolder(Wide(assetFolder), fileName, includeFolder, device, macros, flags);
    }

    SmaaEffectLoader Callable()
    {
        return [this](const char* f, const char* i, const D3DXMACRO* m, DWORD fl) { return Load(f, i, m, fl); };
    }
};

}  // namespace smaatest
