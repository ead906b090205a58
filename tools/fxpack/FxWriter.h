// Lays an effect out as the fx_2_0 binary that D3DXCreateEffect accepts in
// place of source: a data area of names, types and values, then the
// structured part (parameters, techniques, passes, states) and the resource
// list that carries shader bytecode and parameter references.
#pragma once

#include "tools/fxpack/FxModel.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fxpack {

constexpr uint32_t kEffectTag = 0xFEFF0901;

// Compiled shaders by ShaderKey.
using ShaderSet = std::map<std::string, std::vector<uint8_t>>;

std::string ShaderKey(const std::string& profile, const std::string& entry);

// Fails (with a message) only when a shader state has no compiled code.
bool WriteEffect(const Effect& effect, const ShaderSet& shaders, std::vector<uint8_t>* out, std::string* error);

} // namespace fxpack
