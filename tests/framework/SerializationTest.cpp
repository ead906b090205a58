// The JSON archives: forgiving parsing, saturating numbers, the output
// layout, and one Serialize function serving both directions.

#include <gtest/gtest.h>

#include <cfloat>
#include <sstream>
#include <string>

#include "framework/Serialization.h"

using nexil::Json;

namespace {

// Checks the JSON archives with two small structures whose single Serialize template both writes
// and reads them. ReadOuter parses text leniently and applies it to a default Outer, so a member
// that the input does not supply properly keeps its initial value, and the tests compare against
// those defaults. The round trip goes the other way first, through the output archive and
// FormatJson. The remaining tests call the number readers, the formatter and the float conversion
// directly.
enum class Shape : int32_t { Circle = 3, Square = 7 };
// The order matters: an unknown name reads as the first entry. The values 3 and 7 differ from the
// table positions, so mixing up an index with a value would show.
const nexil::EnumName<Shape> kShapes[] = {{"Circle", Shape::Circle}, {"Square", Shape::Square}};

// The defaults are not zero, so a member left alone can be told from one that was cleared.
struct Inner {
    int32_t count = 1;
    std::array<float, 2> pair = {{0.5f, 0.25f}};
    // The archive type decides the direction: the output archive reads the members, the input
    // archive assigns them. The order of the calls is also the key order in the output.
    template <class A>
    void Serialize(A& ar)
    {
        ar("count", count);
        ar("pair", pair);
    }
};

struct Outer {
    bool flag = false;
    float ratio = 0.3f;
    std::string label = "x";
    Shape shape = Shape::Square;
    uint32_t colour = 0x80112233u;
    Inner inner;
    std::vector<Inner> list;
    template <class A>
    void Serialize(A& ar)
    {
        ar("flag", flag);
        ar("ratio", ratio);
        ar("label", label);
        // The enum is stored by name and the colour as four bytes; the wrappers refer to the
        // member, so reading through them changes it.
        ar("shape", nexil::EnumField<Shape>(shape, kShapes));
        ar("colour", nexil::ColorField(colour));
        ar("inner", inner);
        ar("list", list);
    }
};

// Reads into the structure even when parsing fails, so a failed parse shows up as untouched
// defaults. The optional flag tells that case apart from an input that simply holds no known keys.
Outer ReadOuter(const std::string& text, bool* parsed = nullptr)
{
    Outer outer;
    Json root;
    const bool ok = nexil::ParseJsonLenient(text, root);
    if (parsed)
        *parsed = ok;
    nexil::JsonInputArchive ar(root);
    outer.Serialize(ar);
    return outer;
}

} // namespace

TEST(Serialization, OneDescriptionWritesAndReadsBack)
{
    Outer original;
    original.flag = true;
    original.ratio = 0.1f;
    original.label = "caf\xC3\xA9";
    original.shape = Shape::Circle;
    original.colour = 0x01020304u;
    original.inner.count = -5;
    original.list.resize(2);
    // One very small and one near-maximum float, compared exactly below, so the printed digits
    // have to restore the same bits.
    original.list[1].pair = {{1e-7f, 3.4e38f}};
    nexil::JsonOutputArchive out;
    original.Serialize(out);
    const std::string text = nexil::FormatJson(out.Root());

    const Outer back = ReadOuter(text);
    EXPECT_EQ(back.flag, true);
    EXPECT_EQ(back.ratio, 0.1f);
    EXPECT_EQ(back.label, original.label);
    EXPECT_EQ(back.shape, Shape::Circle);
    EXPECT_EQ(back.colour, 0x01020304u);
    EXPECT_EQ(back.inner.count, -5);
    ASSERT_EQ(back.list.size(), 2u);
    EXPECT_EQ(back.list[1].pair, original.list[1].pair);

    // Key order is the order of description; colours are blue, green, red, alpha.
    const Json written = Json::parse(text);
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"flag", "ratio", "label", "shape", "colour", "inner", "list"}));
    // 0x01020304 holds alpha 1, red 2, green 3 and blue 4, and is written from the lowest byte up.
    EXPECT_EQ(written["colour"], Json::parse("[4, 3, 2, 1]"));
    EXPECT_EQ(written["shape"], "Circle");
    // The comma is part of the search: 0.1f widened to double would print as 0.10000000149...,
    // which does not match.
    EXPECT_NE(text.find("\"ratio\": 0.1,"), std::string::npos) << "floats print in their shortest form:\n" << text;
}

TEST(Serialization, WrongKindsAndMissingKeysLeaveMembersAlone)
{
    const Outer defaults;
    // Each value has the wrong kind or length for its member. There is no conversion: 1 is not
    // taken as true, and 3 is not taken as Circle although it is that enumerator's value.
    const Outer read = ReadOuter(R"({"flag": 1, "ratio": "0.5", "label": 7, "shape": 3, "colour": [1, 2, 3],
                                    "inner": [1], "list": {"count": 2}})");
    EXPECT_EQ(read.flag, defaults.flag);
    EXPECT_EQ(read.ratio, defaults.ratio);
    EXPECT_EQ(read.label, defaults.label);
    EXPECT_EQ(read.shape, defaults.shape);
    EXPECT_EQ(read.colour, defaults.colour);
    EXPECT_EQ(read.inner.count, defaults.inner.count);
    EXPECT_TRUE(read.list.empty());

    // The default shape is Square, so Circle proves that the fallback was assigned and the member
    // not just skipped.
    const Outer unknownName = ReadOuter(R"({"shape": "Hexagon"})");
    EXPECT_EQ(unknownName.shape, Shape::Circle) << "an unknown name reads as the first value";
}

TEST(Serialization, NumbersSaturateIntoTheirMembers)
{
    struct Case {
        const char* json;
        int32_t asInt;
        float asFloat;
    };
    // Fractions are cut toward zero, so -7.9 gives -7. The largest unsigned 64-bit value has to
    // saturate to INT32_MAX; going through a signed type would turn it into -1.
    const Case cases[] = {
        {"42", 42, 42.0f},
        {"-7.9", -7, -7.9f},
        {"99999999999", INT32_MAX, 99999999999.0f},
        {"-99999999999", INT32_MIN, -99999999999.0f},
        {"18446744073709551615", INT32_MAX, 18446744073709551615.0f},
        {"1e300", INT32_MAX, FLT_MAX},
        {"-1e300", INT32_MIN, -FLT_MAX},
    };
    for (const Case& c : cases) {
        const Json value = Json::parse(c.json);
        int32_t i = 0;
        float f = 0;
        EXPECT_TRUE(nexil::JsonInputArchive::ReadInt(value, i)) << c.json;
        EXPECT_TRUE(nexil::JsonInputArchive::ReadFloat(value, f)) << c.json;
        EXPECT_EQ(i, c.asInt) << c.json;
        EXPECT_EQ(f, c.asFloat) << c.json;
    }
    const Outer colour = ReadOuter(R"({"colour": [300, -4, 12.7, 255]})");
    // 300 becomes FF for blue, -4 becomes 00 for green, 12.7 becomes 0C for red and 255 stays FF
    // for alpha.
    EXPECT_EQ(colour.colour, 0xFF0C00FFu) << "colour bytes clamp to 0 ... 255";
}

TEST(Serialization, MalformedTextKeepsWhatCanBeRead)
{
    bool parsed = false;
    // Cut short in the middle of the third member.
    Outer cut = ReadOuter(R"({"flag": true, "ratio": 0.75, "label": "unfini)", &parsed);
    // Parsing counts as successful once something usable was read, even though the text is
    // incomplete.
    EXPECT_TRUE(parsed);
    EXPECT_TRUE(cut.flag);
    EXPECT_EQ(cut.ratio, 0.75f);
    EXPECT_EQ(cut.label, "x");

    Outer garbage = ReadOuter("not json at all", &parsed);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(garbage.ratio, Outer().ratio);

    // Invalid UTF-8 inside a string: replaced, and the rest still reads.
    Outer invalid = ReadOuter("{\"label\": \"a\xFF\xC0z\", \"flag\": true}", &parsed);
    EXPECT_TRUE(parsed);
    EXPECT_TRUE(invalid.flag);
    // FF and C0 can neither start nor continue a character, so each becomes its own replacement
    // character.
    EXPECT_EQ(invalid.label, "a\xEF\xBF\xBD\xEF\xBF\xBDz");

    // A hundred thousand nested arrays under an unknown key: dropped
    // without recursion, and the keys after it still read.
    const std::string deep = "{\"junk\": " + std::string(100000, '[') + std::string(100000, ']') +
        ", \"flag\": true, \"inner\": {\"count\": 9}}";
    Outer afterDeep = ReadOuter(deep, &parsed);
    EXPECT_TRUE(parsed);
    EXPECT_TRUE(afterDeep.flag);
    EXPECT_EQ(afterDeep.inner.count, 9);

    // A number beyond any double stops the parser there.
    Outer overflow = ReadOuter(R"({"flag": true, "ratio": 1e99999, "label": "y"})", &parsed);
    EXPECT_TRUE(parsed);
    EXPECT_TRUE(overflow.flag);
    // Keeps the default 0.3 and is not clamped to FLT_MAX as 1e300 is, because that number still
    // fits a double and this one never becomes a value.
    EXPECT_EQ(overflow.ratio, Outer().ratio);

    Outer duplicate = ReadOuter(R"({"ratio": 0.1, "ratio": 0.9})");
    EXPECT_EQ(duplicate.ratio, 0.9f) << "the last of a duplicate key wins";
}

TEST(Serialization, ListElementsStartFromTheirDefaults)
{
    const Outer read = ReadOuter(R"({"list": [{"count": 4, "pair": [1, 2]}, 17, {"pair": [3, 4]}]})");
    // The 17 leaves no gap: the third element of the input becomes list[1].
    ASSERT_EQ(read.list.size(), 2u) << "elements that are not objects are skipped";
    EXPECT_EQ(read.list[0].count, 4);
    // The input gives no count here. Reusing one element object for the whole list would carry
    // over the 4 from the first.
    EXPECT_EQ(read.list[1].count, 1) << "not the previous element's value";
    EXPECT_EQ(read.list[1].pair[0], 3.0f);
}

TEST(Serialization, LayoutKeepsArraysWithinTheWidth)
{
    Json doc = Json::object();
    doc["short"] = Json::array({1, 2, 3, 4});
    Json longArray = Json::array();
    // Forty four-digit numbers with their commas take about 200 characters, far beyond the width
    // of 80, which forces the broken layout.
    for (int i = 0; i < 40; ++i)
        longArray.push_back(1000 + i);
    doc["long"] = longArray;
    doc["nested"] = Json::object({{"a", Json::array({0.5, 1.5})}, {"b", "text"}});
    doc["empty"] = Json::object();
    const std::string text = nexil::FormatJson(doc, 80);

    EXPECT_EQ(Json::parse(text), doc);
    std::istringstream lines(text);
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        ++count;
    }
    EXPECT_NE(text.find("\"short\": [1,2,3,4]"), std::string::npos) << text;
    EXPECT_GT(count, 40u) << "the long array is written one element a line";
    EXPECT_NE(text.find("\"empty\": {}"), std::string::npos) << text;
}

TEST(Serialization, FloatsPrintShortestAndNeverAsNonNumbers)
{
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {{0.3f, "0.3"},     {0.003f, "0.003"}, {1.0f, "1.0"},
                          {0.999f, "0.999"}, {-2.5f, "-2.5"},   {16777216.0f, "16777216.0"}};
    // 0.3f as a plain double prints as 0.30000001192092896. FloatForJson has to return the double
    // whose shortest text is that of the float, so that dump() gives 0.3.
    for (const Case& c : cases)
        EXPECT_EQ(Json(nexil::FloatForJson(c.value)).dump(), c.text);
    // JSON has no notation for NaN or infinity, so they are replaced by finite numbers.
    EXPECT_EQ(nexil::FloatForJson(std::numeric_limits<float>::quiet_NaN()), 0.0);
    EXPECT_EQ(nexil::FloatForJson(std::numeric_limits<float>::infinity()), static_cast<double>(FLT_MAX));
}
