// The effect state table as the effect binary addresses it: a state name
// written in a pass or a sampler_state block maps to its row, and the named
// constants it accepts to their values.
#pragma once

#include <cstdint>
#include <string>

namespace fxpack {

enum class StateValueKind {
    Dword,     // plain number
    Float,     // number stored as float bits
    Bool,      // TRUE / FALSE
    Cull,      // NONE, CW, CCW
    Compare,   // NEVER ... ALWAYS
    Blend,     // ZERO, ONE, SRCALPHA ...
    BlendOp,   // ADD, SUBTRACT ...
    StencilOp, // KEEP, ZERO, REPLACE ...
    Fill,      // POINT, WIREFRAME, SOLID
    Shade,     // FLAT, GOURAUD, PHONG
    ZBuffer,   // TRUE, FALSE, USEW
    ColorMask, // RED | GREEN | BLUE | ALPHA
    Filter,    // NONE, POINT, LINEAR, ANISOTROPIC
    Address,   // WRAP, MIRROR, CLAMP, BORDER, MIRRORONCE
    Shader,    // compile <profile> entry()
    Texture,   // <parameter>
};

struct StateInfo {
    uint32_t row;
    StateValueKind kind;
};

enum class StateScope { Pass, Sampler };

// Looks a state up by name (case-insensitive, as effect files write them).
bool FindState(const std::string& name, StateScope scope, StateInfo* out);

// Resolves a named constant for a state of the given kind.
bool FindStateConstant(StateValueKind kind, const std::string& name, uint32_t* value);

} // namespace fxpack
