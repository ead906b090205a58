// The lookup tables: deterministic, equal to the data built into the
// program, and holding the values worked out by hand from the area and
// search definitions.
#include "tools/smaatables/SmaaTableData.h"
#include "tools/smaatables/SmaaTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace smaa;

struct Texel {
    int takes, gives;
};

Texel AreaAt(const std::vector<uint8_t>& t, int x, int y)
{
    size_t at = static_cast<size_t>(y) * kAreaPitch + x * 2;
    return Texel{t[at], t[at + 1]};
}

TEST(SmaaTables, DeterministicAndBuiltIn)
{
    std::vector<uint8_t> area = BuildAreaTable(), search = BuildSearchTable();
    ASSERT_EQ(area.size(), 160u * 560u * 2u);
    ASSERT_EQ(search.size(), 66u * 33u);
    EXPECT_EQ(area, BuildAreaTable());
    EXPECT_EQ(search, BuildSearchTable());
    EXPECT_EQ(std::memcmp(area.data(), kAreaTableData, area.size()), 0);
    EXPECT_EQ(std::memcmp(search.data(), kSearchTableData, search.size()), 0);
}

// Values by hand. Orthogonal cells: x = 16 * left code + sqrt(left
// distance), y = 16 * right code + sqrt(right distance); the line runs from
// height +-1/2 at a bent end to 0 at the middle of the line.
TEST(SmaaTables, AreaEntriesByHand)
{
    std::vector<uint8_t> t = BuildAreaTable();
    struct Case {
        const char* what;
        int x, y;
        Texel want;
    } cases[] = {
        // L on the pixel's side, line of one pixel: triangle 1/2 * 1/2 * 1/2.
        {"L, one pixel", 48, 0, {32, 0}},
        // Z through one pixel: 1/8 below, 1/8 above.
        {"Z, one pixel", 48, 16, {32, 32}},
        // U on the pixel's side: -1/2 at both ends of the pixel, 0 at its middle.
        {"U, one pixel", 48, 48, {64, 0}},
        // Neighbour-side L, 1 pixel to the left, 4 to the right: the line
        // falls from 1/2 at x = -1 to 0 at x = 2, so 1/3 .. 1/6 over the pixel.
        {"L, d = (1, 4)", 16 + 1, 0 + 2, {0, 64}},
        // No crossing edges, or crossing both ways: flat.
        {"flat", 5, 7, {0, 0}},
        {"both ways", 64 + 3, 64 + 3, {0, 0}},
        // Sub-table 1 (offset -1/4): the pixel-side end sits at -3/4.
        {"L, offset -1/4", 48, 80, {48, 0}},
        // Diagonal cells: x = 80 + 20 * start code + d1, y = 20 * end code + d2.
        // No bends: the 45-degree line cuts 1/8 from each side.
        {"diagonal, straight", 80 + 7, 3, {32, 32}},
        // Horizontal start, one stair pixel: the shift falls from 1/4 to 0
        // over the first half; (1/2 - u)^2 / 2 integrates to 0.0990, its
        // counterpart to 0.1615.
        {"diagonal, bent start", 100, 0, {25, 41}},
        // Vertical end mirrors it.
        {"diagonal, vertical end", 80, 40, {25, 41}},
    };
    for (const Case& c : cases) {
        Texel got = AreaAt(t, c.x, c.y);
        EXPECT_EQ(got.takes, c.want.takes) << c.what;
        EXPECT_EQ(got.gives, c.want.gives) << c.what;
    }
}

TEST(SmaaTables, OrthoAreaIsSymmetric)
{
    // Mirroring the line swaps its ends; swapping sides swaps the channels.
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            for (double dl : {0.0, 1.0, 9.0, 49.0})
                for (double dr : {0.0, 4.0, 25.0}) {
                    Area x = OrthoArea(a, b, dl, dr, 0.0), y = OrthoArea(b, a, dr, dl, 0.0);
                    EXPECT_NEAR(x.takes, y.takes, 1e-12);
                    EXPECT_NEAR(x.gives, y.gives, 1e-12);
                    int sa = a == 1 ? 3 : a == 3 ? 1 : a, sb = b == 1 ? 3 : b == 3 ? 1 : b;
                    Area z = OrthoArea(sa, sb, dl, dr, 0.0);
                    EXPECT_NEAR(x.takes, z.gives, 1e-12);
                    EXPECT_NEAR(x.gives, z.takes, 1e-12);
                }
}

// Search texels: x = round(32 * crossing), y = round(32 * line) in the left
// half (near pixel weighted 3/4), 33 + ... in the right half (weighted 1/4).
TEST(SmaaTables, SearchEntriesByHand)
{
    std::vector<uint8_t> t = BuildSearchTable();
    struct Case {
        const char* what;
        int x, y, count;
    } cases[] = {
        {"both continue", 0, 32, 2},
        {"near only", 0, 24, 1},
        {"far only", 0, 8, 0},
        {"none", 0, 0, 0},
        {"near crossing", 24, 32, 0},
        {"far crossing", 8, 32, 1},
        {"right half, near only", 33 + 0, 8, 1},
        {"right half, far only", 33 + 0, 24, 0},
        {"right half, far crossing", 33 + 24, 32, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t[c.y * kSearchPitch + c.x], c.count * 127) << c.what;
    EXPECT_EQ(SearchCount(false, false, true, true), 2);
    EXPECT_EQ(SearchCount(false, true, true, true), 1);
    EXPECT_EQ(SearchCount(true, false, true, true), 0);
}

} // namespace
