/*
 * Checks the start-up decisions as plain functions, without starting the game: which window is the
 * main one and how its style changes, whether a script engine file carries its marker, and how
 * scaling and compatibility layers are read. Each test walks a list of inputs and calls the rule
 * once per entry, so a new edge case is one more entry. Entries share no state; those for the
 * marker get a fresh temporary file from FileWithMarkerAt, which the test closes.
 */
#include "startup/StartupRules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace startup;

TEST(MainWindowRule, OnlyTheGameClassByNameWithAStyle)
{
    const char other[] = "Tq8MWFRAMx";
    const char prefix[] = "Tq8MWFRA";
    const char lower[] = "tq8mwfram";
    const char game[] = "Tq8MWFRAM";
    // `className` is an untyped pointer because Windows passes either a string or an atom, a small
    // number in the place of the pointer. Such a value must be recognised before anything reads
    // through it.
    struct Row {
        const void* className;
        uint32_t style;
        bool expected;
    } rows[] = {
        {game, 0x10CF0000, true},
        {game, 1, true},
        {game, 0, false},
        {other, 0x10CF0000, false},
        {prefix, 0x10CF0000, false},
        {lower, 0x10CF0000, false},
        {reinterpret_cast<const void*>(0xC123), 0x10CF0000, false}, // an atom
        {reinterpret_cast<const void*>(0xFFFF), 0x10CF0000, false},
        {nullptr, 0x10CF0000, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsGameMainWindow(row.className, row.style), row.expected)
            << (IsClassNameString(row.className) ? static_cast<const char*>(row.className) : "atom") << " style "
            << std::hex << row.style;
}

TEST(MainWindowRule, MaximizeBoxTogglesClipBitsSet)
{
    const uint32_t maximizeBox = 0x00010000, clip = 0x06000000;
    // 0x10CF0000 has the maximize box and becomes 0x16CE0000; 0x10CE0000 lacks it and becomes
    // 0x16CF0000. The entry that already carries both clip bits shows that they are set, not
    // toggled.
    for (uint32_t style : {0x10CF0000u, 0x10CE0000u, 0x00C00000u, 0x16CF0000u, 0x00010000u}) {
        const uint32_t out = MainWindowStyle(style);
        EXPECT_EQ(out & maximizeBox, (style & maximizeBox) ^ maximizeBox) << std::hex << style;
        EXPECT_EQ(out & clip, clip);
        EXPECT_EQ(out & ~(maximizeBox | clip), style & ~(maximizeBox | clip)) << "other bits kept";
    }
}

// A temporary file with `marker` written at `offset` of a file of `size` bytes.
std::FILE* FileWithMarkerAt(size_t size, size_t offset, const char* marker)
{
    // The caller owns the file; closing it also deletes it.
    std::FILE* f = std::tmpfile();
    std::vector<char> bytes(size, 'x');
    const std::string m = marker;
    // npos leaves nothing but filler. A marker that runs past the end is cut: at offset 95 of 100
    // bytes only "int G" is written.
    if (offset != std::string::npos)
        for (size_t i = 0; i < m.size() && offset + i < size; ++i)
            bytes[offset + i] = m[i];
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // A stream needs a repositioning between writing and reading, and the scan should start at the
    // first byte.
    std::rewind(f);
    return f;
}

TEST(ScriptEngineCheck, MarkerMustLieInTheScannedPrefix)
{
    const size_t limit = kScriptEngineScanSize;
    // At (1 << 20) - 5 the marker has five bytes before the 1 MiB boundary and seven after it, so
    // a search that forgets the end of the previous piece misses it.
    struct Row {
        const char* what;
        size_t size, offset;
        const char* marker;
        bool expected;
    } rows[] = {
        {"at the start", 4096, 0, "int GetSpeed", true},
        {"straddling a read piece", 3 << 20, (1 << 20) - 5, "int GetSpeed", true},
        {"ending at the last scanned byte", limit + 100, limit - 12, "int GetSpeed", true},
        {"one byte past the scanned part", limit + 100, limit - 11, "int GetSpeed", false},
        {"wholly beyond the scanned part", limit + 4096, limit + 10, "int GetSpeed", false},
        {"absent", 8192, std::string::npos, "", false},
        {"case differs", 4096, 100, "int getSpeed", false},
        {"cut short at the end of the file", 100, 95, "int GetSpeed", false},
        {"empty file", 0, std::string::npos, "", false},
    };
    for (const Row& row : rows) {
        std::FILE* f = FileWithMarkerAt(row.size, row.offset, row.marker);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ScriptEngineHasMarker(f), row.expected) << row.what;
        std::fclose(f);
    }
}

TEST(DisplayScalingRule, EffectiveDpiTruncates)
{
    // The expected value is 96 * physical / scaled, rounded down: 1920 over 1280 gives 144.
    struct Row {
        int scaled, physical, dpi;
    } rows[] = {
        {1920, 1920, 96}, {1280, 1920, 144}, {1536, 1920, 120}, {1745, 1920, 105}, // 105.6 -> 105
        {1366, 1366, 96}, {1097, 1366, 119},                                       // 119.54 -> 119
    };
    for (const Row& row : rows)
        EXPECT_EQ(EffectiveDpi(row.scaled, row.physical), row.dpi) << row.scaled << " of " << row.physical;
}

TEST(DisplayScalingRule, LayerTokensAreExactAndCaseSensitive)
{
    // The value is split at single spaces and one piece must equal the layer name. A tab does not
    // split, so it stays part of the piece and spoils the match.
    struct Row {
        const char* value;
        bool marked;
    } rows[] = {
        {"", false},
        {" HIGHDPIAWARE", true},
        {"HIGHDPIAWARE", true},
        {"WIN98 HIGHDPIAWARE", true},
        {"HIGHDPIAWARE WIN98", true},
        {"WIN98 highdpiaware", false},
        {"WIN98", false},
        {"HIGHDPIAWAREX", false},
        {"~ HIGHDPIAWARE", true},
        {"WIN98  HIGHDPIAWARE", true}, // single-space split: an empty piece in between
        {"HIGHDPIAWARE\t", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HasLayer(row.value, kHighDpiAwareLayer), row.marked) << '"' << row.value << '"';
}

} // namespace
