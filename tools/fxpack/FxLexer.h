// Splits preprocessed effect text into tokens, each with the file and line
// it came from: the include markers the packer's include handler writes
// around included text are followed and dropped.
#pragma once

#include "tools/fxpack/FxModel.h"

#include <string>
#include <vector>

namespace fxpack {

// The include handler of the packer brackets each included file with these
// markers, so positions in the preprocessed text map back to files and lines.
constexpr const char* kEnterMarker = "__fxpack_enter";
constexpr const char* kLeaveMarker = "__fxpack_leave";

struct Token {
    enum class Kind { Identifier, Number, String, Punct, End };
    Kind kind = Kind::End;
    std::string text;
    SourcePos pos;
};

// Comments are skipped; the last token is always one of kind End.
std::vector<Token> Tokenize(const std::string& text, const std::string& fileName);

} // namespace fxpack
