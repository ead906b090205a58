// The packer's reading of effect files on arbitrary text: it either yields
// an effect that lays out, or a message naming a file and line.
#include "tools/fxpack/FxParser.h"
#include "tools/fxpack/FxWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    fxpack::Effect effect;
    std::string error;
    if (!fxpack::ParseEffect(text, "f.fx", &effect, &error)) {
        if (error.find("): ") == std::string::npos)
            std::abort();
        return 0;
    }
    fxpack::ShaderSet shaders;
    for (const auto& t : effect.techniques)
        for (const auto& p : t.passes)
            for (const auto& s : p.states)
                if (s.value.kind == fxpack::StateValue::Kind::Shader)
                    shaders[fxpack::ShaderKey(s.value.profile, s.value.name)] = {1, 2, 3};
    std::vector<uint8_t> out;
    if (!fxpack::WriteEffect(effect, shaders, &out, &error) || out.size() % 4 != 0)
        std::abort();
    fxpack::RewriteForShaderCompiler(text);
    return 0;
}
