/*
 * Parses preprocessed Direct3D 9 effect text by recursive descent into an Effect. ParseEffect
 * hands the token list to a Parser, whose loop reads one top-level construct at a time; its
 * methods share one cursor and one error string, and a false return travels up unchanged, so the
 * parse ends at the first problem. Functions, structs and static globals are stepped over, while
 * parameters and techniques are appended to the Effect once they are complete. References from
 * states to parameters are checked in a second pass over the finished model, since a parameter may
 * be declared after the state that names it.
 */
#include "tools/fxpack/FxParser.h"

#include "tools/fxpack/FxLexer.h"
#include "tools/fxpack/FxStates.h"

#include <cstdlib>
#include <cstring>
#include <regex>
#include <utility>
#include <vector>

namespace fxpack {
namespace {

constexpr unsigned long kMaxArrayElements = 65536;
// All parameters' values together: 4 MB, again far beyond what an effect can use.
constexpr size_t kMaxValueWords = size_t(1) << 20;

// The shape a type name stands for. Objects have 0 rows and columns, scalars are 1 by 1, and a
// vector is a single row: float3 gives rows 1, columns 3.
struct TypeInfo {
    ParamType type;
    ParamClass cls;
    uint32_t rows, columns;
};

// Object names must match whole and in exact case; numeric names are split into a base and a size
// suffix. For float4x3 the base float leaves "4x3", giving 4 rows and 3 columns. When no form
// fits, out is left untouched.
bool ParseTypeName(const std::string& name, TypeInfo* out)
{
    static const struct {
        const char* name;
        ParamType type;
    } kObjects[] = {
        {"texture", ParamType::Texture},         {"Texture", ParamType::Texture},
        {"texture1D", ParamType::Texture1D},     {"texture2D", ParamType::Texture2D},
        {"Texture2D", ParamType::Texture2D},     {"texture3D", ParamType::Texture3D},
        {"textureCUBE", ParamType::TextureCube}, {"sampler", ParamType::Sampler},
        {"sampler1D", ParamType::Sampler1D},     {"sampler2D", ParamType::Sampler2D},
        {"sampler3D", ParamType::Sampler3D},     {"samplerCUBE", ParamType::SamplerCube},
        {"string", ParamType::String},
    };
    for (const auto& o : kObjects) {
        if (name == o.name) {
            *out = TypeInfo{o.type, ParamClass::Object, 0, 0};
            return true;
        }
    }
    // half maps to Float as well, so its values are stored as full 32-bit floats.
    static const struct {
        const char* base;
        ParamType type;
    } kNumbers[] = {
        {"float", ParamType::Float}, {"half", ParamType::Float}, {"int", ParamType::Int}, {"bool", ParamType::Bool}};
    for (const auto& n : kNumbers) {
        size_t len = std::strlen(n.base);
        if (name.compare(0, len, n.base) != 0)
            continue;
        std::string rest = name.substr(len);
        if (rest.empty()) {
            *out = TypeInfo{n.type, ParamClass::Scalar, 1, 1};
            return true;
        }
        // float1 becomes a Vector with one column, not a Scalar. A suffix outside 1 to 4, as in
        // float5, matches no form here and ends in false.
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            *out = TypeInfo{n.type, ParamClass::Vector, 1, static_cast<uint32_t>(rest[0] - '0')};
            return true;
        }
        if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' &&
            rest[2] <= '4') {
            *out = TypeInfo{n.type, ParamClass::MatrixRows, static_cast<uint32_t>(rest[0] - '0'),
                            static_cast<uint32_t>(rest[2] - '0')};
            return true;
        }
    }
    return false;
}

// Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000. Word must be
// as wide as float, because sizeof w bytes are read from f.
Word FloatBits(float f)
{
    Word w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// One instance parses one text. Each parsing method starts at the first token of its construct and
// leaves the cursor behind the last one. Nothing backtracks, so a choice between forms has to be
// made by peeking before any token is consumed.
class Parser {
public:
    Parser(std::vector<Token> tokens, Effect* effect) : t_(std::move(tokens)), effect_(effect) {}

    // The loop ends only because TopLevel consumes at least one token whenever it succeeds; a new
    // branch there must keep to that. The error string is written on failure only.
    bool Run(std::string* error)
    {
        while (!AtEnd()) {
            if (!TopLevel()) {
                *error = error_;
                return false;
            }
        }
        return true;
    }

private:
    // Looking past the end yields the last token again, so callers need no bounds check. This
    // needs a token list that is not empty, and AtEnd works only if that last token has the kind
    // End.
    const Token& Peek(size_t ahead = 0) const
    {
        size_t i = at_ + ahead;
        return i < t_.size() ? t_[i] : t_.back();
    }
    bool AtEnd() const { return Peek().kind == Token::Kind::End; }
    // String tokens never match, so a quoted "technique" or ";" is not mistaken for a keyword or
    // punctuation.
    bool Is(const char* text, size_t ahead = 0) const
    {
        return Peek(ahead).kind != Token::Kind::String && Peek(ahead).text == text;
    }
    // Returns the current token and steps past it, except that the cursor stays on the last one.
    // An empty list would make size() - 1 wrap around.
    const Token& Next() { return at_ < t_.size() - 1 ? t_[at_++] : t_.back(); }

    // Returns false so that a caller can record the message and leave with a single return
    // statement.
    bool Fail(const SourcePos& pos, const std::string& message)
    {
        error_ = pos.file + "(" + std::to_string(pos.line) + "): " + message;
        return false;
    }
    bool Fail(const std::string& message) { return Fail(Peek().pos, message); }

    // The token is consumed only when it matches, so a failure reports the text and position of
    // the token that was found instead.
    bool Expect(const char* text)
    {
        if (!Is(text))
            return Fail(std::string("expected '") + text + "' but found '" + Peek().text + "'");
        Next();
        return true;
    }

    bool Identifier(std::string* out, const char* what)
    {
        if (Peek().kind != Token::Kind::Identifier)
            return Fail(std::string("expected ") + what + " but found '" + Peek().text + "'");
        *out = Next().text;
        return true;
    }

    // Skips a bracketed group starting at the opening token.
    bool SkipGroup(const char* open, const char* close)
    {
        SourcePos start = Peek().pos;
        // Only the given bracket pair is counted. In "{ a { b } c }" the depth runs 1, 2, 1, 0,
        // and the loop stops behind the last brace. The test comes after the body because depth is
        // still 0 before the opening token has been read.
        int depth = 0;
        do {
            if (AtEnd())
                return Fail(start, std::string("unterminated '") + open + "'");
            if (Is(open))
                ++depth;
            else if (Is(close))
                --depth;
            Next();
        } while (depth > 0);
        return true;
    }

    // Tries the constructs that begin with a fixed word first; everything else is taken as a
    // declaration. The words are compared in exact case.
    bool TopLevel()
    {
        if (Is(";")) {
            Next();
            return true;
        }
        if (Is("technique"))
            return ParseTechnique();
        if (Is("technique10") || Is("technique11"))
            return Fail("only Direct3D 9 techniques are packed");
        if (Is("struct")) {
            Next();
            // Steps over the struct's name, if there is one, to its body or to the semicolon of a
            // forward declaration.
            while (!AtEnd() && !Is("{") && !Is(";"))
                Next();
            if (Is("{") && !SkipGroup("{", "}"))
                return false;
            // Variables declared between the closing brace and the semicolon are skipped along
            // with the struct.
            while (!AtEnd() && !Is(";"))
                Next();
            Next();
            return true;
        }
        return ParseDeclaration();
    }

    // Handles functions, static globals and parameters, which look alike until after the name. The
    // type is therefore judged late: a function may return void or a struct type without being
    // refused, and an unknown type is an error only for a parameter that would have to be stored.
    bool ParseDeclaration()
    {
        SourcePos pos = Peek().pos;
        bool isStatic = false;
        static const char* kQualifiers[] = {"uniform",      "extern",   "shared", "const",           "row_major",
                                            "column_major", "volatile", "inline", "nointerpolation", "precise"};
        // Qualifiers may come in any order and number. Only static changes what happens next; the
        // others are dropped.
        while (Peek().kind == Token::Kind::Identifier) {
            bool qualifier = false;
            if (Is("static")) {
                isStatic = true;
                qualifier = true;
            }
            for (const char* q : kQualifiers)
                qualifier = qualifier || Is(q);
            if (!qualifier)
                break;
            Next();
        }
        std::string typeName;
        if (!Identifier(&typeName, "a type"))
            return false;
        std::string name;
        if (!Identifier(&name, "a name"))
            return false;
        if (Is("(")) {
            // A function: its signature and body belong to the shader compiler.
            if (!SkipGroup("(", ")"))
                return false;
            // Passes over whatever stands between the parameter list and the body, such as a
            // return semantic. A semicolon here means a prototype without a body.
            while (!AtEnd() && !Is("{") && !Is(";"))
                Next();
            if (Is(";")) {
                Next();
                return true;
            }
            return SkipGroup("{", "}");
        }
        TypeInfo type{};
        bool known = ParseTypeName(typeName, &type);
        if (isStatic) {
            // Static globals live in the shaders only.
            while (!AtEnd() && !Is(";")) {
                // A braced initializer is skipped as a group, so that only a semicolon outside
                // braces ends the declaration.
                if (Is("{")) {
                    if (!SkipGroup("{", "}"))
                        return false;
                } else {
                    Next();
                }
            }
            Next();
            return true;
        }
        if (!known)
            return Fail(pos, "type '" + typeName + "' of parameter '" + name + "' is not packed");
        Parameter p;
        p.pos = pos;
        p.name = name;
        p.type = type.type;
        p.cls = type.cls;
        p.rows = type.rows;
        p.columns = type.columns;
        if (Is("[")) {
            Next();
            if (Peek().kind != Token::Kind::Number)
                return Fail("array size of '" + name + "' must be a number");
            // Base 0 accepts hex as well, so 0x10 gives 16 elements. A number too large for
            // unsigned long comes back as ULONG_MAX and is caught by the upper limit below. The
            // limit is tested before the count is narrowed to 32 bits.
            const unsigned long elements = std::strtoul(Next().text.c_str(), nullptr, 0);
            if (elements == 0)
                return Fail("array '" + name + "' has no elements");
            // Far more than any shader's constant registers hold; the values
            // are kept in memory, so a bigger count is refused, not allocated.
            if (elements > kMaxArrayElements)
                return Fail("array '" + name + "' has more than " + std::to_string(kMaxArrayElements) + " elements");
            // Stays 0 for a parameter that is no array, which is different from an array of one
            // element. Only one dimension is read; a second '[' fails at the expected semicolon.
            p.elements = static_cast<uint32_t>(elements);
            if (!Expect("]"))
                return false;
        }
        if (Is(":")) {
            Next();
            if (Is("register"))
                return Fail("register bindings are not packed ('" + name + "')");
            if (!Identifier(&p.semantic, "a semantic"))
                return false;
        }
        if (Is("<") && !ParseAnnotations(&p.annotations))
            return false;
        if (p.IsSampler()) {
            if (p.elements)
                return Fail(pos, "sampler arrays are not packed ('" + name + "')");
            if (Is("=")) {
                Next();
                if (!ParseSamplerState(&p))
                    return false;
            }
        } else if (p.type == ParamType::String) {
            return Fail(pos, "string parameters are not packed ('" + name + "')");
        } else if (p.cls != ParamClass::Object) {
            // A parameter that is no array counts as one element. The running sum covers all
            // parameters and is tested before words grows to total, so many medium-sized arrays
            // are stopped as well as one huge one.
            size_t total = p.WordsPerElement() * (p.elements ? p.elements : 1);
            valueWords_ += total;
            if (valueWords_ > kMaxValueWords)
                return Fail(pos, "the parameters' values exceed " + std::to_string(kMaxValueWords) + " numbers");
            if (Is("=")) {
                Next();
                if (!ParseNumbers(p.type, &p.words))
                    return false;
                // The count must match exactly, except that a single number may stand for a whole
                // vector or matrix: float4 c = 1 becomes 1, 1, 1, 1. An array gets no such filling
                // and must list every number.
                if (p.words.size() != total && !(p.words.size() == 1 && p.elements == 0))
                    return Fail(pos,
                                "initial value of '" + name + "' has " + std::to_string(p.words.size()) + " numbers, " +
                                    std::to_string(total) + " expected");
                if (p.words.size() == 1 && total > 1)
                    p.words.assign(total, p.words[0]);
            }
            // Without an initial value words is still empty here and becomes total zeros, so the
            // parameter has its full count of values either way.
            p.words.resize(total, 0);
        } else if (Is("=")) {
            return Fail("textures take no initial value ('" + name + "')");
        }
        if (Is(","))
            return Fail("declare one parameter per statement ('" + name + "')");
        if (!Expect(";"))
            return false;
        effect_->parameters.push_back(std::move(p));
        return true;
    }

    // Reads one optionally signed literal, or true or false, and stores it as the 32-bit word that
    // the target type needs: float bits, 0 or 1, or an integer.
    bool ParseNumber(ParamType type, Word* out)
    {
        bool negative = false;
        if (Is("-") || Is("+")) {
            negative = Is("-");
            Next();
        }
        const Token t = Peek();
        double value = 0;
        if (t.kind == Token::Kind::Number) {
            // strtod stops at the first character it cannot use, so a trailing f inside the token
            // does not disturb the value.
            value = (t.text.size() > 1 && (t.text[1] == 'x' || t.text[1] == 'X'))
                ? static_cast<double>(std::strtoul(t.text.c_str(), nullptr, 16))
                : std::strtod(t.text.c_str(), nullptr);
        } else if (t.text == "true" || t.text == "TRUE") {
            value = 1;
        } else if (t.text == "false" || t.text == "FALSE") {
            value = 0;
        } else {
            return Fail("expected a number but found '" + t.text + "'");
        }
        Next();
        if (negative)
            value = -value;
        // An operator or a bracket right after the literal means an expression, which would have
        // to be evaluated; it is refused here instead of keeping just its first operand.
        if (Is("*") || Is("/") || Is("+") || Is("-") || Is("("))
            return Fail("values computed from expressions (preshaders) are not packed");
        // Integer literals without a point or exponent use strtoull, and a minus sign multiplies
        // by all ones, which is -1 modulo 2^64: -5 leaves the low word 0xFFFFFFFB. Hex is tested
        // first because e is also a hex digit, as in 0xFE. Other forms, such as 1e3 or true, go
        // through the double and must fit either a signed or an unsigned 32-bit integer. The step
        // through int64_t is needed because converting a negative double directly to an unsigned
        // type is undefined.
        if (type == ParamType::Float)
            *out = FloatBits(static_cast<float>(value));
        else if (type == ParamType::Bool)
            *out = value != 0 ? 1u : 0u;
        else if (t.kind == Token::Kind::Number &&
                 (t.text.compare(0, 2, "0x") == 0 || t.text.compare(0, 2, "0X") == 0 ||
                  t.text.find_first_of(".eE") == std::string::npos))
            *out = static_cast<Word>(std::strtoull(t.text.c_str(), nullptr, 0) * (negative ? ~0ull : 1ull));
        else if (value >= -2147483648.0 && value < 4294967296.0)
            *out = static_cast<Word>(static_cast<int64_t>(value));
        else
            return Fail(t.pos, "'" + t.text + "' does not fit a 32-bit integer");
        return true;
    }

    // A number, a brace list (nested braces flatten) or a constructor call.
    bool ParseNumbers(ParamType type, std::vector<Word>* out)
    {
        TypeInfo ctor{};
        // The constructor's own type is recognized but not applied: its numbers are converted to
        // the type of the parameter being filled, and its size is not compared with the argument
        // count. The caller checks the total number of words.
        if (Peek().kind == Token::Kind::Identifier && Is("(", 1) && ParseTypeName(Peek().text, &ctor)) {
            Next();
            return ParseList("(", ")", type, out);
        }
        if (Is("{"))
            return ParseList("{", "}", type, out);
        Word w;
        if (!ParseNumber(type, &w))
            return false;
        out->push_back(w);
        return true;
    }

    // Calls ParseNumbers for each item, so the two recurse into each other and append to one flat
    // list: {float2(1, 2), {3, 4}} yields 1, 2, 3, 4. A comma before the closing bracket is
    // accepted, and an empty list adds nothing.
    bool ParseList(const char* open, const char* close, ParamType type, std::vector<Word>* out)
    {
        if (!Expect(open))
            return false;
        while (!Is(close)) {
            if (!ParseNumbers(type, out))
                return false;
            if (Is(","))
                Next();
            else if (!Is(close))
                return Fail(std::string("expected ',' or '") + close + "' but found '" + Peek().text + "'");
        }
        Next();
        return true;
    }

    bool ParseAnnotations(std::vector<Annotation>* out)
    {
        if (!Expect("<"))
            return false;
        while (!Is(">")) {
            if (AtEnd())
                return Fail("unterminated annotation list");
            std::string typeName;
            SourcePos pos = Peek().pos;
            if (!Identifier(&typeName, "an annotation type"))
                return false;
            TypeInfo type{};
            // Strings are the one object type allowed here; textures and samplers are refused.
            if (!ParseTypeName(typeName, &type) || (type.cls == ParamClass::Object && type.type != ParamType::String))
                return Fail(pos, "annotation type '" + typeName + "' is not packed");
            Annotation a;
            a.type = type.type;
            a.cls = type.cls;
            a.rows = type.rows;
            a.columns = type.columns;
            if (!Identifier(&a.name, "an annotation name") || !Expect("="))
                return false;
            if (a.type == ParamType::String) {
                if (Peek().kind != Token::Kind::String)
                    return Fail("annotation '" + a.name + "' needs a string");
                a.text = Next().text;
            } else {
                if (!ParseNumbers(a.type, &a.words))
                    return false;
                // Unlike parameters, annotations get no filling from a single number: a float4
                // annotation needs four values.
                if (a.words.size() != a.rows * a.columns)
                    return Fail(pos, "annotation '" + a.name + "' has the wrong number of values");
            }
            if (!Expect(";"))
                return false;
            out->push_back(std::move(a));
        }
        Next();
        return true;
    }

    // Every entry goes through ParseState with the sampler scope, so names that are valid only in
    // a pass are rejected. The states keep their source order.
    bool ParseSamplerState(Parameter* p)
    {
        if (!Expect("sampler_state") || !Expect("{"))
            return false;
        while (!Is("}")) {
            if (AtEnd())
                return Fail(p->pos, "unterminated sampler_state of '" + p->name + "'");
            State s;
            if (!ParseState(StateScope::Sampler, &s))
                return false;
            p->samplerStates.push_back(std::move(s));
        }
        Next();
        return true;
    }

    // Technique and pass names are optional and stay empty when left out. Each pass is moved into
    // the technique, and the technique into the effect, only after its closing brace, so a failure
    // never leaves a half-read technique in the effect.
    bool ParseTechnique()
    {
        Next();
        Technique tech;
        if (Peek().kind == Token::Kind::Identifier)
            tech.name = Next().text;
        if (Is("<") && !ParseAnnotations(&tech.annotations))
            return false;
        if (!Expect("{"))
            return false;
        while (!Is("}")) {
            if (AtEnd())
                return Fail("unterminated technique '" + tech.name + "'");
            if (!Is("pass"))
                return Fail("expected 'pass' but found '" + Peek().text + "'");
            Next();
            Pass pass;
            if (Peek().kind == Token::Kind::Identifier)
                pass.name = Next().text;
            if (Is("<") && !ParseAnnotations(&pass.annotations))
                return false;
            if (!Expect("{"))
                return false;
            while (!Is("}")) {
                if (AtEnd())
                    return Fail("unterminated pass '" + pass.name + "'");
                State s;
                if (!ParseState(StateScope::Pass, &s))
                    return false;
                pass.states.push_back(std::move(s));
            }
            Next();
            tech.passes.push_back(std::move(pass));
        }
        Next();
        effect_->techniques.push_back(std::move(tech));
        return true;
    }

    // Reads "Name[index] = value;", where the index is optional. The table entry found by name
    // decides through its kind how the value is parsed, which is why the lookup comes before
    // anything else is read.
    bool ParseState(StateScope scope, State* s)
    {
        s->pos = Peek().pos;
        if (!Identifier(&s->name, "a state name"))
            return false;
        StateInfo info{};
        if (!FindState(s->name, scope, &info))
            return Fail(s->pos, "state '" + s->name + "' is not packed");
        s->row = info.row;
        if (Is("[")) {
            Next();
            if (Peek().kind != Token::Kind::Number)
                return Fail("state index must be a number");
            s->index = static_cast<uint32_t>(std::strtoul(Next().text.c_str(), nullptr, 0));
            if (!Expect("]"))
                return false;
        }
        if (!Expect("="))
            return false;
        if (!ParseStateValue(info.kind, s))
            return false;
        return Expect(";");
    }

    // Fills the value with one of three forms: a compiled shader, a reference to a parameter, or a
    // constant word. The closing semicolon is left for ParseState.
    bool ParseStateValue(StateValueKind kind, State* s)
    {
        StateValue& v = s->value;
        // The numeric type is set first, so a reference in angle brackets also carries it. Kinds
        // with named constants, such as Cull or Blend, count as Int.
        v.type = kind == StateValueKind::Float ? ParamType::Float
            : kind == StateValueKind::Bool     ? ParamType::Bool
                                               : ParamType::Int;
        if (kind == StateValueKind::Shader) {
            if (!Is("compile"))
                return Fail("shader state '" + s->name + "' must be 'compile <profile> <entry>()'");
            Next();
            v.kind = StateValue::Kind::Shader;
            // 0x92 is the row of VertexShader in the pass table; the only other row of kind Shader
            // is PixelShader.
            v.type = s->row == 0x92 ? ParamType::VertexShader : ParamType::PixelShader;
            if (!Identifier(&v.profile, "a shader profile") || !Identifier(&v.name, "an entry point") || !Expect("("))
                return false;
            if (!Is(")"))
                return Fail("uniform arguments to compile are not packed ('" + v.name + "')");
            Next();
            return true;
        }
        // Angle brackets are accepted for every kind that reaches this point. Round brackets are
        // accepted for textures only, which is the form RewriteForShaderCompiler produces.
        bool angle = Is("<");
        if (angle || (kind == StateValueKind::Texture && Is("("))) {
            Next();
            v.kind = StateValue::Kind::ParameterRef;
            if (kind == StateValueKind::Texture)
                v.type = ParamType::Texture;
            if (!Identifier(&v.name, "a parameter name") || !Expect(angle ? ">" : ")"))
                return false;
            return true;
        }
        if (kind == StateValueKind::Texture)
            return Fail("texture state must name a parameter: Texture = <name>");
        v.kind = StateValue::Kind::Constant;
        Word total = 0;
        while (true) {
            Word w = 0;
            // Lowercase true and false go on to ParseNumber; any other word, TRUE included, must
            // be a named constant of this state's kind.
            if (Peek().kind == Token::Kind::Identifier && !Is("true") && !Is("false")) {
                uint32_t value = 0;
                if (!FindStateConstant(kind, Peek().text, &value) &&
                    !(kind == StateValueKind::Bool && FindStateConstant(StateValueKind::Bool, Peek().text, &value)))
                    return Fail("'" + Peek().text + "' is not a value of state '" + s->name + "'");
                Next();
                // Numbers of every kind except Float are read as Int, so a Bool state written as a
                // number keeps that number instead of being reduced to 0 or 1.
                w = value;
            } else if (!ParseNumber(kind == StateValueKind::Float ? ParamType::Float : ParamType::Int, &w)) {
                return false;
            }
            // Flags are combined bit by bit: RED | ALPHA gives 1 | 8 = 9. With a single operand
            // the word passes through unchanged, float bits included, because total starts at 0.
            total |= w;
            if (!Is("|"))
                break;
            if (kind != StateValueKind::ColorMask && kind != StateValueKind::Dword)
                return Fail("state values computed from expressions are not packed");
            Next();
        }
        if (!Is(";"))
            return Fail("state values computed from expressions are not packed");
        v.word = total;
        return true;
    }

    std::vector<Token> t_;
    // Index of the current token; it never moves beyond the last one.
    size_t at_ = 0;
    // Words needed by all numeric parameters so far, compared with kMaxValueWords.
    size_t valueWords_ = 0;
    // Not owned. It is filled while parsing, so it may hold earlier declarations after a failure.
    Effect* effect_;
    std::string error_;
};

} // namespace

// On false, error holds the message and effect may be partly filled, so callers should not use it.
bool ParseEffect(const std::string& text, const std::string& fileName, Effect* effect, std::string* error)
{
    Parser parser(Tokenize(text, fileName), effect);
    if (!parser.Run(error))
        return false;
    // Every reference must name a parameter of a fitting kind.
    auto find = [&](const std::string& name) -> const Parameter* {
        for (const Parameter& p : effect->parameters)
            if (p.name == name)
                return &p;
        return nullptr;
    };
    // States without a reference pass at once. The type set by ParseStateValue selects the rule: a
    // texture state needs a texture parameter, while any other state needs a single number,
    // neither an array nor a vector. Where two parameters share a name, the first one counts.
    auto check = [&](const State& s) {
        if (s.value.kind != StateValue::Kind::ParameterRef)
            return true;
        const Parameter* p = find(s.value.name);
        bool fits = p &&
            (s.value.type == ParamType::Texture
                 ? p->IsTexture()
                 : (!p->IsTexture() && !p->IsSampler() && p->elements == 0 && p->WordsPerElement() == 1));
        if (!fits) {
            *error = s.pos.file + "(" + std::to_string(s.pos.line) + "): state '" + s.name + "' refers to '" +
                s.value.name + "', which is no parameter it can take";
            return false;
        }
        return true;
    };
    for (const Parameter& p : effect->parameters)
        for (const State& s : p.samplerStates)
            if (!check(s))
                return false;
    for (const Technique& t : effect->techniques)
        for (const Pass& pass : t.passes)
            for (const State& s : pass.states)
                if (!check(s))
                    return false;
    return true;
}

std::string RewriteForShaderCompiler(const std::string& source)
{
    // Matches only a lone identifier in angle brackets directly after '=', so "Texture = <tex>"
    // becomes "Texture = (tex)". Annotation lists are left alone because no '=' stands before
    // their opening bracket. The first group puts back the '=' with its original spacing.
    static const std::regex kReference(R"((=\s*)<\s*([A-Za-z_][A-Za-z0-9_]*)\s*>)");
    return std::regex_replace(source, kReference, "$1($2)");
}

} // namespace fxpack
