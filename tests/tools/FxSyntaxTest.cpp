// The effect-file syntax the packer reads, and the binary layout it writes,
// checked without a Direct3D runtime.
#include "tools/fxpack/FxBytecode.h"
#include "tools/fxpack/FxParser.h"
#include "tools/fxpack/FxWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

using namespace fxpack;

// Reads the bits of a stored word as a float: 0x3f000000 gives 0.5. The copy through memcpy keeps
// to the aliasing rules, which a cast of the pointer would break.
float AsFloat(Word w)
{
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// Parses text that has to be accepted, under the name "t.fx". The check is an EXPECT because
// GoogleTest's ASSERT macros return void and cannot stand in a function that returns a value.
// After a refusal the test therefore goes on with whatever the effect holds, so a caller that
// indexes into it needs an ASSERT on the sizes first.
Effect Parse(const std::string& text)
{
    Effect e;
    std::string error;
    EXPECT_TRUE(ParseEffect(text, "t.fx", &e, &error)) << error;
    return e;
}

TEST(FxSyntax, ParameterKindsAndValues)
{
    // Nine declarations go in. The static constant, the struct and the function drop out, which
    // leaves six parameters in the order they were written.
    Effect e = Parse("uniform float a = 0.5f;\n"
                     "static const float hidden = 2;\n"
                     "float4x3 m : WORLD = {1,2,3, 4,5,6, 7,8,9, 10,11,12};\n"
                     "int2 n[2] = { {1, 2}, {3, -4} };\n"
                     "bool on = true;\n"
                     "texture2D tex;\n"
                     "struct S { float x; };\n"
                     "float4 f(float2 uv : TEXCOORD0) : COLOR0 { return float4(uv, 0, 1); }\n"
                     "sampler2D s = sampler_state { Texture = <tex>; MinFilter = LINEAR; AddressU = CLAMP; };\n");
    ASSERT_EQ(e.parameters.size(), 6u) << "static globals and functions are no parameters";
    // For a plain parameter elements is 0, not 1. The words are rows times columns, times the
    // elements of an array: m has 4 * 3 = 12, n has 1 * 2 * 2 = 4. Textures and samplers have no
    // numbers, so their sizes and words are all 0.
    struct Want {
        const char* name;
        ParamType type;
        ParamClass cls;
        uint32_t rows, columns, elements, words;
    } want[] = {
        {"a", ParamType::Float, ParamClass::Scalar, 1, 1, 0, 1},
        {"m", ParamType::Float, ParamClass::MatrixRows, 4, 3, 0, 12},
        {"n", ParamType::Int, ParamClass::Vector, 1, 2, 2, 4},
        {"on", ParamType::Bool, ParamClass::Scalar, 1, 1, 0, 1},
        {"tex", ParamType::Texture2D, ParamClass::Object, 0, 0, 0, 0},
        {"s", ParamType::Sampler2D, ParamClass::Object, 0, 0, 0, 0},
    };
    for (size_t i = 0; i < 6; ++i) {
        const Parameter& p = e.parameters[i];
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(p.name, want[i].name);
        EXPECT_EQ(p.type, want[i].type);
        EXPECT_EQ(p.cls, want[i].cls);
        EXPECT_EQ(p.rows, want[i].rows);
        EXPECT_EQ(p.columns, want[i].columns);
        EXPECT_EQ(p.elements, want[i].elements);
        EXPECT_EQ(p.words.size(), want[i].words);
    }
    EXPECT_FLOAT_EQ(AsFloat(e.parameters[0].words[0]), 0.5f);
    EXPECT_EQ(e.parameters[1].semantic, "WORLD");
    EXPECT_FLOAT_EQ(AsFloat(e.parameters[1].words[5]), 6.0f) << "row-major order as written";
    // Element 1, component 1 of int2 n[2] is word 1 * 2 + 1 = 3. Negative numbers are kept as
    // their two's complement bits, hence the cast back to a signed type.
    EXPECT_EQ(static_cast<int32_t>(e.parameters[2].words[3]), -4);
    EXPECT_EQ(e.parameters[3].words[0], 1u);
    // Literals at the edges of 32 bits: 0xFFFFFFFE fits only as unsigned, 2147483648 fits a signed
    // integer only once the minus is applied, and the E in 0xE0 is a hex digit and not the start
    // of an exponent.
    Effect big = Parse("int a = 0xFFFFFFFE; int b = -2147483648; int c = 0xE0;\n");
    ASSERT_EQ(big.parameters.size(), 3u);
    EXPECT_EQ(big.parameters[0].words[0], 0xFFFFFFFEu);
    EXPECT_EQ(big.parameters[1].words[0], 0x80000000u);
    EXPECT_EQ(big.parameters[2].words[0], 0xE0u);
    // Sampler states keep the order in which they were written. The row tells which state it is
    // and does not follow from the position: the second entry has 0xaa, the third 0xa5.
    const auto& ss = e.parameters[5].samplerStates;
    ASSERT_EQ(ss.size(), 3u);
    EXPECT_EQ(ss[0].row, 0xa4u);
    EXPECT_EQ(ss[0].value.kind, StateValue::Kind::ParameterRef);
    EXPECT_EQ(ss[0].value.name, "tex");
    EXPECT_EQ(ss[1].row, 0xaau);
    // LINEAR becomes Direct3D's number for it, D3DTEXF_LINEAR = 2.
    EXPECT_EQ(ss[1].value.word, 2u);
    EXPECT_EQ(ss[2].row, 0xa5u);
    // CLAMP becomes D3DTADDRESS_CLAMP = 3.
    EXPECT_EQ(ss[2].value.word, 3u);
}

TEST(FxSyntax, PassStates)
{
    // The same word can mean different numbers in different states: ZERO is 1 as a blend factor
    // (D3DBLEND_ZERO) and 2 as a stencil operation (D3DSTENCILOP_ZERO). Flags joined by | are
    // combined, so RED | ALPHA is 1 | 8 = 9, and DepthBias keeps the bits of the float 0.5.
    Effect e = Parse("bool b; float bias;\n"
                     "technique Main < int k = 3; > {\n"
                     "  pass First { CullMode = CW; ZEnable = FALSE; SrcBlend = ZERO; StencilFail = ZERO;\n"
                     "               ColorWriteEnable = RED | ALPHA; DepthBias = 0.5; AlphaBlendEnable = <b>;\n"
                     "               VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 P(); }\n"
                     "  pass { alphablendenable = true; StencilRef = 0x10; }\n"
                     "}\n");
    ASSERT_EQ(e.techniques.size(), 1u);
    const Technique& t = e.techniques[0];
    EXPECT_EQ(t.name, "Main");
    ASSERT_EQ(t.annotations.size(), 1u);
    ASSERT_EQ(t.passes.size(), 2u);
    // A pass without a name is kept, with an empty name.
    EXPECT_EQ(t.passes[1].name, "");
    // The word is compared for constants only. The 0 beside a parameter reference or a shader just
    // fills the column.
    struct Want {
        uint32_t row;
        StateValue::Kind kind;
        uint32_t word;
    } want[] = {
        {0x08, StateValue::Kind::Constant, 2},     {0x00, StateValue::Kind::Constant, 0},
        {0x06, StateValue::Kind::Constant, 1},     {0x17, StateValue::Kind::Constant, 2},
        {0x49, StateValue::Kind::Constant, 9},     {0x62, StateValue::Kind::Constant, 0x3f000000},
        {0x0d, StateValue::Kind::ParameterRef, 0}, {0x92, StateValue::Kind::Shader, 0},
        {0x93, StateValue::Kind::Shader, 0},
    };
    const auto& states = t.passes[0].states;
    ASSERT_EQ(states.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(states[i].name);
        EXPECT_EQ(states[i].row, want[i].row);
        EXPECT_EQ(states[i].value.kind, want[i].kind);
        if (want[i].kind == StateValue::Kind::Constant)
            EXPECT_EQ(states[i].value.word, want[i].word);
    }
    // "compile vs_3_0 V()" is split into the profile and the entry point, the two parts from which
    // ShaderKey later builds the key of the compiled code.
    EXPECT_EQ(states[7].value.profile, "vs_3_0");
    EXPECT_EQ(states[7].value.name, "V");
    EXPECT_EQ(states[8].value.type, ParamType::PixelShader);
    // State names are matched without regard to case: alphablendenable is taken like
    // AlphaBlendEnable.
    EXPECT_EQ(t.passes[1].states[0].value.word, 1u);
    EXPECT_EQ(t.passes[1].states[1].value.word, 16u);
}

TEST(FxSyntax, RefusalsNameFileAndLine)
{
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"float a;\nfloat b = 1.0 / 3.0;\n", "t.fx(2): values computed from expressions"},
        {"technique T {\n pass {\n  PixelShader = compile ps_2_0 P(1.0);\n } }\n", "t.fx(3): uniform arguments"},
        {"technique T { pass { CullMode = SIDEWAYS; } }\n", "t.fx(1): 'SIDEWAYS' is not a value of state 'CullMode'"},
        {"technique T { pass {\nZEnable = 1 + 1; } }\n", "t.fx(2): values computed from expressions"},
        {"technique T { pass { TexCoordIndex = 0; } }\n", "state 'TexCoordIndex' is not packed"},
        {"technique T { pass { AlphaBlendEnable = <nothing>; } }\n", "refers to 'nothing'"},
        {"texture t;\nsampler s = sampler_state { Texture = <t>; };\nsampler u = sampler_state { Texture = <s>; };\n",
         "t.fx(3): state 'Texture' refers to 's'"},
        {"float a, b;\n", "one parameter per statement"},
        {"float4 v = {1, 2};\n", "has 2 numbers, 4 expected"},
        {"MyStruct thing;\n", "type 'MyStruct' of parameter 'thing' is not packed"},
        {"technique11 T { }\n", "only Direct3D 9 techniques"},
        {"technique T { pass { ZEnable = TRUE; }\n", "unterminated"},
        {"int n[2] = 3e334;\n", "t.fx(1): '3e334' does not fit a 32-bit integer"},
        {"int m =\n-1e10;\n", "t.fx(2): '1e10' does not fit a 32-bit integer"},
        {"technique T { pass { StencilRef = 5e9; } }\n", "'5e9' does not fit a 32-bit integer"},
        {"float4x4 big[99999999999];\n", "t.fx(1): array 'big' has more than 65536 elements"},
        {"float4 big[65537];\n", "has more than 65536 elements"},
        {"float4x4 a[65536];\nfloat4x4 b[65536];\n", "t.fx(2): the parameters' values exceed 1048576 numbers"},
        // The fuzzer's find: a long literal in an integer's place (seed huge_literal.fx).
        {"struct S { int x; };\nint k = 44444444444444444444444.e;\n", "t.fx(2): '44444444444444444444444."},
    };
    for (const Case& c : cases) {
        Effect e;
        std::string error;
        EXPECT_FALSE(ParseEffect(c.text, "t.fx", &e, &error)) << c.text;
        EXPECT_NE(error.find(c.want), std::string::npos) << "message: " << error;
    }
}

// Positions inside included text map back to the included file, and the
// including file resumes on the line after its #include.
TEST(FxSyntax, IncludeMarkersKeepPositions)
{
    std::string text = std::string("float a;\n") + kEnterMarker + " \"inc.fxh\"\nfloat b;\n\nfloat c = 1 * 2;\n\n" +
        kLeaveMarker + "\n\nfloat d = 2 * 3;\n";
    Effect e;
    std::string error;
    EXPECT_FALSE(ParseEffect(text, "main.fx", &e, &error));
    EXPECT_NE(error.find("inc.fxh(3):"), std::string::npos) << error;

    std::string after = std::string("float a;\n\n") + kEnterMarker + " \"inc.fxh\"\nfloat b;\n\n" + kLeaveMarker +
        "\n\nfloat d = 2 * 3;\n";
    EXPECT_FALSE(ParseEffect(after, "main.fx", &e, &error));
    EXPECT_NE(error.find("main.fx(3):"), std::string::npos) << error;
}

TEST(FxSyntax, TextureReferencesRewrittenForTheCompiler)
{
    EXPECT_EQ(RewriteForShaderCompiler("sampler s = sampler_state { texture = < tex >; MinFilter = LINEAR; };"),
              "sampler s = sampler_state { texture = (tex); MinFilter = LINEAR; };");
    // The rewriting is not tied to textures: a reference in angle brackets as the value of a pass
    // state is turned into parentheses too.
    EXPECT_EQ(RewriteForShaderCompiler("pass { ZEnable = <z>; }"), "pass { ZEnable = (z); }");
    // Angle brackets around annotations and a plain less-than have to come through untouched.
    EXPECT_EQ(RewriteForShaderCompiler("float x < int k = 3; > = 1; bool b = a<c;"),
              "float x < int k = 3; > = 1; bool b = a<c;");
}

// The binary: header, counts, one object id per texture and shader state,
// resources carrying the code and the referenced names.
TEST(FxLayout, HeaderCountsObjectsAndResources)
{
    // Pixel shader P is used by both techniques, so it needs one entry in the shader set but gets
    // a state object in each place.
    Effect e = Parse("float4 c = {1, 2, 3, 4}; texture tex;\n"
                     "sampler2D s = sampler_state { Texture = <tex>; };\n"
                     "technique A { pass { VertexShader = compile vs_2_0 V(); PixelShader = compile ps_2_0 P(); } }\n"
                     "technique B { pass { PixelShader = compile ps_2_0 P(); ZEnable = FALSE; } }\n");
    ShaderSet shaders;
    // Five bytes are no whole number of words. The writer has to pad them for the size check below
    // to hold.
    shaders[ShaderKey("vs_2_0", "V")] = {1, 2, 3, 4, 5};
    shaders[ShaderKey("ps_2_0", "P")] = {9, 9, 9, 9};
    std::vector<uint8_t> bin;
    std::string error;
    ASSERT_TRUE(WriteEffect(e, shaders, &bin, &error)) << error;
    ASSERT_EQ(bin.size() % 4, 0u);
    auto word = [&](size_t byteOffset) {
        uint32_t w;
        std::memcpy(&w, &bin[byteOffset], 4);
        return w;
    };
    EXPECT_EQ(word(0), kEffectTag);
    // The file starts with the tag and the length of the data block. Offsets stored in the file
    // count from byte 8, where that block begins, and the counts follow right behind it.
    size_t body = 8 + word(4);
    EXPECT_EQ(word(8), 0u) << "data starts with the empty name";
    EXPECT_EQ(word(body), 3u) << "parameters";
    EXPECT_EQ(word(body + 4), 2u) << "techniques";
    // Ids: tex 1, the sampler's texture state 2, three shader states 3..5.
    EXPECT_EQ(word(body + 12), 6u) << "object count";
    // The first parameter's value holds the four floats.
    uint32_t valueAt = word(body + 16 + 4);
    // Twelve bytes skip three floats, so this reads the last component of c, which is 4.
    float first;
    std::memcpy(&first, &bin[8 + valueAt + 12], 4);
    EXPECT_FLOAT_EQ(first, 4.0f);
    // The resource list ends the file: the last resource is the pixel shader
    // of technique B, pass 0, state 0.
    size_t last = bin.size() - 4 - 24;
    // A resource is six words, 24 bytes, followed by its data. With the four bytes of P at the
    // very end, the record starts 28 bytes before the end of the file.
    EXPECT_EQ(word(last), 1u) << "technique";
    EXPECT_EQ(word(last + 4), 0u) << "pass";
    EXPECT_EQ(word(last + 12), 0u) << "state";
    EXPECT_EQ(word(last + 16), 0u) << "inline bytecode";
    EXPECT_EQ(word(last + 20), 4u) << "size";
    EXPECT_EQ(bin[last + 24], 9u);

    // A shader that the effect uses but the set lacks has to make the writing fail, with the
    // profile and entry point in the message.
    shaders.erase(ShaderKey("vs_2_0", "V"));
    EXPECT_FALSE(WriteEffect(e, shaders, &bin, &error));
    EXPECT_NE(error.find("vs_2_0 V"), std::string::npos) << error;
}

} // namespace

namespace {

// Hand-made shader token streams: version, instructions, end.
TEST(FxBytecode, HighestDefinedConstant)
{
    // The register number sits in the low bits of the destination token: c230 gives 0xA00F00E6.
    auto def = [](uint32_t reg) {
        // def c#, x, y, z, w: length 5; destination type 2 (constant), full mask.
        return std::vector<uint32_t>{0x05000051u, 0xA00F0000u | reg, 0, 0, 0, 0};
    };
    // Puts the version token in front and the end token behind the given instructions, then hands
    // the words over as bytes, the form in which compiled shaders arrive.
    auto stream = [](std::initializer_list<std::vector<uint32_t>> parts) {
        std::vector<uint32_t> words{0xFFFF0300u}; // ps_3_0
        for (const auto& p : parts)
            words.insert(words.end(), p.begin(), p.end());
        words.push_back(0x0000FFFFu);
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return bytes;
    };
    const std::vector<uint32_t> comment{0x0002FFFEu, 0x51515151u, 0xA00F0FFFu}; // looks like a def, is not
    const std::vector<uint32_t> mov{0x02000001u, 0x800F0800u, 0xA0E40003u};     // mov oC0, c3
    // A want of -1 means that no constant is defined. The mov reads c3, but reading a register
    // does not define it.
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        int want;
    } cases[] = {
        {"none", stream({mov}), -1},
        {"one", stream({def(7), mov}), 7},
        {"highest of several", stream({def(3), def(230), def(12), mov}), 230},
        {"comments skipped", stream({comment, def(2)}), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fxpack::HighestDefinedConstant(c.code.data(), c.code.size()), c.want) << c.what;
    // The def of c9 is complete here, yet without the end token the stream does not count as a
    // shader and the answer is -1, not 9.
    std::vector<uint8_t> truncated = stream({def(9)});
    truncated.resize(truncated.size() - 4); // no end token
    EXPECT_EQ(fxpack::HighestDefinedConstant(truncated.data(), truncated.size()), -1);
    EXPECT_EQ(fxpack::ConstantRegisterCount("ps_3_0"), 224);
    EXPECT_EQ(fxpack::ConstantRegisterCount("ps_2_0"), 32);
    EXPECT_EQ(fxpack::ConstantRegisterCount("vs_3_0"), 256);
}

} // namespace
