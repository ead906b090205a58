// Keys and files of the compiled-effect cache: the digest against published
// values, a key that stays put for the same inputs and moves when any input
// moves, and cache files that are refused unless whole and made for the key.
#include "renderer/EffectCache.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using effectcache::Digest;
using effectcache::EffectMacro;

// Checks Sha256 against known digests and then against itself. The four fixed inputs are 0, 3, 56
// and 1,000,000 bytes long. The 56-byte one matters because SHA-256 padding adds at least nine
// bytes (a marker and an eight-byte length), so 65 bytes no longer fit one 64-byte block and a
// second block is needed.
TEST(EffectCacheDigest, PublishedValues)
{
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(effectcache::HexOf(effectcache::Sha256(c.input.data(), c.input.size())), c.digest)
            << c.input.size() << " bytes";
    // Lengths around the block and padding boundaries give distinct digests.
    std::set<std::string> seen;
    // Runs from 50 to 139 bytes, so it crosses 55/56, where the padding spills into another block,
    // 63/64, where a block fills, and the same steps one block later at 119/120 and 127/128. Only
    // distinctness is tested: insert reports false when a digest was seen before.
    for (size_t n = 50; n < 140; ++n) {
        const std::string text(n, 'x');
        EXPECT_TRUE(seen.insert(effectcache::HexOf(effectcache::Sha256(text.data(), n))).second) << n;
    }
}

TEST(EffectCacheIncludes, DirectivesInOrder)
{
    // Leading blanks, blanks after the hash, a tab, angle brackets, a carriage return and a
    // trailing comment are all accepted. A commented line, a directive after other text, an empty
    // name, an unclosed name and a #define give nothing. The last line has no newline and must
    // still count. The backslash in the fifth line comes back unchanged.
    const std::string text = "#include \"a.fxh\"\n"
                             "  #  include <b.fxh>\r\n"
                             "// #include \"commented.fxh\"\n"
                             "float x; #include \"not-a-directive.fxh\"\n"
                             "#include\t\"sub\\c.fxh\" // tail\n"
                             "#include \"\"\n"
                             "#include \"unclosed.fxh\n"
                             "#define include \"nothing.fxh\"\n"
                             "#include \"last.fxh\"";
    EXPECT_EQ(effectcache::IncludedNames(text), (std::vector<std::string>{"a.fxh", "b.fxh", "sub\\c.fxh", "last.fxh"}));
}

// An effect with two includes, one of which includes a third, and macros.
struct Inputs {
    // The cases below index into this text and the macro list, so both must keep their layout.
    // Offset 30, for one, is the space after the second #include: 22 bytes for the first line,
    // then eight for the word.
    std::string source = "#include \"common.fxh\"\n#include \"smaa.fxh\"\nfloat4 main() : COLOR { return 0; }\n";
    std::map<std::string, std::string> files = {
        {"common.fxh", "float a;\n#include \"deep.fxh\"\n"}, {"deep.fxh", "float deep;\n"}, {"smaa.fxh", "float b;\n"}};
    std::vector<EffectMacro> macros = {{"SMAA_PIXEL_SIZE", "float2(1.0 / 640, 1.0 / 480)"},
                                       {"SMAA_PRESET_MEDIUM", "1"}};
    uint32_t flags = 0;

    // Computes the key with the map standing in for the disk. The callback notes each requested
    // name before looking it up, so a name that is absent from the map is recorded too, and it
    // answers false for it. Without a list in read nothing is recorded.
    Digest Key(std::vector<std::string>* read = nullptr) const
    {
        return effectcache::EffectCacheKeyOf(
            source,
            [this, read](const std::string& name, std::string* bytes) {
                if (read)
                    read->push_back(name);
                auto it = files.find(name);
                if (it == files.end())
                    return false;
                *bytes = it->second;
                return true;
            },
            macros, flags);
    }
};

TEST(EffectCacheKey, SameInputsSameKey)
{
    std::vector<std::string> read;
    const Digest first = Inputs().Key(&read);
    // The order is depth first: deep.fxh is asked for while common.fxh is being worked through,
    // before smaa.fxh.
    EXPECT_EQ(read, (std::vector<std::string>{"common.fxh", "deep.fxh", "smaa.fxh"})) << "every include, once";
    EXPECT_EQ(Inputs().Key(), first);
    // Pinned: a key that moved would orphan every cache file the build made
    // with an earlier packer.
    EXPECT_EQ(effectcache::HexOf(first), "e5cba1876d05af43c7983a251096349798f33598ff88f7dd5dd7ef0245b8df8e");
    EXPECT_EQ(effectcache::CacheFileName(first), effectcache::HexOf(first) + ".fxo");
}

TEST(EffectCacheKey, EveryInputMovesTheKey)
{
    // Each entry edits a fresh Inputs. The lambdas capture nothing, which is what lets them
    // convert to a plain function pointer.
    struct Change {
        const char* what;
        void (*apply)(Inputs*);
    } changes[] = {
        {"a source byte", [](Inputs* i) { i->source[30] = 'X'; }},
        {"source one byte longer", [](Inputs* i) { i->source += " "; }},
        {"a byte of an include", [](Inputs* i) { i->files["smaa.fxh"] = "float c;\n"; }},
        {"a byte of an include's include", [](Inputs* i) { i->files["deep.fxh"] = "float deeper;\n"; }},
        {"an include gone", [](Inputs* i) { i->files.erase("smaa.fxh"); }},
        {"an include empty", [](Inputs* i) { i->files["smaa.fxh"] = ""; }},
        {"an include renamed",
         [](Inputs* i) {
             // The new name gets the same bytes as the old one, so the key has to depend on the
             // name as well as on the contents.
             i->source = "#include \"common.fxh\"\n#include \"smaa2.fxh\"\nfloat4 main() : COLOR { return 0; }\n";
             i->files["smaa2.fxh"] = i->files["smaa.fxh"];
         }},
        {"bytes moved from an include into the source",
         [](Inputs* i) {
             // The last source line and the include's text trade places. The same pieces of text
             // are hashed, so the key must also tell which file each belongs to.
             i->source = "#include \"common.fxh\"\n#include \"smaa.fxh\"\nfloat b;\n";
             i->files["smaa.fxh"] = "float4 main() : COLOR { return 0; }\n";
         }},
        {"a macro value", [](Inputs* i) { i->macros[0].value = "float2(1.0 / 800, 1.0 / 600)"; }},
        {"a macro name", [](Inputs* i) { i->macros[1].name = "SMAA_PRESET_HIGH"; }},
        {"macro order", [](Inputs* i) { std::swap(i->macros[0], i->macros[1]); }},
        {"a macro more",
         [](Inputs* i) {
             i->macros.push_back({"EXTRA", "1"});
         }},
        {"a macro less", [](Inputs* i) { i->macros.pop_back(); }},
        {"name and value split elsewhere",
         [](Inputs* i) {
             // Name and value joined read SMAA_PRESET_MEDIUM1 both before and after, so the key
             // must mark where the name ends.
             i->macros[1] = {"SMAA_PRESET_MEDIUM1", ""};
         }},
        {"compile flags", [](Inputs* i) { i->flags = 1; }},
    };
    const std::string base = effectcache::HexOf(Inputs().Key());
    // Maps each key to the change that gave it. Every new key is thus compared with all earlier
    // ones as well as with the base, and a clash names both changes.
    std::map<std::string, std::string> keys = {{base, "the unchanged inputs"}};
    for (const Change& c : changes) {
        Inputs inputs;
        c.apply(&inputs);
        const std::string key = effectcache::HexOf(inputs.Key());
        const auto inserted = keys.emplace(key, c.what);
        EXPECT_TRUE(inserted.second) << c.what << " gives the key of " << inserted.first->second;
    }
}

TEST(EffectCacheKey, AnIncludeOfItselfEnds)
{
    Inputs inputs;
    // deep.fxh now includes both its own includer and itself. The requests stay the same three as
    // without the loop, since a name already read is not asked for again.
    inputs.files["deep.fxh"] = "#include \"common.fxh\"\n#include \"deep.fxh\"\n";
    std::vector<std::string> read;
    inputs.Key(&read);
    EXPECT_EQ(read, (std::vector<std::string>{"common.fxh", "deep.fxh", "smaa.fxh"}));
}

std::vector<uint8_t> EffectBinary()
{
    // A made-up binary of 204 bytes: a four-byte start that decoding accepts, then a pattern that
    // wraps at 256, so entry 37 is 259 stored as 3.
    std::vector<uint8_t> binary = {0x01, 0x09, 0xff, 0xfe};
    for (int i = 0; i < 200; ++i)
        binary.push_back(static_cast<uint8_t>(i * 7));
    return binary;
}

TEST(EffectCacheFile, WholeFilesOfTheKeyOnly)
{
    const Digest key = Inputs().Key();
    const std::vector<uint8_t> binary = EffectBinary();
    const std::vector<uint8_t> file = effectcache::EncodeCacheFile(key, binary.data(), binary.size());

    const uint8_t* out = nullptr;
    size_t outSize = 0;
    ASSERT_TRUE(effectcache::DecodeCacheFile(file.data(), file.size(), key, &out, &outSize));
    EXPECT_EQ(std::vector<uint8_t>(out, out + outSize), binary);

    // The file itself is whole here; just one bit of the requested key differs.
    Digest otherKey = key;
    otherKey[5] ^= 1;
    EXPECT_FALSE(effectcache::DecodeCacheFile(file.data(), file.size(), otherKey, &out, &outSize))
        << "a file renamed to another key";
    // Tries every shorter length, from nothing up to one byte less than the whole.
    for (size_t n = 0; n < file.size(); ++n)
        EXPECT_FALSE(effectcache::DecodeCacheFile(file.data(), n, key, &out, &outSize)) << "cut to " << n;
    std::vector<uint8_t> longer = file;
    longer.push_back(0);
    EXPECT_FALSE(effectcache::DecodeCacheFile(longer.data(), longer.size(), key, &out, &outSize)) << "a byte more";
    // Flips one bit in each byte in turn, so a change anywhere in the file, content or not, must
    // be refused.
    for (size_t at = 0; at < file.size(); ++at) {
        std::vector<uint8_t> flipped = file;
        flipped[at] ^= 0x10;
        EXPECT_FALSE(effectcache::DecodeCacheFile(flipped.data(), flipped.size(), key, &out, &outSize))
            << "byte " << at << " changed";
    }
    // Encoded under the right key, so the refusal has to come from the content, whose fourth byte
    // is 0 instead of 0xfe.
    std::vector<uint8_t> notAnEffect = binary;
    notAnEffect[3] = 0;
    const std::vector<uint8_t> wrapped = effectcache::EncodeCacheFile(key, notAnEffect.data(), notAnEffect.size());
    EXPECT_FALSE(effectcache::DecodeCacheFile(wrapped.data(), wrapped.size(), key, &out, &outSize))
        << "a whole file whose content is no effect binary";
    EXPECT_FALSE(effectcache::DecodeCacheFile(nullptr, 0, key, &out, &outSize));
}

} // namespace
