// What the effect packer knows of an effect file: its global parameters with
// initial values and annotations, and its techniques with their passes and
// state assignments. Shader entries are named here and compiled elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxpack {

// Parameter types and classes as the effect binary stores them.
enum class ParamType : uint32_t {
    Void = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Texture = 5,
    Texture1D = 6,
    Texture2D = 7,
    Texture3D = 8,
    TextureCube = 9,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14,
    PixelShader = 15,
    VertexShader = 16
};
enum class ParamClass : uint32_t { Scalar = 0, Vector = 1, MatrixRows = 2, MatrixColumns = 3, Object = 4 };

struct SourcePos {
    std::string file;
    int line = 0;
};

// One value word of a numeric parameter (raw bits of an int, bool or float).
using Word = uint32_t;

struct StateValue {
    enum class Kind { Constant, ParameterRef, Shader };
    Kind kind = Kind::Constant;
    ParamType type = ParamType::Int; // Int, Bool or Float for constants
    Word word = 0;                   // constant value bits
    std::string name;                // referenced parameter, or shader entry point
    std::string profile;             // shader profile ("vs_3_0")
};

struct State {
    std::string name; // as written ("MinFilter")
    uint32_t row = 0; // row of the effect state table
    uint32_t index = 0;
    StateValue value;
    SourcePos pos;
};

struct Annotation {
    std::string name;
    ParamType type = ParamType::Float;
    ParamClass cls = ParamClass::Scalar;
    uint32_t rows = 1, columns = 1;
    std::vector<Word> words; // numeric values
    std::string text;        // string value
};

struct Parameter {
    std::string name;
    std::string semantic;
    ParamType type = ParamType::Float;
    ParamClass cls = ParamClass::Scalar;
    uint32_t rows = 1, columns = 1; // matrices: rows x columns; vectors: 1 x n
    uint32_t elements = 0;          // array size, 0 for a single value
    std::vector<Word> words;        // initial value, zero-filled to the full size
    std::vector<State> samplerStates;
    std::vector<Annotation> annotations;
    SourcePos pos;

    bool IsSampler() const { return type >= ParamType::Sampler && type <= ParamType::SamplerCube; }
    bool IsTexture() const { return type >= ParamType::Texture && type <= ParamType::TextureCube; }
    uint32_t WordsPerElement() const { return rows * columns; }
};

struct Pass {
    std::string name;
    std::vector<Annotation> annotations;
    std::vector<State> states;
};

struct Technique {
    std::string name;
    std::vector<Annotation> annotations;
    std::vector<Pass> passes;
};

struct Effect {
    std::vector<Parameter> parameters;
    std::vector<Technique> techniques;
};

} // namespace fxpack
