/*
 * Checks the plain functions that turn Direct3D 6 states, vertex formats, draw sizes and texels
 * into their Direct3D 9 form. No device is created: the tests run tables of numbers through one or
 * two functions and compare the returned value or the contents of a buffer. They share no state,
 * so their order does not matter. Functions with a variable number of results fill a caller's
 * array and report a count, and the tests read just that many entries. The tables use raw state
 * numbers, which pins the numeric values themselves.
 */
#include "d3d/StateTranslation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace d3d6;

namespace {

// PassOn is the default route. Numbers that are no known state, such as 0 and 0xFFFFFFFF, take it
// too and are not rejected here.
TEST(RenderStateRouting, EachLegacyStateTakesItsRoute)
{
    struct Case {
        uint32_t state;
        RenderStateRoute route;
    };
    const Case cases[] = {
        {2, RenderStateRoute::Ignored},         {4, RenderStateRoute::Ignored},
        {10, RenderStateRoute::Ignored},        {30, RenderStateRoute::Ignored},
        {33, RenderStateRoute::Ignored},        {40, RenderStateRoute::Ignored},
        {47, RenderStateRoute::Ignored},        {21, RenderStateRoute::TextureMapBlend},
        {41, RenderStateRoute::ColorKeyEnable}, {7, RenderStateRoute::PassOn},  // z enable
        {22, RenderStateRoute::PassOn},         {27, RenderStateRoute::PassOn}, // cull, alpha blend
        {28, RenderStateRoute::PassOn},         {1, RenderStateRoute::PassOn},  // fog enable, texture handle
        {0, RenderStateRoute::PassOn},          {0xFFFFFFFF, RenderStateRoute::PassOn},
    };
    // RenderStateRoute does not convert to a number by itself; the casts make a failure print
    // plain values.
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(c.route), static_cast<int>(RouteRenderState(c.state))) << "state " << c.state;
}

// Runs one blend mode and returns its writes as pairs, keeping their order, so a test can compare
// the whole sequence at once.
std::vector<std::pair<uint32_t, uint32_t>> Blend(uint32_t mode, bool alpha)
{
    // Two spare entries keep a small overrun inside the array, where the check on the count can
    // report it.
    StateWrite out[kMaxBlendWrites + 2];
    // An entry that is counted but not written shows up as 0xCDCDCDCD instead of a plausible small
    // number.
    std::memset(out, 0xCD, sizeof(out));
    const size_t n = TextureMapBlendWrites(mode, alpha, out);
    EXPECT_LE(n, kMaxBlendWrites);
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (size_t i = 0; i < n; ++i)
        writes.emplace_back(out[i].state, out[i].value);
    return writes;
}

TEST(TextureMapBlend, ModesBecomeStageZeroStatesInOrder)
{
    typedef std::vector<std::pair<uint32_t, uint32_t>> W;
    // (state, value) with the Direct3D 9 numbers: COLOROP 1, COLORARG1 2,
    // COLORARG2 3, ALPHAOP 4, ALPHAARG1 5, ALPHAARG2 6; TEXTURE 2, CURRENT 1;
    // SELECTARG1 2, SELECTARG2 3, MODULATE 4, ADD 7.
    EXPECT_EQ((W{{4, 2}, {5, 2}, {6, 1}, {2, 2}, {3, 1}, {1, 4}}), Blend(2, true)) << "modulate, alpha texture";
    // Only the first write differs from the alpha case: ALPHAOP becomes SELECTARG2, which takes
    // the alpha of CURRENT, where SELECTARG1 took the texture's. The extra parentheses keep the
    // macro from splitting the list at its commas.
    EXPECT_EQ((W{{4, 3}, {5, 2}, {6, 1}, {2, 2}, {3, 1}, {1, 4}}), Blend(2, false)) << "modulate, no alpha";
    // Both operations are MODULATE and come after the four arguments. The comparison is by
    // position, so reordering the writes fails even if the final states are equal.
    EXPECT_EQ((W{{2, 2}, {5, 2}, {3, 1}, {6, 1}, {1, 4}, {4, 4}}), Blend(4, false)) << "modulatealpha";
    EXPECT_EQ(Blend(4, false), Blend(4, true)) << "modulatealpha ignores the texture's alpha";
    // Five writes, not six: the alpha operation selects argument 2, so ALPHAARG1 (5) is not
    // written.
    EXPECT_EQ((W{{1, 7}, {2, 2}, {3, 1}, {4, 3}, {6, 1}}), Blend(8, true)) << "add";
    // The neighbours of 2, 4 and 8 and a far larger number give no writes at all, which leaves the
    // stage as it was.
    for (uint32_t other : {0u, 1u, 3u, 5u, 6u, 7u, 9u, 100u})
        EXPECT_TRUE(Blend(other, true).empty()) << "blend " << other;
}

TEST(LightStates, TranslationTable)
{
    struct Case {
        uint32_t state;
        LightStateRoute route;
        std::vector<uint32_t> renderStates;
    };
    // States 0 and 9 sit just outside the range 1 to 8 and are unsupported, as is 3 within it.
    // State 4 fans out to two render states, 35 and then 140.
    const Case cases[] = {
        {1, LightStateRoute::Material, {}},       {2, LightStateRoute::AmbientWhite, {139}},
        {3, LightStateRoute::Unsupported, {}},    {4, LightStateRoute::RenderStates, {35, 140}},
        {5, LightStateRoute::RenderStates, {36}}, {6, LightStateRoute::RenderStates, {37}},
        {7, LightStateRoute::RenderStates, {38}}, {8, LightStateRoute::RenderStates, {141}},
        {0, LightStateRoute::Unsupported, {}},    {9, LightStateRoute::Unsupported, {}},
    };
    for (const Case& c : cases) {
        const LightStateTranslation t = TranslateLightState(c.state);
        EXPECT_EQ(static_cast<int>(c.route), static_cast<int>(t.route)) << "light state " << c.state;
        if (c.route == LightStateRoute::RenderStates) {
            // The translation holds a fixed array plus a count; entries past the count carry no
            // meaning and are left out of the comparison.
            std::vector<uint32_t> got(t.renderStates, t.renderStates + t.renderStateCount);
            EXPECT_EQ(c.renderStates, got) << "light state " << c.state;
        }
    }
}

TEST(Transforms, TypesTranslate)
{
    // World matrices move to 256 and up: 1 becomes 256, and 4, 5, 6 become 257, 258, 259. The
    // other types here keep their number, including unknown ones such as 0, 7 and 300.
    const uint32_t cases[][2] = {{1, 256}, {2, 2},   {3, 3}, {4, 257}, {5, 258},  {6, 259},
                                 {16, 16}, {23, 23}, {0, 0}, {7, 7},   {300, 300}};
    for (const auto& c : cases)
        EXPECT_EQ(c[1], TranslateTransformType(c[0])) << "transform " << c[0];
}

TEST(TextureStageStates, SamplerMapping)
{
    struct Case {
        uint32_t legacy;
        std::vector<uint32_t> samplers;
    };
    // State 12 sets both address directions and so gives two sampler states, 1 and 2; 13 and 14
    // give one of them each. An empty list means the state has no sampler counterpart.
    const Case cases[] = {
        {12, {1, 2}}, {13, {1}},  {14, {2}}, {15, {4}}, {16, {5}}, {17, {6}}, {18, {7}}, {19, {8}},
        {20, {9}},    {21, {10}}, {1, {}},   {11, {}},  {22, {}},  {4, {}},   {0, {}},
    };
    for (const Case& c : cases) {
        // The filler exposes a count larger than the number of entries really written. Two entries
        // are enough, since state 12 has the longest list.
        uint32_t out[2] = {0xDEAD, 0xDEAD};
        const size_t n = SamplerStatesFor(c.legacy, out);
        EXPECT_EQ(c.samplers, std::vector<uint32_t>(out, out + n)) << "stage state " << c.legacy;
    }
}

// The filter states have rules of their own. For 16, value 4 becomes 7, 5 becomes 3, and unknown
// values become 0; for 17 unknown values become 1. State 18 is shifted down by one, so 1, 2, 3
// become 0, 1, 2. Other states pass their value through unchanged.
TEST(TextureStageStates, FilterValuesBothWays)
{
    struct Case {
        uint32_t legacyState;
        uint32_t legacyValue;
        uint32_t samplerValue;
    };
    // Legacy -> sampler.
    const Case to[] = {
        {16, 1, 1},
        {16, 2, 2},
        {16, 3, 3},
        {16, 4, 7},
        {16, 5, 3},
        {16, 0, 0},
        {16, 6, 0},
        {17, 1, 1},
        {17, 2, 2},
        {17, 3, 3},
        {17, 0, 1},
        {17, 9, 1},
        {18, 1, 0},
        {18, 2, 1},
        {18, 3, 2},
        {18, 0, 0},
        {18, 4, 0},
        {12, 3, 3},
        {19, 0x3F000000, 0x3F000000},
        {21, 16, 16},
    };
    for (const Case& c : to)
        EXPECT_EQ(c.samplerValue, ToSamplerValue(c.legacyState, c.legacyValue))
            << "state " << c.legacyState << " value " << c.legacyValue;
    // Sampler -> legacy.
    const Case back[] = {
        {16, 2, 2}, {16, 5, 3}, {16, 4, 7}, {16, 1, 1}, {16, 1, 0}, {16, 1, 6}, {17, 2, 2}, {17, 3, 3}, {17, 1, 1},
        {17, 1, 7}, {18, 1, 0}, {18, 2, 1}, {18, 3, 2}, {18, 2, 3}, {18, 2, 7}, {13, 4, 4}, {20, 3, 3},
    };
    // Here the last column is the input and the middle one the expected answer. The way back is
    // not an exact inverse: for state 16 both 3 and 5 become sampler value 3, which returns as 5.
    // Unmatched sampler values fall back to 1 for 16 and 17, and to 2 for 18.
    for (const Case& c : back)
        EXPECT_EQ(c.legacyValue, FromSamplerValue(c.legacyState, c.samplerValue))
            << "state " << c.legacyState << " sampler value " << c.samplerValue;
}

TEST(Drawing, PrimitiveCounts)
{
    struct Case {
        uint32_t type, elements;
        int32_t primitives;
    };
    // Lists divide and drop the remainder: 7 elements of type 4 give 2. Strips and fans subtract
    // without a lower bound, so type 3 with 0 elements wraps to 0xFFFFFFFF, which is -1 when read
    // as signed. Unknown types give 0.
    const Case cases[] = {
        {1, 5, 5},  {2, 5, 2}, {2, 1, 0},  {3, 5, 4}, {3, 0, -1},
        {4, 7, 2},  {4, 2, 0}, {5, 1, -1}, {5, 2, 0}, {5, 6, 4},
        {6, 0, -2}, {6, 5, 3}, {0, 9, 0},  {7, 9, 0}, {4, 0xFFFFFFFF, 0x55555555},
    };
    for (const Case& c : cases) {
        const uint32_t n = PrimitiveCount(c.type, c.elements);
        EXPECT_EQ(c.primitives, static_cast<int32_t>(n)) << "type " << c.type << " n " << c.elements;
        // A count is drawable when it is not negative as a signed number. Zero passes, so this
        // check catches the wrapped counts and not the empty draws.
        EXPECT_EQ(c.primitives >= 0, IsDrawableCount(n)) << "type " << c.type << " n " << c.elements;
    }
}

TEST(Drawing, FvfVertexSizes)
{
    struct Case {
        uint32_t fvf, bytes;
        const char* what;
    };
    // Sizes add up by component: 0x112 is 12 for the position, 12 for the normal and 8 for one
    // coordinate pair, 32 in all. From bit 16 on, two bits per texture set give its width: 0 means
    // two floats, 1 three, 2 four, 3 one. Thus 0x212 with 3 at bit 18 is 12 + 12 + 8 + 4 = 36.
    const Case cases[] = {
        {0x002, 12, "xyz"},
        {0x004, 16, "xyzrhw"},
        {0x112, 32, "xyz normal tex1 (unlit vertex)"},
        {0x1C4, 32, "xyzrhw diffuse specular tex1 (transformed lit vertex)"},
        {0x1C2, 28, "xyz diffuse specular tex1 (lit vertex)"},
        {0x152, 36, "xyz normal diffuse tex1"},
        {0x042, 16, "xyz diffuse"},
        {0x212, 40, "xyz normal tex2"},
        {0x112 | (1u << 16), 36, "tex1 with three coordinates"},
        {0x112 | (2u << 16), 40, "tex1 with four coordinates"},
        {0x112 | (3u << 16), 28, "tex1 with one coordinate"},
        {0x212 | (3u << 18), 36, "second set with one coordinate"},
        {0x006, 16, "xyzb1"},
        {0x00E, 32, "xyzb5"},
        {0x4002, 16, "xyzw"},
        {0x022, 16, "xyz psize"},
        {0x000, 0, "nothing"},
        {0x800, 64, "eight sets of two"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, FvfVertexSize(c.fvf)) << c.what;
}

TEST(Drawing, IndexedDrawLightingNeedsNormalMaterialAndNoFlag)
{
    struct Case {
        uint32_t fvf, flags;
        bool material, lit;
    };
    // The normal is bit 0x10 of the vertex format, and the blocking flag is also 0x10 but in the
    // other argument. 0x112 contains the bit; 0x1C2 and 0x1C4 do not and stay unlit even with a
    // material. Flag 0x08 has no influence.
    const Case cases[] = {
        {0x112, 0, true, true},  {0x112, 0, false, false}, {0x112, 0x10, true, false},
        {0x1C2, 0, true, false}, {0x1C4, 0, true, false},  {0x112, 0x08, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lit, IndexedDrawLighting(c.fvf, c.flags, c.material))
            << "fvf " << c.fvf << " flags " << c.flags << " material " << c.material;
}

TEST(TextureLoad, TexelsKeyedAndOpaque)
{
    struct Case {
        uint32_t source;
        bool keyed;
        uint32_t key, result;
    };
    const Case cases[] = {
        {0x00FF00FF, true, 0x00FF00FF, 0x00FF00FF},  // key colour: alpha 0
        {0x80FF00FF, true, 0x00FF00FF, 0x00FF00FF},  // whatever its own alpha
        {0x12FF00FF, true, 0xAAFF00FF, 0x00FF00FF},  // the key's top byte is not compared
        {0x00FF00FE, true, 0x00FF00FF, 0xFFFF00FE},  // one off: opaque
        {0x00FF00FF, false, 0x00FF00FF, 0xFFFF00FF}, // no key: opaque
        {0x7F123456, false, 0, 0xFF123456},
    };
    // The source's own alpha never survives: the result has alpha 0 on a key match and 0xFF
    // otherwise.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, LoadTexel(c.source, c.keyed, c.key)) << std::hex << c.source;
}

TEST(TextureLoad, RowsFollowTheirOwnPitches)
{
    // 3x2 texels, source pitch 16 bytes (one padding texel), target pitch
    // 20 (two padding texels): padding must stay untouched.
    const uint32_t key = 0x000000FF;
    // Two rows of four, the fourth being padding. A copied padding texel would appear in the
    // target as 0xFFEEEEEE. 0x440000FF matches the key in its low 24 bits, so it becomes
    // 0x000000FF.
    uint32_t source[8] = {0x000000FF, 0x11111111, 0x22222222, 0xEEEEEEEE,
                          0x33333333, 0x440000FF, 0x55555555, 0xEEEEEEEE};
    uint32_t target[10];
    for (uint32_t& t : target)
        t = 0xCCCCCCCC;
    // Pitches are in bytes, width and height in texels. The second row therefore starts at
    // source[4] (16 / 4) and target[5] (20 / 4).
    LoadTexels(reinterpret_cast<const uint8_t*>(source), 16, reinterpret_cast<uint8_t*>(target), 20, 3, 2, true, key);
    const uint32_t expected[10] = {0x000000FF, 0xFF111111, 0xFF222222, 0xCCCCCCCC, 0xCCCCCCCC,
                                   0xFF333333, 0x000000FF, 0xFF555555, 0xCCCCCCCC, 0xCCCCCCCC};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(expected[i], target[i]) << "texel " << i;
}

TEST(Formats, OfferedTextureFormatsAndDepthList)
{
    EXPECT_FALSE(IsOfferedTextureFormat(7, 0x40)) << "entry 7 is never offered";
    // Flag 0x20 rules a format out even when 0x40 is set as well.
    EXPECT_FALSE(IsOfferedTextureFormat(0, 0x20 | 0x40)) << "palette-indexed 8";
    EXPECT_FALSE(IsOfferedTextureFormat(3, 0x400)) << "z-buffer";
    EXPECT_TRUE(IsOfferedTextureFormat(6, 0x40));
    // Entries 6 and 8 pass with 0x40, so the exclusion hits index 7 alone; the additional low bit
    // in 0x41 does no harm.
    EXPECT_TRUE(IsOfferedTextureFormat(8, 0x41));
    const DepthFormat expected[] = {{16, 0xFFFF}, {24, 0xFFFFFF00}, {32, 0xFFFFFF00}, {32, 0xFFFFFFFF}};
    // The bound comes from the tested code, so the expected list needs at least kDepthFormatCount
    // entries and has to grow along with it.
    for (size_t i = 0; i < kDepthFormatCount; ++i) {
        EXPECT_EQ(expected[i].bitDepth, kDepthFormats[i].bitDepth) << i;
        EXPECT_EQ(expected[i].bitMask, kDepthFormats[i].bitMask) << i;
    }
}

} // namespace
