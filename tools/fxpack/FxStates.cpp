/*
 * Holds the fixed tables that give effect state names their row numbers and named constants their
 * values, and searches them. A caller first resolves the state name within its scope, then uses
 * the kind it gets back to resolve constants, because the same word can mean different numbers for
 * different kinds. Both searches are linear, ignore case and leave the output untouched when
 * nothing is found. The tables are constant, so no call affects another.
 */
#include "tools/fxpack/FxStates.h"

#include <cctype>

namespace fxpack {
namespace {

// One state the packer supports. A name missing from the table of its scope is reported by the
// parser as not packed.
struct NamedState {
    const char* name;
    // Ends up as the first word of the state's record in the binary, so it has to be the number
    // the effect runtime expects, not the entry's position in this array. The pass table has gaps,
    // for example from 0x1e to 0x2f.
    uint32_t row;
    // Selects both the syntax the parser accepts for the value and the group of constants that can
    // be named.
    StateValueKind kind;
};

using K = StateValueKind;

// Render states take the first rows (measured against the D3DX runtime: the
// order of D3DRENDERSTATETYPE, except that WRAP8-15 follow WRAP7 and
// POINTSIZE_MAX follows POINTSIZE_MIN).
const NamedState kPassStates[] = {
    {"ZEnable", 0x00, K::ZBuffer},
    {"FillMode", 0x01, K::Fill},
    {"ShadeMode", 0x02, K::Shade},
    {"ZWriteEnable", 0x03, K::Bool},
    {"AlphaTestEnable", 0x04, K::Bool},
    {"LastPixel", 0x05, K::Bool},
    {"SrcBlend", 0x06, K::Blend},
    {"DestBlend", 0x07, K::Blend},
    {"CullMode", 0x08, K::Cull},
    {"ZFunc", 0x09, K::Compare},
    {"AlphaRef", 0x0a, K::Dword},
    {"AlphaFunc", 0x0b, K::Compare},
    {"DitherEnable", 0x0c, K::Bool},
    {"AlphaBlendEnable", 0x0d, K::Bool},
    {"FogEnable", 0x0e, K::Bool},
    {"SpecularEnable", 0x0f, K::Bool},
    {"FogColor", 0x10, K::Dword},
    {"FogTableMode", 0x11, K::Dword},
    {"FogStart", 0x12, K::Float},
    {"FogEnd", 0x13, K::Float},
    {"FogDensity", 0x14, K::Float},
    {"RangeFogEnable", 0x15, K::Bool},
    {"StencilEnable", 0x16, K::Bool},
    {"StencilFail", 0x17, K::StencilOp},
    {"StencilZFail", 0x18, K::StencilOp},
    {"StencilPass", 0x19, K::StencilOp},
    {"StencilFunc", 0x1a, K::Compare},
    {"StencilRef", 0x1b, K::Dword},
    {"StencilMask", 0x1c, K::Dword},
    {"StencilWriteMask", 0x1d, K::Dword},
    {"TextureFactor", 0x1e, K::Dword},
    {"Clipping", 0x2f, K::Bool},
    {"Lighting", 0x30, K::Bool},
    {"Ambient", 0x31, K::Dword},
    {"ColorVertex", 0x33, K::Bool},
    {"NormalizeNormals", 0x35, K::Bool},
    {"ClipPlaneEnable", 0x3b, K::Dword},
    {"PointSize", 0x3c, K::Float},
    {"PointSpriteEnable", 0x3f, K::Bool},
    {"MultiSampleAntialias", 0x44, K::Bool},
    {"MultiSampleMask", 0x45, K::Dword},
    {"ColorWriteEnable", 0x49, K::ColorMask},
    {"BlendOp", 0x4b, K::BlendOp},
    {"ScissorTestEnable", 0x4e, K::Bool},
    {"SlopeScaleDepthBias", 0x4f, K::Float},
    {"AntialiasedLineEnable", 0x50, K::Bool},
    {"TwoSidedStencilMode", 0x58, K::Bool},
    {"CCW_StencilFail", 0x59, K::StencilOp},
    {"CCW_StencilZFail", 0x5a, K::StencilOp},
    {"CCW_StencilPass", 0x5b, K::StencilOp},
    {"CCW_StencilFunc", 0x5c, K::Compare},
    {"ColorWriteEnable1", 0x5d, K::ColorMask},
    {"ColorWriteEnable2", 0x5e, K::ColorMask},
    {"ColorWriteEnable3", 0x5f, K::ColorMask},
    {"BlendFactor", 0x60, K::Dword},
    {"SRGBWriteEnable", 0x61, K::Bool},
    {"DepthBias", 0x62, K::Float},
    {"SeparateAlphaBlendEnable", 0x63, K::Bool},
    {"SrcBlendAlpha", 0x64, K::Blend},
    {"DestBlendAlpha", 0x65, K::Blend},
    {"BlendOpAlpha", 0x66, K::BlendOp},
    {"VertexShader", 0x92, K::Shader},
    {"PixelShader", 0x93, K::Shader},
};

// Searched only for sampler_state blocks. The rows run without gaps from 0xa4 to 0xaf and do not
// overlap those of the pass table.
const NamedState kSamplerStates[] = {
    {"Texture", 0xa4, K::Texture},   {"AddressU", 0xa5, K::Address},    {"AddressV", 0xa6, K::Address},
    {"AddressW", 0xa7, K::Address},  {"BorderColor", 0xa8, K::Dword},   {"MagFilter", 0xa9, K::Filter},
    {"MinFilter", 0xaa, K::Filter},  {"MipFilter", 0xab, K::Filter},    {"MipMapLodBias", 0xac, K::Float},
    {"MaxMipLevel", 0xad, K::Dword}, {"MaxAnisotropy", 0xae, K::Dword}, {"SRGBTexture", 0xaf, K::Bool},
};

// The key is the pair of kind and name. ZERO is 1 for Blend but 2 for StencilOp, and NONE is 1 for
// Cull but 0 for Filter, so a name alone would be ambiguous.
struct NamedConstant {
    StateValueKind kind;
    const char* name;
    uint32_t value;
};

// The numbers are those of the Direct3D 9 enumerations, such as D3DCMP_LESSEQUAL = 4. ColorMask
// entries are single bits, so they can be combined with '|'. Dword and Float have no entries, so
// states of those kinds take no named constants.
const NamedConstant kConstants[] = {
    {K::Bool, "TRUE", 1},
    {K::Bool, "FALSE", 0},
    {K::ZBuffer, "TRUE", 1},
    {K::ZBuffer, "FALSE", 0},
    {K::ZBuffer, "USEW", 2},
    {K::Cull, "NONE", 1},
    {K::Cull, "CW", 2},
    {K::Cull, "CCW", 3},
    {K::Compare, "NEVER", 1},
    {K::Compare, "LESS", 2},
    {K::Compare, "EQUAL", 3},
    {K::Compare, "LESSEQUAL", 4},
    {K::Compare, "GREATER", 5},
    {K::Compare, "NOTEQUAL", 6},
    {K::Compare, "GREATEREQUAL", 7},
    {K::Compare, "ALWAYS", 8},
    {K::Blend, "ZERO", 1},
    {K::Blend, "ONE", 2},
    {K::Blend, "SRCCOLOR", 3},
    {K::Blend, "INVSRCCOLOR", 4},
    {K::Blend, "SRCALPHA", 5},
    {K::Blend, "INVSRCALPHA", 6},
    {K::Blend, "DESTALPHA", 7},
    {K::Blend, "INVDESTALPHA", 8},
    {K::Blend, "DESTCOLOR", 9},
    {K::Blend, "INVDESTCOLOR", 10},
    {K::Blend, "SRCALPHASAT", 11},
    {K::Blend, "BLENDFACTOR", 14},
    {K::Blend, "INVBLENDFACTOR", 15},
    {K::BlendOp, "ADD", 1},
    {K::BlendOp, "SUBTRACT", 2},
    {K::BlendOp, "REVSUBTRACT", 3},
    {K::BlendOp, "MIN", 4},
    {K::BlendOp, "MAX", 5},
    {K::StencilOp, "KEEP", 1},
    {K::StencilOp, "ZERO", 2},
    {K::StencilOp, "REPLACE", 3},
    {K::StencilOp, "INCRSAT", 4},
    {K::StencilOp, "DECRSAT", 5},
    {K::StencilOp, "INVERT", 6},
    {K::StencilOp, "INCR", 7},
    {K::StencilOp, "DECR", 8},
    {K::Fill, "POINT", 1},
    {K::Fill, "WIREFRAME", 2},
    {K::Fill, "SOLID", 3},
    {K::Shade, "FLAT", 1},
    {K::Shade, "GOURAUD", 2},
    {K::Shade, "PHONG", 3},
    {K::ColorMask, "RED", 1},
    {K::ColorMask, "GREEN", 2},
    {K::ColorMask, "BLUE", 4},
    {K::ColorMask, "ALPHA", 8},
    {K::Filter, "NONE", 0},
    {K::Filter, "POINT", 1},
    {K::Filter, "LINEAR", 2},
    {K::Filter, "ANISOTROPIC", 3},
    {K::Address, "WRAP", 1},
    {K::Address, "MIRROR", 2},
    {K::Address, "CLAMP", 3},
    {K::Address, "BORDER", 4},
    {K::Address, "MIRRORONCE", 5},
};

// Compares without regard to case, so "zenable" finds "ZEnable".
bool SameName(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        // The casts are needed because tolower is undefined for negative values, which a plain
        // char can hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    // Both strings must end together; otherwise "Color" would match a longer name that begins with
    // it.
    return i == a.size() && b[i] == 0;
}

} // namespace

bool FindState(const std::string& name, StateScope scope, StateInfo* out)
{
    // The pointer and the count must be chosen by the same condition, or the loop would run past
    // the shorter table.
    const NamedState* begin = scope == StateScope::Pass ? kPassStates : kSamplerStates;
    size_t count = scope == StateScope::Pass ? sizeof(kPassStates) / sizeof(kPassStates[0])
                                             : sizeof(kSamplerStates) / sizeof(kSamplerStates[0]);
    for (size_t i = 0; i < count; ++i) {
        if (SameName(name, begin[i].name)) {
            *out = StateInfo{begin[i].row, begin[i].kind};
            return true;
        }
    }
    return false;
}

bool FindStateConstant(StateValueKind kind, const std::string& name, uint32_t* value)
{
    for (const NamedConstant& c : kConstants) {
        // Kind is compared first, which also avoids the string comparison for entries of other
        // groups.
        if (c.kind == kind && SameName(name, c.name)) {
            *value = c.value;
            return true;
        }
    }
    return false;
}

} // namespace fxpack
