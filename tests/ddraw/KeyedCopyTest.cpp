// The software blit's pixel rules: which source pixel replaces which
// destination pixel under each combination of keys, on the primary and
// elsewhere, and the nearest-neighbour index maps.
#include "ddraw/KeyedCopy.h"

#include <gtest/gtest.h>

namespace {

using keyed_copy::CombineRow;
using keyed_copy::Keys;
using keyed_copy::SourceIndex;

// Sets the source half only. The destination half keeps what a default Keys holds, which the table
// also uses as its "no keys" case.
Keys SourceKey(uint32_t k)
{
    Keys keys;
    keys.hasSource = true;
    keys.source = k;
    return keys;
}

Keys DestinationKey(uint32_t k)
{
    Keys keys;
    keys.hasDestination = true;
    keys.destination = k;
    return keys;
}

// With both keys a pixel must pass both tests: its source colour differs from s and the
// destination's colour equals d.
Keys BothKeys(uint32_t s, uint32_t d)
{
    Keys keys = SourceKey(s);
    keys.hasDestination = true;
    keys.destination = d;
    return keys;
}

TEST(KeyedCopy, RowRules)
{
    // The top byte is 0 on purpose: a skipped pixel keeps 0x00123456, while a written one comes
    // back with 0xFF on top, so the two outcomes can't be confused.
    const uint32_t D = 0x00123456; // destination pixel before the copy
    const struct {
        const char* label;
        Keys keys;
        // On the primary a source pixel is left out when all 32 bits are 0, whatever the keys.
        // 0xFF000000 is black too, but is written.
        bool primary;
        // Compared over all 32 bits, alpha included, though keys match on the low 24 only:
        // destination 0xEE123456 matches key 0x00123456 and becomes 0xFFABCDEF.
        uint32_t source, destination, expected;
    } cases[] = {
        {"no keys: always written, made opaque", Keys(), false, 0x00AABBCC, D, 0xFFAABBCC},
        {"no keys: zero written elsewhere", Keys(), false, 0x00000000, D, 0xFF000000},
        {"no keys: zero not written on the primary", Keys(), true, 0x00000000, D, D},
        {"no keys: black with alpha written on the primary", Keys(), true, 0xFF000000, D, 0xFF000000},
        {"source key: matching colour skipped", SourceKey(0x00FF00FF), false, 0x00FF00FF, D, D},
        {"source key: alpha ignored when matching", SourceKey(0x00FF00FF), false, 0x7FFF00FF, D, D},
        {"source key: key alpha ignored too", SourceKey(0xAAFF00FF), false, 0x00FF00FF, D, D},
        {"source key: other colour written opaque", SourceKey(0x00FF00FF), false, 0x00FF00FE, D, 0xFFFF00FE},
        {"source key on primary: zero skipped", SourceKey(0x00FF00FF), true, 0x00000000, D, D},
        {"source key on primary: other written", SourceKey(0x00FF00FF), true, 0x00010203, D, 0xFF010203},
        {"destination key: written where destination matches", DestinationKey(0x00123456), false, 0x00ABCDEF,
         0xEE123456, 0xFFABCDEF},
        {"destination key: kept elsewhere", DestinationKey(0x00123456), false, 0x00ABCDEF, 0x00123457, 0x00123457},
        {"destination key on primary: zero source kept", DestinationKey(0x00123456), true, 0, D, D},
        {"both keys: source matches", BothKeys(0x00FF00FF, 0x00123456), false, 0x00FF00FF, D, D},
        {"both keys: destination differs", BothKeys(0x00FF00FF, 0x00000001), false, 0x00ABCDEF, D, D},
        {"both keys: written", BothKeys(0x00FF00FF, 0x00123456), false, 0x00ABCDEF, D, 0xFFABCDEF},
        {"both keys on primary: zero source kept", BothKeys(0x00FF00FF, 0x00123456), true, 0, D, D},
    };
    for (const auto& c : cases) {
        // Three pixels are set up but a width of 2 is passed, so the third is a guard against
        // running past the row.
        uint32_t source[3] = {c.source, c.source, c.source};
        uint32_t destination[3] = {c.destination, c.destination, c.destination};
        CombineRow(source, destination, 2, c.keys, c.primary);
        EXPECT_EQ(destination[0], c.expected) << c.label;
        EXPECT_EQ(destination[1], c.expected) << c.label;
        EXPECT_EQ(destination[2], c.destination) << c.label << ": wrote past the row";
    }
}

TEST(KeyedCopy, NearestNeighbourMaps)
{
    // The expected index is i * sourceSize / destinationSize rounded down. For 3 from 2 that is 0,
    // 2/3 and 4/3, giving 0, 0, 1; sampling at pixel centres would give 0, 1, 1.
    const struct {
        int destinationSize, sourceSize;
        std::vector<int> expected;
    } cases[] = {
        {4, 4, {0, 1, 2, 3}}, {8, 4, {0, 0, 1, 1, 2, 2, 3, 3}}, {2, 4, {0, 2}},
        {3, 2, {0, 0, 1}},    {5, 1, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<int> got;
        for (int i = 0; i < c.destinationSize; ++i)
            got.push_back(SourceIndex(i, c.destinationSize, c.sourceSize));
        EXPECT_EQ(got, c.expected) << c.destinationSize << " from " << c.sourceSize;
    }
    // An empty size on either side must yield 0, with no division by zero.
    EXPECT_EQ(SourceIndex(3, 0, 4), 0);
    EXPECT_EQ(SourceIndex(3, 4, 0), 0);
}

} // namespace
