/*
 * Translates Direct3D 6 numbers into Direct3D 9 ones with functions that keep no state, so they
 * can be called in any order. The device asks for a route or a list of writes and then makes the
 * Direct3D 9 calls itself. Further functions work out primitive counts and vertex sizes for draws,
 * set texel alpha on texture loads and choose the formats offered.
 */
#include "d3d/StateTranslation.h"

#include <cstring>

namespace d3d6 {

// States not listed, unknown numbers included, pass on unchanged, so a legacy state that needs
// other treatment has to be listed here.
RenderStateRoute RouteRenderState(uint32_t state)
{
    switch (state) {
    case legacy::kRenderStateTextureMapBlend: return RenderStateRoute::TextureMapBlend;
    case legacy::kRenderStateColorKeyEnable: return RenderStateRoute::ColorKeyEnable;
    case legacy::kRenderStateAntialias:
    case legacy::kRenderStateTexturePerspective:
    case legacy::kRenderStateLinePattern:
    case legacy::kRenderStateZVisible:
    case legacy::kRenderStateStippledAlpha:
    case legacy::kRenderStateEdgeAntialias:
    case legacy::kRenderStateZBias: return RenderStateRoute::Ignored;
    default: return RenderStateRoute::PassOn;
    }
}

// When the result is 0, `out` is left untouched, so callers must go by the count.
size_t TextureMapBlendWrites(uint32_t blend, bool textureHasAlpha, StateWrite* out)
{
    using namespace dx9;
    switch (blend) {
    case legacy::kBlendModulate: {
        // The legacy modulate took alpha from the texture only when it had any.
        const uint32_t alphaOp = textureHasAlpha ? kTopSelectArg1 : kTopSelectArg2;
        const StateWrite writes[] = {{kTssAlphaOp, alphaOp},      {kTssAlphaArg1, kTaTexture},
                                     {kTssAlphaArg2, kTaCurrent}, {kTssColorArg1, kTaTexture},
                                     {kTssColorArg2, kTaCurrent}, {kTssColorOp, kTopModulate}};
        std::memcpy(out, writes, sizeof(writes));
        return 6;
    }
    case legacy::kBlendModulateAlpha: {
        const StateWrite writes[] = {{kTssColorArg1, kTaTexture}, {kTssAlphaArg1, kTaTexture},
                                     {kTssColorArg2, kTaCurrent}, {kTssAlphaArg2, kTaCurrent},
                                     {kTssColorOp, kTopModulate}, {kTssAlphaOp, kTopModulate}};
        std::memcpy(out, writes, sizeof(writes));
        return 6;
    }
    case legacy::kBlendAdd: {
        const StateWrite writes[] = {{kTssColorOp, kTopAdd},
                                     {kTssColorArg1, kTaTexture},
                                     {kTssColorArg2, kTaCurrent},
                                     {kTssAlphaOp, kTopSelectArg2},
                                     {kTssAlphaArg2, kTaCurrent}};
        std::memcpy(out, writes, sizeof(writes));
        return 5;
    }
    default: return 0;
    }
}

LightStateTranslation TranslateLightState(uint32_t state)
{
    using namespace dx9;
    switch (state) {
    case legacy::kLightStateMaterial: return {LightStateRoute::Material, {0, 0}, 0};
    case legacy::kLightStateAmbient: return {LightStateRoute::AmbientWhite, {kRsAmbient, 0}, 1};
    // Direct3D 9 keeps table and vertex fog modes apart, so the one legacy mode is written to
    // both.
    case legacy::kLightStateFogMode: return {LightStateRoute::RenderStates, {kRsFogTableMode, kRsFogVertexMode}, 2};
    case legacy::kLightStateFogStart: return {LightStateRoute::RenderStates, {kRsFogStart, 0}, 1};
    case legacy::kLightStateFogEnd: return {LightStateRoute::RenderStates, {kRsFogEnd, 0}, 1};
    case legacy::kLightStateFogDensity: return {LightStateRoute::RenderStates, {kRsFogDensity, 0}, 1};
    case legacy::kLightStateColorVertex: return {LightStateRoute::RenderStates, {kRsColorVertex, 0}, 1};
    case legacy::kLightStateColorModel:
    default: return {LightStateRoute::Unsupported, {0, 0}, 0};
    }
}

// Direct3D 9 numbers world matrices from 256: legacy 1 gives 256, and legacy 5 gives 256 + (5 - 3)
// = 258.
uint32_t TranslateTransformType(uint32_t legacyType)
{
    switch (legacyType) {
    case 1: return dx9::kTsWorld;
    case 4:
    case 5:
    case 6: return dx9::kTsWorld + (legacyType - 3); // WORLD1..WORLD3
    default: return legacyType;                      // view, projection and texture transforms keep their numbers
    }
}

// Direct3D 9 moved addressing, filtering and border colour from stages to samplers. The combined
// address state sets both U and V; the other listed states write only out[0].
size_t SamplerStatesFor(uint32_t legacyStageState, uint32_t* out)
{
    using namespace dx9;
    switch (legacyStageState) {
    case legacy::kStageAddress:
        out[0] = kSampAddressU;
        out[1] = kSampAddressV;
        return 2;
    case legacy::kStageAddressU: out[0] = kSampAddressU; return 1;
    case legacy::kStageAddressV: out[0] = kSampAddressV; return 1;
    case legacy::kStageBorderColor: out[0] = kSampBorderColor; return 1;
    case legacy::kStageMagFilter: out[0] = kSampMagFilter; return 1;
    case legacy::kStageMinFilter: out[0] = kSampMinFilter; return 1;
    case legacy::kStageMipFilter: out[0] = kSampMipFilter; return 1;
    case legacy::kStageMipMapLodBias: out[0] = kSampMipMapLodBias; return 1;
    case legacy::kStageMaxMipLevel: out[0] = kSampMaxMipLevel; return 1;
    case legacy::kStageMaxAnisotropy: out[0] = kSampMaxAnisotropy; return 1;
    default: return 0;
    }
}

// Filter numbers differ between the two versions: legacy mip value 3 means linear, which is 2 in
// Direct3D 9, where 3 would select anisotropic. An unlisted magnification or mip value becomes
// none, an unlisted minification value point.
uint32_t ToSamplerValue(uint32_t legacyStageState, uint32_t value)
{
    using namespace dx9;
    switch (legacyStageState) {
    case legacy::kStageMagFilter:
        switch (value) {
        case 1: return kTexfPoint;        // D3DTFG_POINT
        case 2: return kTexfLinear;       // D3DTFG_LINEAR
        case 3:                           // D3DTFG_FLATCUBIC
        case 5: return kTexfAnisotropic;  // D3DTFG_ANISOTROPIC
        case 4: return kTexfGaussianQuad; // D3DTFG_GAUSSIANCUBIC
        default: return kTexfNone;
        }
    case legacy::kStageMinFilter:
        switch (value) {
        case 2: return kTexfLinear;      // D3DTFN_LINEAR
        case 3: return kTexfAnisotropic; // D3DTFN_ANISOTROPIC
        default: return kTexfPoint;
        }
    case legacy::kStageMipFilter:
        switch (value) {
        case 2: return kTexfPoint;  // D3DTFP_POINT
        case 3: return kTexfLinear; // D3DTFP_LINEAR
        default: return kTexfNone;
        }
    default: return value;
    }
}

// Not an exact inverse of ToSamplerValue: magnification 3 (flat cubic) is set as anisotropic and
// comes back as 5. Values with no legacy match are reported as point.
uint32_t FromSamplerValue(uint32_t legacyStageState, uint32_t value)
{
    using namespace dx9;
    switch (legacyStageState) {
    case legacy::kStageMagFilter:
        switch (value) {
        case kTexfLinear: return 2;
        case kTexfAnisotropic: return 5;
        case kTexfGaussianQuad: return 4;
        default: return 1;
        }
    case legacy::kStageMinFilter:
        switch (value) {
        case kTexfLinear: return 2;
        case kTexfAnisotropic: return 3;
        default: return 1;
        }
    case legacy::kStageMipFilter:
        switch (value) {
        case kTexfNone: return 1;
        case kTexfPoint: return 2;
        case kTexfLinear: return 3;
        default: return 2;
        }
    default: return value;
    }
}

// Division drops incomplete primitives: 5 vertices make 1 listed triangle but 3 in a strip. A
// triangle strip or fan of 2 gives 0, while 1 gives 0xFFFFFFFF, which IsDrawableCount refuses.
uint32_t PrimitiveCount(uint32_t primitiveType, uint32_t n)
{
    switch (primitiveType) {
    case 1: return n;     // point list
    case 2: return n / 2; // line list
    case 3: return n - 1; // line strip
    case 4: return n / 3; // triangle list
    case 5:               // triangle strip
    case 6: return n - 2; // triangle fan
    default: return 0;
    }
}

// Example: 0x112 is XYZ, a normal and one set of two floats, so 12 + 12 + 8 = 32 bytes. The draws
// pass the result as the stride, so it must match the game's vertex layout.
uint32_t FvfVertexSize(uint32_t fvf)
{
    uint32_t size = 0;
    // The masked value is compared whole because position codes share bits: 0x0006 is one blend
    // weight, not 0x0002 and 0x0004 together.
    switch (fvf & 0x400E) {        // position mask
    case 0x0002: size = 12; break; // XYZ
    case 0x0004: size = 16; break; // XYZRHW
    case 0x0006: size = 16; break; // XYZB1
    case 0x0008: size = 20; break; // XYZB2
    case 0x000A: size = 24; break; // XYZB3
    case 0x000C: size = 28; break; // XYZB4
    case 0x000E: size = 32; break; // XYZB5
    case 0x4002: size = 16; break; // XYZW
    default: break;
    }
    if (fvf & 0x10)
        size += 12; // normal
    if (fvf & 0x20)
        size += 4; // point size
    if (fvf & 0x40)
        size += 4; // diffuse
    if (fvf & 0x80)
        size += 4; // specular
    const uint32_t sets = (fvf >> 8) & 0xF;
    // The count field can hold 15, but the size codes take two bits each from bit 16, so only 8
    // fit; a ninth would shift by 32, which is undefined.
    for (uint32_t i = 0; i < sets && i < 8; ++i) {
        static const uint32_t kCoordBytes[4] = {8, 12, 16, 4}; // 2, 3, 4 and 1 floats
        size += kCoordBytes[(fvf >> (16 + 2 * i)) & 3];
    }
    return size;
}

// 0x10 is the do-not-light bit in `drawFlags` but the normal bit in `fvf`; swapping the two
// arguments would still compile.
bool IndexedDrawLighting(uint32_t fvf, uint32_t drawFlags, bool materialSet)
{
    return (drawFlags & legacy::kDrawDoNotLight) == 0 && (fvf & 0x10) != 0 && materialSet;
}

// Touches 4 * width bytes per row and leaves any pitch padding alone. With key 0x0000FF00, texel
// 0xFF00FF00 is stored as 0x0000FF00, and 0x00123456 as 0xFF123456.
void LoadTexels(const uint8_t* source, uint32_t sourcePitch, uint8_t* target, uint32_t targetPitch, uint32_t width,
                uint32_t height, bool keyed, uint32_t colorKey)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = source + static_cast<size_t>(y) * sourcePitch;
        uint8_t* to = target + static_cast<size_t>(y) * targetPitch;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t texel;
            std::memcpy(&texel, from + 4 * x, 4);
            texel = LoadTexel(texel, keyed, colorKey);
            std::memcpy(to + 4 * x, &texel, 4);
        }
    }
}

// The same depths and masks as the stencil-free depth entries of kPixelFormats; EnumZBufferFormats
// reports them in this order.
const DepthFormat kDepthFormats[kDepthFormatCount] = {
    {16, 0x0000FFFFu},
    {24, 0xFFFFFF00u},
    {32, 0xFFFFFF00u},
    {32, 0xFFFFFFFFu},
};

// The flag test drops the palette entry and the six depth entries; with A8R3G3B2 gone too, 12 of
// the 20 table entries remain.
bool IsOfferedTextureFormat(size_t index, uint32_t pixelFormatFlags)
{
    constexpr uint32_t kPaletteIndexed8 = 0x20;
    constexpr uint32_t kZBuffer = 0x400;
    constexpr size_t kA8R3G3B2Entry = 7;
    return index != kA8R3G3B2Entry && (pixelFormatFlags & (kPaletteIndexed8 | kZBuffer)) == 0;
}

} // namespace d3d6
