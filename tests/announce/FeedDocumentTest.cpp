/*
 * Checks the path of a feed from numbered TXT records to a parsed document: records are joined
 * into one base64 text, decoded, and read as JSON into a DonateConfig. Lookups are answered from
 * memory, so no name server is involved and the order of the questions can be checked. Further
 * tests cover the names to query, the file that supplies domain and label, and the size-limited
 * download buffer. Tables of cases hold most inputs, and each case prints its own text or
 * description when it fails.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "announce/FeedDocument.h"
#include "tests/support/ScratchFolder.h"

using announce::DecodeBase64;
using announce::DonateConfig;
using announce::FeedLimits;
using announce::TxtAnswer;

namespace {

// Passes the length explicitly, so a zero byte inside the text reaches the decoder instead of
// ending the string early.
std::string Decode(const std::string& text)
{
    return DecodeBase64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Writes padded base64 for the round trips. Three bytes form a 24-bit number that is cut into four
// 6-bit indexes from the top: "Man" is 0x4D616E, giving 19, 22, 5, 46 and so "TWFu".
std::string Encode(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte such as 0xFF would otherwise extend to a
        // negative int and overwrite the bits of its neighbours.
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    // One byte left fills the first index and two bits of the second, the rest being zero: "M"
    // gives 19 and 16, so "TQ==".
    if (bytes.size() - i == 1) {
        const uint32_t v = uint8_t(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        // Two bytes left need three characters: "Ma" gives 19, 22 and 4, so "TWE=".
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += "=";
    }
    return out;
}

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A zone of TXT records by name; every lookup is recorded.
struct FakeZone {
    std::map<std::string, std::vector<std::string>> records;
    std::vector<std::string> asked;

    // The returned function keeps a pointer to this zone, so the zone must stay alive and in place
    // while lookups are made.
    announce::TxtLookup Lookup()
    {
        return [this](const std::string& name) {
            // Noted before the search, so a question about a missing name is recorded as well; the
            // test of the join relies on this to see where the lookups stop.
            asked.push_back(name);
            TxtAnswer answer;
            auto found = records.find(name);
            if (found != records.end()) {
                answer.found = true;
                answer.strings = found->second;
            }
            return answer;
        };
    }
};

} // namespace

TEST(FeedBase64, DecodesTheStandardAlphabetAndStopsWhereTheTextEnds)
{
    // `bytes` is a std::string so that an expected result may hold zero bytes, as in the "AAAA"
    // case, where a plain C string would look empty.
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},        // padding: exact byte count
        {"TWE", "Ma"},         // no padding: the partial group still counts
        {"TQ==", "M"},
        {"TQ", "M"},
        {"T", ""},             // six bits make no byte
        {"TWFuTWE=TWFu", "ManMa"}, // '=' ends the text
        {"TWFu\nTWFu", "Man"},     // so does any byte outside the alphabet
        {"+/+/", "\xfb\xff\xbf"},
        {"AAAA", std::string(3, '\0')},
        {"-_-_", ""},          // the URL alphabet is not ours
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.text), c.bytes) << "text: " << c.text;

    // Every byte value and every tail length survives a round trip.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // Lengths 0 to 256 go through each remainder by three many times, and the longest contains all
    // byte values. Both the padded and the unpadded form must decode to the same bytes.
    for (size_t n = 0; n <= all.size(); n += 1) {
        const std::string part = all.substr(0, n);
        std::string unpadded = Encode(part);
        while (!unpadded.empty() && unpadded.back() == '=')
            unpadded.pop_back();
        ASSERT_EQ(Decode(Encode(part)), part) << n;
        ASSERT_EQ(Decode(unpadded), part) << n;
    }
    // The zero byte the record join appends ends the text too.
    const uint8_t withZero[] = {'T', 'W', 'F', 'u', 0, 'T', 'W', 'F', 'u'};
    // The array's size counts the zero and what follows it, so stopping at "Man" is the decoder's
    // doing and not the effect of a shorter length.
    EXPECT_EQ(DecodeBase64(withZero, sizeof(withZero)), "Man");
}

TEST(FeedRecords, JoinsRecordsInIndexOrderUntilOneIsMissing)
{
    FakeZone zone;
    zone.records["donateConfig_1.feed.test"] = {"eyJhbm5vdW5j"};
    zone.records["donateConfig_2.feed.test"] = {"ZW1lbnQiOiJo"};
    zone.records["donateConfig_3.feed.test"] = {"aSJ9"};
    zone.records["donateConfig_5.feed.test"] = {"ignored"}; // after the gap
    // Old contents show that a fetch replaces the vector and does not append to it.
    std::vector<uint8_t> text = {'o', 'l', 'd'};
    ASSERT_TRUE(announce::FetchRecordText(zone.Lookup(), "donateConfig", "feed.test", text));
    // The fetched vector carries one zero byte after the joined text, and its size includes that
    // byte.
    EXPECT_EQ(Text(text), std::string("eyJhbm5vdW5jZW1lbnQiOiJoaSJ9") + '\0');
    // The fourth lookup finds nothing and ends the run, so the fifth record is never asked for.
    EXPECT_EQ(zone.asked, (std::vector<std::string>{"donateConfig_1.feed.test", "donateConfig_2.feed.test",
                                                    "donateConfig_3.feed.test", "donateConfig_4.feed.test"}));
    DonateConfig config;
    // The pieces decode as one text: {"announc, then ement":"h, then i"}. No record is a document
    // by itself, so the join has to come before the decoding.
    ASSERT_TRUE(announce::ParseFeedText(text, config));
    EXPECT_EQ(config.announcement, "hi");
}

TEST(FeedRecords, FailuresLeaveNoText)
{
    // As long as the byte limit allows, so a second record of a single character is enough to
    // exceed it.
    const std::string full(FeedLimits::kMaxTextBytes, 'A');
    struct Case {
        const char* what;
        std::map<std::string, std::vector<std::string>> records;
    } cases[] = {
        {"no first record", {{"l_2.d", {"QQ"}}}},
        {"a second string in the first record", {{"l_1.d", {"QQ", "QQ"}}}},
        {"a record without strings", {{"l_1.d", {}}}},
        {"a second string after good records", {{"l_1.d", {"QQ"}}, {"l_2.d", {"QQ"}}, {"l_3.d", {"QQ", "x"}}}},
        {"text over the byte limit", {{"l_1.d", {full}}, {"l_2.d", {"A"}}}},
    };
    for (const Case& c : cases) {
        FakeZone zone;
        zone.records = c.records;
        // Starts non-empty so that the check below proves the text is cleared on failure,
        // including when good records came before the bad one.
        std::vector<uint8_t> text = {'o', 'l', 'd'};
        EXPECT_FALSE(announce::FetchRecordText(zone.Lookup(), "l", "d", text)) << c.what;
        EXPECT_TRUE(text.empty()) << c.what;
    }
    // Exactly at the byte limit is still a feed.
    FakeZone atLimit;
    atLimit.records["l_1.d"] = {full};
    std::vector<uint8_t> text;
    EXPECT_TRUE(announce::FetchRecordText(atLimit.Lookup(), "l", "d", text));
    // The limit applies to the record text alone; the closing zero comes on top of it.
    EXPECT_EQ(text.size(), full.size() + 1);
}

TEST(FeedRecords, RecordCountIsBoundedAndTheLookupsStop)
{
    // The exact limit must succeed, one more must fail, and the huge count shows that a zone which
    // keeps answering cannot keep the loop running.
    for (int count : {FeedLimits::kMaxRecords, FeedLimits::kMaxRecords + 1, 100000}) {
        int asked = 0;
        auto endless = [&asked, count](const std::string&) {
            TxtAnswer answer;
            // Lookup number n succeeds while n is at most `count`, whatever name is asked for.
            answer.found = ++asked <= count;
            answer.strings = {"QQ"};
            return answer;
        };
        std::vector<uint8_t> text;
        const bool read = announce::FetchRecordText(endless, "l", "d", text);
        EXPECT_EQ(read, count <= FeedLimits::kMaxRecords) << count;
        // One lookup past the limit is allowed, since a feed of exactly the maximum length may be
        // told from a longer one by asking for the next record.
        EXPECT_LE(asked, FeedLimits::kMaxRecords + 1) << count;
        // Each record adds the two characters "QQ" and the text ends with one zero, so three
        // records would give 7 bytes.
        if (read)
            EXPECT_EQ(text.size(), size_t(2 * count + 1));
    }
}

TEST(FeedDocument, ReadsWhatItCanOfTheDocument)
{
    struct Case {
        const char* what;
        std::string json;
        // Tells whether the root was usable as an object, not whether its fields were: members of
        // the wrong kind leave empty values and still read as true.
        bool read;
        std::string announcement;
        std::string image;
        // Entries that are not objects are dropped, while an object with a bad name is kept: of 1,
        // "x", null and {"name":3,"url":"u"} one friend remains.
        size_t friends;
    } cases[] = {
        {"full", R"({"announcement":"a","donateImage":"https://x/i.png",)"
                 R"("friends":[{"name":"n1","url":"u1"},{"name":"n2","url":"u2"}]})", true, "a", "https://x/i.png", 2},
        {"no friends", R"({"announcement":"a","donateImage":"i"})", true, "a", "i", 0},
        {"no image", R"({"announcement":"a","friends":[{"name":"n","url":"u"}]})", true, "a", "", 1},
        {"wrong kinds", R"({"announcement":7,"donateImage":[],"friends":{"name":"n"}})", true, "", "", 0},
        {"friends of the wrong shape", R"({"friends":[1,"x",null,{"name":3,"url":"u"}]})", true, "", "", 1},
        {"root is an array", R"([{"announcement":"a"}])", false, "", "", 0},
        {"root is a string", R"("announcement")", false, "", "", 0},
        {"not JSON", "\x01\x02garbage", false, "", "", 0},
        {"empty", "", false, "", "", 0},
        // A text cut short keeps what came before the cut.
        {"cut short", R"({"announcement":"a","friends":[{"name":"n")", true, "a", "", 1},
    };
    for (const Case& c : cases) {
        // A new config for each case keeps values of an earlier document from passing as results
        // of this one.
        DonateConfig config;
        EXPECT_EQ(announce::ReadDonateConfig(c.json, config), c.read) << c.what;
        EXPECT_EQ(config.announcement, c.announcement) << c.what;
        EXPECT_EQ(config.donateImage, c.image) << c.what;
        EXPECT_EQ(config.friends.size(), c.friends) << c.what;
    }
    DonateConfig config;
    // A friend without a name keeps its place with an empty one, so the order and the number of
    // entries still match the document.
    ASSERT_TRUE(announce::ReadDonateConfig(R"({"friends":[{"name":"n2","url":"u2"},{"url":"u3"}]})", config));
    ASSERT_EQ(config.friends.size(), 2u);
    EXPECT_EQ(config.friends[0].name, "n2");
    EXPECT_EQ(config.friends[0].url, "u2");
    EXPECT_EQ(config.friends[1].name, "");
    EXPECT_EQ(config.friends[1].url, "u3");
}

TEST(FeedDocument, NonUtf8AndHugeStringsStayBoundedText)
{
    DonateConfig config;
    // FF and FE never occur in UTF-8, and C3 opens a two-byte sequence that the closing quote cuts
    // short, so the input has both kinds of damage.
    ASSERT_TRUE(announce::ReadDonateConfig("{\"announcement\":\"ok\xff\xfe\xc3\"}", config));
    EXPECT_EQ(config.announcement.substr(0, 2), "ok");
    // What was read is valid UTF-8 (the bad bytes were replaced).
    for (unsigned char c : config.announcement.substr(2))
        EXPECT_GE(c, 0x80u);
    EXPECT_EQ(config.announcement.find('\xff'), std::string::npos);

    // The largest document the byte limit lets through reads whole.
    const std::string longText(FeedLimits::kMaxTextBytes / 4 * 3 - 40, 'x');
    // Base64 turns 3 bytes into 4 characters, so three quarters of the limit is the room for JSON.
    // The 40 bytes held back cover the 19 characters around the long string, and the assertion
    // below confirms that the text fits.
    const std::string encoded = Encode("{\"announcement\":\"" + longText + "\"}");
    ASSERT_LE(encoded.size(), FeedLimits::kMaxTextBytes);
    std::vector<uint8_t> text(encoded.begin(), encoded.end());
    // Gives the text the same closing zero that a fetch appends.
    text.push_back(0);
    DonateConfig big;
    ASSERT_TRUE(announce::ParseFeedText(text, big));
    EXPECT_EQ(big.announcement, longText);
}

TEST(FeedNames, QueryNamesAndTheReservedDomain)
{
    // The index is written in plain decimal, without leading zeros, between the label and the
    // domain.
    EXPECT_EQ(announce::RecordName("donateConfig", 1, "feed.test"), "donateConfig_1.feed.test");
    EXPECT_EQ(announce::RecordName("donateConfig", 12, "a.b"), "donateConfig_12.a.b");
    struct Case {
        const char* domain;
        // True when the last label is "invalid" in any letter case, with or without a final dot.
        // "notinvalid" merely ends in those letters, and "invalid.test" has the label in the wrong
        // place.
        bool never;
    } cases[] = {
        {"feed.nexil.invalid", true}, {"INVALID", true},      {"x.Invalid.", true}, {"feed.test", false},
        {"notinvalid", false},        {"invalid.test", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(announce::IsNeverResolving(c.domain), c.never) << c.domain;
}

TEST(FeedDownload, BufferStopsAtItsLimit)
{
    std::vector<uint8_t> bytes;
    // The buffer fills the vector given to it, so the vector is declared first and outlives it.
    announce::BoundedBuffer buffer(bytes, 10);
    EXPECT_TRUE(buffer.Append("12345", 5));
    // This brings the total to exactly 10, which is still within the limit.
    EXPECT_TRUE(buffer.Append("12345", 5));
    EXPECT_TRUE(buffer.Append("", 0));
    EXPECT_FALSE(buffer.Overflowed());
    EXPECT_FALSE(buffer.Append("1", 1));
    EXPECT_TRUE(buffer.Overflowed());
    EXPECT_FALSE(buffer.Append("", 0)); // once over, it stays refused
    // Refused appends leave the bytes accepted earlier as they were.
    EXPECT_EQ(Text(bytes), "1234512345");

    std::vector<uint8_t> other;
    announce::BoundedBuffer one(other, 4);
    // A piece that does not fit is refused whole; the four bytes that would have fitted are not
    // stored.
    EXPECT_FALSE(one.Append("12345", 5));
    EXPECT_TRUE(other.empty());
}

TEST(FeedSource, TakesOnlyUsableNamesFromTheFile)
{
    struct Case {
        const char* what;
        std::string json;
        // An unusable name does not fail the read: the file counts as read when its root is an
        // object, and the name in question keeps its earlier value.
        bool read;
        // The length cases sit on the DNS limits: 63 characters for a label and 253 for a name.
        // Labels of 63, 63, 63 and 61 with three dots make 253 and are accepted; four of 63 with
        // three dots make 255 and are not.
        std::string domain;
        std::string label;
    } cases[] = {
        {"both", R"({"domain":"game.feed.test","label":"news_1"})", true, "game.feed.test", "news_1"},
        {"domain only", R"({"domain":"a-b.c9.example."})", true, "a-b.c9.example.", "donateConfig"},
        {"label only", R"({"label":"x-y"})", true, "feed.nexil.invalid", "x-y"},
        {"empty object", "{}", true, "feed.nexil.invalid", "donateConfig"},
        {"wrong kinds", R"({"domain":7,"label":["a"]})", true, "feed.nexil.invalid", "donateConfig"},
        {"empty names", R"({"domain":"","label":""})", true, "feed.nexil.invalid", "donateConfig"},
        {"empty domain label", R"({"domain":"a..b"})", true, "feed.nexil.invalid", "donateConfig"},
        {"leading dot", R"({"domain":".a.b"})", true, "feed.nexil.invalid", "donateConfig"},
        {"hyphen at an end", R"({"domain":"-a.b"})", true, "feed.nexil.invalid", "donateConfig"},
        {"underscore in the domain", R"({"domain":"a_b.c"})", true, "feed.nexil.invalid", "donateConfig"},
        {"space in the domain", R"({"domain":"a b.c"})", true, "feed.nexil.invalid", "donateConfig"},
        {"non-ASCII domain", "{\"domain\":\"\xc3\xa4.test\"}", true, "feed.nexil.invalid", "donateConfig"},
        {"dot in the label", R"({"label":"a.b"})", true, "feed.nexil.invalid", "donateConfig"},
        {"label of 64", "{\"label\":\"" + std::string(64, 'a') + "\"}", true, "feed.nexil.invalid",
         "donateConfig"},
        {"label of 63", "{\"label\":\"" + std::string(63, 'a') + "\"}", true, "feed.nexil.invalid",
         std::string(63, 'a')},
        {"domain label of 64", "{\"domain\":\"" + std::string(64, 'a') + ".b\"}", true, "feed.nexil.invalid",
         "donateConfig"},
        {"domain of 253", "{\"domain\":\"" + std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                              std::string(63, 'c') + "." + std::string(61, 'd') + "\"}",
         true, std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                   std::string(61, 'd'),
         "donateConfig"},
        {"domain of 255", "{\"domain\":\"" + std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                              std::string(63, 'c') + "." + std::string(63, 'd') + "\"}",
         true, "feed.nexil.invalid", "donateConfig"},
        {"root is an array", R"([{"domain":"a.b"}])", false, "feed.nexil.invalid", "donateConfig"},
        {"not JSON", "domain=a.b", false, "feed.nexil.invalid", "donateConfig"},
    };
    for (const Case& c : cases) {
        // Set again for each case, so an expected value equal to one of these means that the file
        // did not change it.
        announce::FeedSource source = {"feed.nexil.invalid", "donateConfig"};
        EXPECT_EQ(announce::ReadFeedSource(c.json, source), c.read) << c.what;
        EXPECT_EQ(source.domain, c.domain) << c.what;
        EXPECT_EQ(source.label, c.label) << c.what;
    }
}

TEST(FeedSource, FileIsReadWhenPresentAndSmall)
{
    nexil::test::ScratchFolder folder("feed_source");
    announce::FeedSource source = {"before.test", "before"};
    // A missing file returns false and leaves the source as the caller set it, so values given
    // beforehand serve as defaults.
    EXPECT_FALSE(announce::LoadFeedSource(folder.File("missing.json"), source));
    EXPECT_EQ(source.domain, "before.test");

    const std::string json = R"({"domain":"game.feed.test","label":"donateConfig"})";
    folder.Write("feed.json", json);
    EXPECT_TRUE(announce::LoadFeedSource(folder.File("feed.json"), source));
    EXPECT_EQ(source.domain, "game.feed.test");
    EXPECT_EQ(source.label, "donateConfig");

    // Over 64 KiB: not read at all, however good its start.
    announce::FeedSource untouched = {"before.test", "before"};
    folder.Write("big.json", json + std::string(64 * 1024, ' '));
    // JSON allows spaces after the root, so the size is the one thing wrong with this file.
    EXPECT_FALSE(announce::LoadFeedSource(folder.File("big.json"), untouched));
    EXPECT_EQ(untouched.domain, "before.test");
    folder.Write("edge.json", json + std::string(64 * 1024 - json.size(), ' '));
    // The padding makes the file exactly 65536 bytes, which is still accepted. The source left
    // alone by the refused file now changes, so the limit is inclusive.
    EXPECT_TRUE(announce::LoadFeedSource(folder.File("edge.json"), untouched));
    EXPECT_EQ(untouched.domain, "game.feed.test");
}
