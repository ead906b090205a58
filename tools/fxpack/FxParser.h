// Reads the structure of a preprocessed effect file: global parameters,
// sampler_state blocks, techniques and passes. Function bodies and structs are
// skipped; the shader compiler reads those. What cannot be packed is refused
// with "file(line): reason".
#pragma once

#include "tools/fxpack/FxLexer.h"
#include "tools/fxpack/FxModel.h"

#include <string>

namespace fxpack {

bool ParseEffect(const std::string& text, const std::string& fileName, Effect* effect, std::string* error);

// Rewrites state references `State = <name>` into `State = (name)`, the form
// the shader compiler accepts when it reads a whole effect file for one entry
// point.
std::string RewriteForShaderCompiler(const std::string& source);

} // namespace fxpack
