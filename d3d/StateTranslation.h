// How the Direct3D 6 device's states, transforms and draws map onto
// Direct3D 9. Plain numbers only, so the tables build and are checked
// without the Windows headers; the device applies them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d3d6 {

// Legacy numbers the translation decides on (DirectX 6 SDK values).
namespace legacy {
constexpr uint32_t kRenderStateAntialias = 2;
constexpr uint32_t kRenderStateTexturePerspective = 4;
constexpr uint32_t kRenderStateLinePattern = 10;
constexpr uint32_t kRenderStateTextureMapBlend = 21;
constexpr uint32_t kRenderStateZVisible = 30;
constexpr uint32_t kRenderStateStippledAlpha = 33;
constexpr uint32_t kRenderStateEdgeAntialias = 40;
constexpr uint32_t kRenderStateColorKeyEnable = 41;
constexpr uint32_t kRenderStateZBias = 47;

constexpr uint32_t kBlendModulate = 2;
constexpr uint32_t kBlendModulateAlpha = 4;
constexpr uint32_t kBlendAdd = 8;

constexpr uint32_t kLightStateMaterial = 1;
constexpr uint32_t kLightStateAmbient = 2;
constexpr uint32_t kLightStateColorModel = 3;
constexpr uint32_t kLightStateFogMode = 4;
constexpr uint32_t kLightStateFogStart = 5;
constexpr uint32_t kLightStateFogEnd = 6;
constexpr uint32_t kLightStateFogDensity = 7;
constexpr uint32_t kLightStateColorVertex = 8;

constexpr uint32_t kStageAddress = 12;
constexpr uint32_t kStageAddressU = 13;
constexpr uint32_t kStageAddressV = 14;
constexpr uint32_t kStageBorderColor = 15;
constexpr uint32_t kStageMagFilter = 16;
constexpr uint32_t kStageMinFilter = 17;
constexpr uint32_t kStageMipFilter = 18;
constexpr uint32_t kStageMipMapLodBias = 19;
constexpr uint32_t kStageMaxMipLevel = 20;
constexpr uint32_t kStageMaxAnisotropy = 21;

constexpr uint32_t kDrawDoNotLight = 0x10;
} // namespace legacy

// Direct3D 9 numbers the translation produces.
namespace dx9 {
constexpr uint32_t kRsFogTableMode = 35;
constexpr uint32_t kRsFogStart = 36;
constexpr uint32_t kRsFogEnd = 37;
constexpr uint32_t kRsFogDensity = 38;
constexpr uint32_t kRsAmbient = 139;
constexpr uint32_t kRsFogVertexMode = 140;
constexpr uint32_t kRsColorVertex = 141;

constexpr uint32_t kTssColorOp = 1;
constexpr uint32_t kTssColorArg1 = 2;
constexpr uint32_t kTssColorArg2 = 3;
constexpr uint32_t kTssAlphaOp = 4;
constexpr uint32_t kTssAlphaArg1 = 5;
constexpr uint32_t kTssAlphaArg2 = 6;

constexpr uint32_t kTaCurrent = 1;
constexpr uint32_t kTaTexture = 2;

constexpr uint32_t kTopSelectArg1 = 2;
constexpr uint32_t kTopSelectArg2 = 3;
constexpr uint32_t kTopModulate = 4;
constexpr uint32_t kTopAdd = 7;

constexpr uint32_t kSampAddressU = 1;
constexpr uint32_t kSampAddressV = 2;
constexpr uint32_t kSampBorderColor = 4;
constexpr uint32_t kSampMagFilter = 5;
constexpr uint32_t kSampMinFilter = 6;
constexpr uint32_t kSampMipFilter = 7;
constexpr uint32_t kSampMipMapLodBias = 8;
constexpr uint32_t kSampMaxMipLevel = 9;
constexpr uint32_t kSampMaxAnisotropy = 10;

constexpr uint32_t kTexfNone = 0;
constexpr uint32_t kTexfPoint = 1;
constexpr uint32_t kTexfLinear = 2;
constexpr uint32_t kTexfAnisotropic = 3;
constexpr uint32_t kTexfGaussianQuad = 7;

constexpr uint32_t kTsWorld = 256;
} // namespace dx9

// --- Render states -------------------------------------------------------

enum class RenderStateRoute {
    TextureMapBlend, // synthesised from stage-0 texture-stage states
    ColorKeyEnable,  // kept by the device, applied around indexed draws
    Ignored,         // answered with success, no effect
    PassOn,          // same number to Direct3D 9
};

RenderStateRoute RouteRenderState(uint32_t state);

struct StateWrite {
    uint32_t state;
    uint32_t value;
};

// The stage-0 texture-stage writes that stand in for a texture-map blend
// mode, in the order they are made. `textureHasAlpha` only matters for
// modulate. Returns the number written to `out` (0 for blends with no
// stand-in); `out` holds at least kMaxBlendWrites entries.
constexpr size_t kMaxBlendWrites = 6;
size_t TextureMapBlendWrites(uint32_t blend, bool textureHasAlpha, StateWrite* out);

// --- Light states --------------------------------------------------------

enum class LightStateRoute {
    Material,     // handle 0 clears, else the material behind the handle
    AmbientWhite, // Direct3D 9 ambient forced to white
    RenderStates, // one or two Direct3D 9 render states take the value
    Unsupported,  // E_FAIL, nothing done
};

struct LightStateTranslation {
    LightStateRoute route;
    uint32_t renderStates[2]; // valid for RenderStates
    size_t renderStateCount;
};

LightStateTranslation TranslateLightState(uint32_t state);

constexpr uint32_t kAmbientWhite = 0xFFFFFFFFu;

// --- Transforms ----------------------------------------------------------

uint32_t TranslateTransformType(uint32_t legacyType);

// --- Texture-stage states ------------------------------------------------

// The sampler states (of sampler 0) a legacy stage state becomes; 0 when it
// stays a texture-stage state. `out` holds 2 entries.
size_t SamplerStatesFor(uint32_t legacyStageState, uint32_t* out);
// Legacy value -> Direct3D 9 sampler value, and back.
uint32_t ToSamplerValue(uint32_t legacyStageState, uint32_t value);
uint32_t FromSamplerValue(uint32_t legacyStageState, uint32_t value);

// --- Drawing -------------------------------------------------------------

// Primitive count from an element count, in unsigned 32-bit arithmetic (a
// strip of one vertex wraps round; callers read the result as signed).
uint32_t PrimitiveCount(uint32_t primitiveType, uint32_t elementCount);
// Whether a count of that many primitives may be drawn: not negative when
// read as signed.
inline bool IsDrawableCount(uint32_t primitiveCount)
{
    return static_cast<int32_t>(primitiveCount) >= 0;
}

// Bytes per vertex of a flexible vertex format code.
uint32_t FvfVertexSize(uint32_t fvf);

// Lighting of an indexed draw: on only for a normal-bearing format, a
// selected material and no do-not-light flag.
bool IndexedDrawLighting(uint32_t fvf, uint32_t drawFlags, bool materialSet);

// --- Textures ------------------------------------------------------------

// One texel of a texture load: opaque, or transparent black-alpha when its
// colour matches the source colour key.
inline uint32_t LoadTexel(uint32_t source, bool keyed, uint32_t colorKey)
{
    const uint32_t colour = source & 0x00FFFFFFu;
    if (keyed && colour == (colorKey & 0x00FFFFFFu))
        return colour;
    return colour | 0xFF000000u;
}

// Copies rows of 32-bit texels, applying LoadTexel. Pitches in bytes.
void LoadTexels(const uint8_t* source, uint32_t sourcePitch, uint8_t* target, uint32_t targetPitch, uint32_t width,
                uint32_t height, bool keyed, uint32_t colorKey);

// Depth formats offered by the Direct3D object, in order.
struct DepthFormat {
    uint32_t bitDepth;
    uint32_t bitMask;
};
constexpr size_t kDepthFormatCount = 4;
extern const DepthFormat kDepthFormats[kDepthFormatCount];

// Whether entry `index` of the DirectDraw pixel-format table, with these
// pixel-format flags, is offered as a texture format.
bool IsOfferedTextureFormat(size_t index, uint32_t pixelFormatFlags);

} // namespace d3d6
