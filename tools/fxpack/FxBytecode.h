// Reads what the packer needs to know of compiled Direct3D 9 shader
// bytecode: the highest float constant register a `def` instruction writes.
// A compiler that places literals past the registers a shader model has
// produces a shader that loads but draws garbage; the packer refuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fxpack {

// -1 when the shader defines no float constant or the code is malformed.
int HighestDefinedConstant(const uint8_t* code, size_t size);

// Float constant registers of a profile ("ps_3_0": 224), 0 when unknown.
int ConstantRegisterCount(const std::string& profile);

} // namespace fxpack
