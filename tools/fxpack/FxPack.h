// Packs one effect file (with its includes and a set of macros) into the
// fx_2_0 binary that D3DXCreateEffect accepts in place of source. Each shader
// entry a pass names is compiled on its own with D3DXCompileShader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxpack {

struct Macro {
    std::string name;
    std::string value;
};

// Includes are looked up in the folder of the file. On failure the message
// names the file and line (or carries the compiler's text).
bool PackEffectFile(const std::string& path, const std::vector<Macro>& macros, std::vector<uint8_t>* out,
                    std::string* error);

bool PackEffectToFile(const std::string& path, const std::vector<Macro>& macros, const std::string& outPath,
                      std::string* error);

// Packs into the effect cache folder `cacheFolder` under the name the
// module's effect loader looks for when it loads `path` with these macros,
// compile flags 0 and its includes from the folder of `path`.
bool PackEffectToCache(const std::string& path, const std::vector<Macro>& macros, const std::string& cacheFolder,
                       std::string* writtenPath, std::string* error);

} // namespace fxpack
