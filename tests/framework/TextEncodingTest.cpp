// UTF-8 and UTF-16 conversions at the framework's edges, and the reading of
// a mapped executable's section table.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/HostModule.h"
#include "framework/TextEncoding.h"

// Checks the UTF-8 and UTF-16 converters on well-formed and broken input, then the section-table
// reader on small images built in memory, and last the split of a path into its directory. The
// conversion tests expect malformed input to turn into replacement characters and never to fail.
// The section tests get their headers from MakeImage, which places fields at the fixed PE offsets,
// and then compare the names, addresses and sizes that are read back.
TEST(TextEncoding, IllFormedUtf8BecomesOneReplacementPerMaximalPart)
{
    struct Case {
        const char* label;
        std::string input;
        std::u16string expected;
    };
    // A maximal part is the longest start of a valid sequence. F0 9F 98 only lacks its last byte
    // and gives one replacement, while E0 cannot be followed by 80, so E0 80 AF gives three.
    const Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u"\u00E9\u4E2D\U0001F600"},
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut four-byte sequence", "\xF0\x9F\x98", u"\uFFFD"},
        {"cut then ascii", "\xE4\xB8x", u"\uFFFDx"},
        {"invalid lead bytes", "\xF8\xFF", u"\uFFFD\uFFFD"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"replacement character itself", "\xEF\xBF\xBD", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nexil::Utf8ToUtf16(c.input), c.expected) << c.label;
        // Sanitising and converting must agree on where the replacements go: converting the
        // sanitised text has to give the same result as converting the raw bytes.
        const std::string clean = nexil::SanitizeUtf8(c.input.data(), c.input.size());
        EXPECT_TRUE(nexil::IsValidUtf8(clean.data(), clean.size())) << c.label;
        EXPECT_EQ(nexil::Utf8ToUtf16(clean), c.expected) << c.label;
    }
    const std::string valid = "ok \xE6\xB8\xB8";
    EXPECT_EQ(nexil::SanitizeUtf8(valid.data(), valid.size()), valid);
    EXPECT_FALSE(nexil::IsValidUtf8("\xC3", 1));
}

TEST(TextEncoding, Utf16RoundTripAndLoneSurrogates)
{
    const std::u16string text = u"G\u00E4me \u6E38\u620F \U0001F3AE";
    EXPECT_EQ(nexil::Utf8ToUtf16(nexil::Utf16ToUtf8(text)), text);
    // DC00 before D800 is the wrong order for a pair, so both are replaced separately. The last
    // D800 has nothing after it, which checks that the converter does not read past the length.
    const char16_t lone[] = {u'a', 0xDC00, 0xD800, u'b', 0xD800};
    // The literal is split before the b because a hex escape takes every hex digit that follows,
    // and \xBDb would be one escape.
    EXPECT_EQ(nexil::Utf16ToUtf8(lone, 5),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(TextEncoding, PrefixesEndOnCharacterBoundaries)
{
    const std::string text = "ab\xE4\xB8\xAD"
                             "c"; // a, b, a three-byte character, c
    // Indexed by the limit. Limits 3 and 4 fall inside the character at bytes 2 to 4 and go back
    // to 2; 7 is beyond the text and gives its full length of 6.
    const size_t expected[] = {0, 1, 2, 2, 2, 5, 6, 6};
    for (size_t limit = 0; limit < 8; ++limit)
        EXPECT_EQ(nexil::Utf8PrefixLength(text, limit), expected[limit]) << limit;
}

namespace {

// A minimal mapped image: DOS header, PE signature, file header, an
// optional header of `optionalSize` bytes, then the section headers.
std::vector<unsigned char> MakeImage(const std::vector<std::pair<std::string, uint32_t>>& sections,
                                     uint16_t optionalSize)
{
    // With an optional header of 0xE0 bytes the section headers start at 0x178, so 16 of them fit.
    // More sections or a larger optional header need a larger buffer.
    std::vector<unsigned char> image(0x400, 0);
    image[0] = 'M';
    image[1] = 'Z';
    const uint32_t pe = 0x80;
    // The DOS header keeps the offset of the PE signature at 0x3C.
    std::memcpy(&image[0x3C], &pe, 4);
    std::memcpy(&image[pe], "PE\0\0", 4);
    const uint16_t count = static_cast<uint16_t>(sections.size());
    // The file header follows the 4-byte signature; the section count is at its offset 2 and the
    // optional-header size at 16.
    std::memcpy(&image[pe + 4 + 2], &count, 2);
    std::memcpy(&image[pe + 4 + 16], &optionalSize, 2);
    size_t at = pe + 4 + 20 + optionalSize;
    uint32_t virtualAddress = 0x1000;
    for (const auto& section : sections) {
        // Shorter names are padded by the zeros already in the buffer, and a name of 8 bytes fills
        // the field without a terminator.
        std::memcpy(&image[at], section.first.data(), std::min<size_t>(8, section.first.size()));
        std::memcpy(&image[at + 12], &virtualAddress, 4);
        // Offset 16 is the raw data size. The virtual size at offset 8 stays zero, so a reader
        // that used the wrong field would report 0.
        std::memcpy(&image[at + 16], &section.second, 4);
        virtualAddress += 0x1000;
        at += 40;
    }
    return image;
}

} // namespace

TEST(HostSections, ReadsEveryDeclaredSectionAfterTheOptionalHeader)
{
    const std::vector<unsigned char> image = MakeImage({{".text", 0x1200}, {".data", 0x200}, {"eightchr", 0x10}}, 0xE0);
    std::vector<nexil::HostSection> sections;
    ASSERT_TRUE(nexil::ReadSectionTable(image.data(), sections));
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].name, ".text");
    EXPECT_EQ(sections[0].address, image.data() + 0x1000) << "module base plus virtual address";
    EXPECT_EQ(sections[0].size, 0x1200u) << "raw data size";
    EXPECT_EQ(sections[1].name, ".data");
    EXPECT_EQ(sections[1].address, image.data() + 0x2000);
    EXPECT_EQ(sections[2].name, "eightchr") << "a full 8-byte name has no terminator";

    // With 0x60 the table starts at 0xF8 instead of 0x178, so a reader that assumed a fixed
    // optional-header size would miss it.
    const std::vector<unsigned char> otherOptional = MakeImage({{".rdata", 0x30}}, 0x60);
    ASSERT_TRUE(nexil::ReadSectionTable(otherOptional.data(), sections));
    // The vector still held three entries, so the reader has to replace its contents and not
    // append.
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].name, ".rdata") << "the table follows the declared optional-header size";
}

TEST(HostSections, RejectsWhatIsNotAnImage)
{
    std::vector<unsigned char> image = MakeImage({{".text", 1}}, 0xE0);
    std::vector<nexil::HostSection> sections;
    image[0x80] = 'X';
    EXPECT_FALSE(nexil::ReadSectionTable(image.data(), sections));
    // A rejected image leaves no partial list behind.
    EXPECT_TRUE(sections.empty());
    image[0] = 'Z';
    EXPECT_FALSE(nexil::ReadSectionTable(image.data(), sections));
    EXPECT_FALSE(nexil::ReadSectionTable(nullptr, sections));
}

TEST(HostSections, GameDirectoryIsEverythingBeforeTheLastBackslash)
{
    EXPECT_EQ(nexil::DirectoryOf(u"C:\\Games\\Host\\game.exe"), u"C:\\Games\\Host");
    // The backslash itself is dropped even at the root of a drive, and a bare file name gives an
    // empty directory.
    EXPECT_EQ(nexil::DirectoryOf(u"C:\\game.exe"), u"C:");
    EXPECT_EQ(nexil::DirectoryOf(u"game.exe"), u"");
}
