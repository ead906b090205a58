// The combo counter's rules: which hits count and when a combo ends, the
// pose map file, the counter's text and the pieces of its picture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/TextEncoding.h"
#include "game/ComboRules.h"
#include "tests/support/ScratchFolder.h"

using combo::ComboCounter;
using combo::PicturePiece;
using combo::PoseNames;

namespace {

const char kMark[] = "\xEF\xBB\xBF"; // UTF-8 byte-order mark
// The count follows these two UTF-16 units in the counter's text, so the fixed part of a one-digit
// text is 2 + 1 + 1 = 4 units. The long-name test relies on that when it compares the first four.
const std::u16string kCombo = u"\u9023\u64CA";

TEST(ComboCounter, HitsWithinTheLimitCountAndTheComboEndsPastIt)
{
    ComboCounter counter;
    counter.OnPlayerControlled(7);
    counter.OnHit(7, 12); // at 0.0 s
    // Three steps bring the timer to 1.5 s, still under the 2.0 s limit, so the next hit joins the
    // same combo. Halves are exact in binary floating point, so the sums carry no rounding error.
    for (int i = 0; i < 3; ++i)
        counter.OnGameUpdate(0.5f, 2.0f);
    counter.OnHit(7, 6); // at 1.5 s
    EXPECT_TRUE(counter.Active());
    EXPECT_EQ(counter.Count(), 2u);
    EXPECT_EQ(counter.Hits(), (std::vector<int32_t>{12, 6}));
    EXPECT_EQ(counter.Elapsed(), 0.0f) << "each hit restarts the timer";

    for (int i = 0; i < 4; ++i)
        counter.OnGameUpdate(0.5f, 2.0f); // 2.0 s after the last hit: not past the limit
    EXPECT_TRUE(counter.Active());
    EXPECT_EQ(counter.Count(), 2u);
    // The fifth step makes 2.5 s, past the limit. Ending a combo clears the count and the timer
    // together.
    counter.OnGameUpdate(0.5f, 2.0f);
    EXPECT_FALSE(counter.Active());
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(counter.Elapsed(), 0.0f);

    counter.OnHit(7, 3);
    EXPECT_EQ(counter.Count(), 1u) << "a new combo starts from one";
}

TEST(ComboCounter, OnlyThePlayersHitsCount)
{
    struct Row {
        const char* what;
        bool controlled;
        int32_t player;
        int32_t source;
        bool counts;
    } rows[] = {
        {"the player's hit", true, 101, 101, true},
        {"another character's hit", true, 101, 102, false},
        {"before any control, a real id", false, 0, 101, false},
        {"before any control, source -1", false, 0, -1, true},
        {"control moved on", true, 102, 101, false},
    };
    for (const Row& r : rows) {
        ComboCounter counter;
        // The id is -1 until control is reported, which explains the row where source -1 counts:
        // the hit's source is compared with the stored id, and the unset value gets no special
        // treatment.
        EXPECT_EQ(counter.PlayerId(), -1);
        if (r.controlled)
            counter.OnPlayerControlled(r.player);
        counter.OnHit(r.source, 4);
        EXPECT_EQ(counter.Active(), r.counts) << r.what;
        EXPECT_EQ(counter.Count(), r.counts ? 1u : 0u) << r.what;
    }

    // Another character's hit does not extend the player's combo either.
    ComboCounter counter;
    counter.OnPlayerControlled(5);
    counter.OnHit(5, 1);
    // The steps add up to 2.5 s. If the hit from 6 restarted the timer, only 1.0 s would have
    // passed at the end and the combo would still be active.
    counter.OnGameUpdate(1.5f, 2.0f);
    counter.OnHit(6, 1);
    counter.OnGameUpdate(1.0f, 2.0f);
    EXPECT_FALSE(counter.Active()) << "2.5 s after the player's last hit";
}

TEST(ComboCounter, IdleTimeDoesNotAccumulate)
{
    ComboCounter counter;
    counter.OnPlayerControlled(1);
    // About ten seconds pass here, well over the 3.0 s limit, yet the timer must stay at exactly
    // zero because no combo is running.
    for (int i = 0; i < 100; ++i)
        counter.OnGameUpdate(0.1f, 3.0f);
    EXPECT_EQ(counter.Elapsed(), 0.0f);
    counter.OnHit(1, 0);
    counter.OnGameUpdate(2.9f, 3.0f);
    EXPECT_TRUE(counter.Active()) << "the idle seconds before the hit are not charged to it";
    EXPECT_GE(counter.Hits().capacity(), ComboCounter::kReservedHits);
}

// Expected names go through the framework's own conversion, so a row using this checks that the
// parser agrees with Utf8ToUtf16, not which code units come out.
std::u16string U(const char* utf8)
{
    return nexil::Utf8ToUtf16(std::string(utf8));
}

TEST(PoseMap, LinesFieldsAndRepeats)
{
    const std::string bom = kMark;
    // The first field is the number and the second the name; further fields are dropped, as "rest"
    // is. Carriage returns vanish wherever they stand, so "\r6 knee\r\r\n" reads as "6 knee". A
    // non-numeric key such as "abc" becomes 0. The "\xFF" literal is kept apart from "b" because a
    // hex escape would otherwise swallow the b as another digit.
    struct Row {
        const char* what;
        std::string text;
        PoseNames expected;
    } rows[] = {
        {"mark, two lines", bom + "1 jab\n2 hook\n", {{1, u"jab"}, {2, u"hook"}}},
        {"notes and empty lines", bom + "; 3 note\n\n3 kick\n;\n", {{3, u"kick"}}},
        {"a later line wins", bom + "12 first\n12 second\n", {{12, u"second"}}},
        {"no name", bom + "9\n", {{9, u""}}},
        {"carriage returns", bom + "4 elbow\r\n5\r\n\r6 knee\r\r\n", {{4, u"elbow"}, {5, u""}, {6, u"knee"}}},
        {"runs of spaces, leading spaces", bom + "   7    sweep   rest\n", {{7, u"sweep"}}},
        {"negative and non-numeric values", bom + "-5 low\nabc odd\n", {{-5, u"low"}, {0, u"odd"}}},
        {"UTF-8 names", bom + "8 \xE5\x9B\x9E\xE6\x97\x8B\n", {{8, U("\xE5\x9B\x9E\xE6\x97\x8B")}}},
        {"ill-formed UTF-8", bom + "8 a" + "\xFF" + "b\n", {{8, u"a\uFFFDb"}}},
        {"no mark: the first line stays", "1 jab\n", {{1, u"jab"}}},
        {"empty file", "", {}},
        {"mark only", bom, {}},
        {"no final line feed", bom + "10 thrust", {{10, u"thrust"}}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(combo::ParsePoseMap(r.text), r.expected) << r.what;
}

TEST(PoseMap, OnlyTheFirst20480BytesAreRead)
{
    std::string text = std::string(kMark) + "1 kept\n";
    // The text so far is 3 + 7 = 10 bytes, and the 3 subtracted covers "; " and the line feed. The
    // note therefore ends exactly at the limit, and "2 beyond" starts on the first unread byte.
    text += "; " + std::string(combo::kPoseMapMaxBytes - text.size() - 3, 'x') + "\n";
    text += "2 beyond\n";
    const PoseNames names = combo::ParsePoseMap(text);
    EXPECT_EQ(names, (PoseNames{{1, u"kept"}}));

    // A line cut by the limit keeps what lies before it.
    std::string cut(combo::kPoseMapMaxBytes - 6, '\n');
    // Six bytes remain before the limit, enough for "3 abcd"; "ef" and the line feed fall outside.
    cut += "3 abcdef\n";
    EXPECT_EQ(combo::ParsePoseMap(cut), (PoseNames{{3, u"abcd"}}));
}

TEST(PoseMap, FilesReadWhenTheyCanBe)
{
    // The folder's name holds a space and a non-ASCII character, so opening the file also tests
    // the path's encoding.
    nexil::test::ScratchFolder folder("pose map \xE5\x9B\xBE");
    folder.Write("PoseMap.txt", std::string(kMark) + "12 slash\n");
    // Entry 99 serves both outcomes: it must survive a failed read and be gone after a successful
    // one, which replaces the map instead of merging into it.
    PoseNames names = {{99, u"kept"}};
    EXPECT_FALSE(combo::ReadPoseMap(folder.File("missing.txt"), &names));
    EXPECT_EQ(names, (PoseNames{{99, u"kept"}})) << "a missing file changes nothing";
    EXPECT_TRUE(combo::ReadPoseMap(folder.File("PoseMap.txt"), &names));
    EXPECT_EQ(names, (PoseNames{{12, u"slash"}}));
}

TEST(ComboText, CountAndTheLastPosesName)
{
    const PoseNames names = {{6, u"smash"}, {12, u"slash"}};
    // The number is the length of the hit list, and the name is looked up for its last pose only.
    // Pose 40 is not in the map, so that text stops after the line feed. Unlike the picture, the
    // text shows a three-digit count whole.
    struct Row {
        std::vector<int32_t> hits;
        std::u16string expected;
    } rows[] = {
        {{12, 12, 6, 12, 40}, kCombo + u"5\n"}, // the last pose has no name
        {{40, 6}, kCombo + u"2\nsmash"},
        {{12}, kCombo + u"1\nslash"},
        {std::vector<int32_t>(123, 6), kCombo + u"123\nsmash"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(combo::ComboText(r.hits, names), r.expected) << r.hits.size() << " hits";

    // The name alone is made longer than the text limit, so the cut must fall on its tail and
    // leave the heading and count intact.
    const PoseNames longName = {{1, std::u16string(2000, u'x')}};
    const std::u16string text = combo::ComboText({1}, longName);
    EXPECT_EQ(text.size(), combo::kComboTextLimit);
    EXPECT_EQ(text.substr(0, 4), kCombo + u"1\n");
}

TEST(ComboPicture, BackgroundThenTensWhenThereAreAnyThenOnes)
{
    const int bg = PicturePiece::kBackground;
    // Only the last two digits are drawn, tens at x 48 and ones at x 86. 123 gives 2 and 3, while
    // 100 leaves tens 0, which is omitted, and ones 0, which is still drawn.
    struct Row {
        size_t count;
        std::vector<PicturePiece> expected;
    } rows[] = {
        {7, {{bg, 0, 0}, {7, 86, 8}}},
        {123, {{bg, 0, 0}, {2, 48, 8}, {3, 86, 8}}},
        {10, {{bg, 0, 0}, {1, 48, 8}, {0, 86, 8}}},
        {99, {{bg, 0, 0}, {9, 48, 8}, {9, 86, 8}}},
        {100, {{bg, 0, 0}, {0, 86, 8}}},
        {1, {{bg, 0, 0}, {1, 86, 8}}},
    };
    for (const Row& r : rows) {
        const std::vector<PicturePiece> got = combo::ComboPicture(r.count);
        // This must stop the test on a mismatch, because the loop below indexes the expected
        // pieces by the size of the actual list.
        ASSERT_EQ(got.size(), r.expected.size()) << r.count << " hits";
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].image, r.expected[i].image) << r.count << " hits, piece " << i;
            EXPECT_EQ(got[i].x, r.expected[i].x) << r.count << " hits, piece " << i;
            EXPECT_EQ(got[i].y, r.expected[i].y) << r.count << " hits, piece " << i;
        }
    }
}

} // namespace
