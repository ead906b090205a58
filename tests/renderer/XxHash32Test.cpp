// xxHash32 against the reference implementation's results (computed with
// the reference library for the same bytes): each branch of the algorithm,
// the stripes of 16 bytes, the 4-byte words and the single bytes left over,
// and a seed.
#include "renderer/XxHash32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(XxHash32, AgreesWithTheReference)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    all += "xyz";
    struct Case {
        std::string bytes;
        uint32_t seed;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0, 0x02CC5D05u},
        {"a", 0, 0x550D7456u},
        {"abc", 0, 0x32D153FFu},
        {"abcd", 0, 0xA3643705u},
        {"0123456789abcde", 0, 0x1DBDFA0Fu},
        {"0123456789abcdef", 0, 0xC2C45B69u},
        {"Nobody inspects the spammish repetition", 0, 0xE2293B2Fu},
        {all, 0, 0x56177CEEu},
        {"abc", 0x9E3779B1u, 0xA1AE7709u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XxHash32(c.bytes.data(), c.bytes.size(), c.seed), c.expected) << c.bytes.size() << " bytes";
}

TEST(XxHash32, ReadsUnalignedData)
{
    std::vector<uint8_t> buffer(64 + 1);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> aligned(buffer.begin() + 1, buffer.end());
    EXPECT_EQ(XxHash32(buffer.data() + 1, 64), XxHash32(aligned.data(), 64));
}

} // namespace
