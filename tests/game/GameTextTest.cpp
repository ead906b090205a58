// The game's texts without a device: where each lands on the back buffer,
// its colour, the queue, and what a frame draws, through a canvas that
// records every call and measures each character as 8 x 16 pixels.
#include "game/GameText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds a text in game coordinates. The default grey of 230 differs from the colour that marks
// typed commands, so a row that gives no colour is sorted by its position alone.
GameText Text(int32_t x, int32_t y, uint8_t red = 230, uint8_t green = 230, uint8_t blue = 230)
{
    GameText t;
    t.x = x;
    t.y = y;
    t.text = "line";
    t.red = red;
    t.green = green;
    t.blue = blue;
    return t;
}

// All four sizes have the same type, so a swapped pair still compiles. The order is the game's
// width and height, then the back buffer's.
TextScreens Screens(int32_t gw, int32_t gh, int32_t bw, int32_t bh)
{
    TextScreens s;
    s.gameWidth = gw;
    s.gameHeight = gh;
    s.backWidth = bw;
    s.backHeight = bh;
    return s;
}

// Gives failure messages a readable category. None has no case of its own and falls to the
// default.
const char* Name(TextCategory c)
{
    switch (c) {
    case TextCategory::Output: return "output";
    case TextCategory::Input: return "input";
    case TextCategory::System: return "system";
    default: return "none";
    }
}

TEST(GameTextPlacement, QuadrantsAnchorsAndCategories)
{
    const TextScreens wide = Screens(640, 480, 1280, 720);
    const TextScreens same = Screens(640, 480, 640, 480);
    const TextScreens big = Screens(1024, 768, 1920, 1080);
    // Each row pairs a text with the place and category worked out by hand. The rows on exactly
    // half the width or height pin the comparisons: at x 320 of 640 a text in the upper half
    // belongs to neither side and stays put, while in the lower half it still counts as left and
    // moves by the same 10 and 152 pixels as the row at x 10.
    struct Row {
        const char* what;
        TextScreens screens;
        GameText text;
        int32_t x, y;
        TextCategory category;
    } rows[] = {
        // x' = x - 16 + 1280 * 16 / 640, y' = (y - 60) * 720 / 720 + 720 * 60 / 480
        {"chat line, upper left", wide, Text(20, 70), 36, 100, TextCategory::Output},
        {"typed command: the input colour", wide, Text(20, 40, 255, 120, 105), 22, 41, TextCategory::Input},
        {"one channel off the input colour is chat", wide, Text(20, 40, 255, 120, 106), 36, 70, TextCategory::Output},
        // x' = 400 - 432 + 864, y' = (50 - 120) + 180
        {"upper right", wide, Text(400, 50), 832, 110, TextCategory::System},
        {"lower left", wide, Text(10, 400), 20, 552, TextCategory::None},
        {"lower left at exactly half the width", wide, Text(320, 300), 330, 452, TextCategory::None},
        {"x exactly half the width, upper half: kept", wide, Text(320, 50), 320, 50, TextCategory::None},
        {"y exactly half the height: kept", wide, Text(20, 240), 20, 240, TextCategory::None},
        {"lower right: kept", wide, Text(500, 400), 500, 400, TextCategory::None},
        // Same width: x stays; vertical distances still scale by 480 / 720.
        {"same size: chat", same, Text(20, 70), 20, 66, TextCategory::Output},
        {"same size: system", same, Text(400, 50), 400, 73, TextCategory::System},
        // anchor (16, 60) at 1024x768 is (25, 96); x' = 30 - 25 + 48, y' = (100 - 96) * 1.5 + 135
        {"1024x768 on 1920x1080", big, Text(30, 100), 53, 141, TextCategory::Output},
        // y' = (10 - 60) * 1.0 + 90: above its anchor
        {"above the anchor", wide, Text(20, 10), 36, 40, TextCategory::Output},
    };
    for (const Row& row : rows) {
        const TextPlacement p = PlaceGameText(row.text, row.screens);
        EXPECT_EQ(p.x, row.x) << row.what;
        EXPECT_EQ(p.y, row.y) << row.what;
        EXPECT_EQ(p.category, row.category) << row.what << ": " << Name(p.category);
    }
}

TEST(GameTextColour, OwnColourOrTheCategorysOpaque)
{
    // The output and system colours carry an alpha other than 0xFF on purpose. If the style's
    // alpha leaked through, 0x001DC1E4 would come back unchanged instead of as 0xFF1DC1E4.
    TextStyle on;
    on.customColours = true;
    on.outputColour = 0x40F8EC0A;
    on.inputColour = 0xFF09F914;
    on.systemColour = 0x001DC1E4;
    TextStyle off = on;
    off.customColours = false;
    const GameText t = Text(1, 2, 0x12, 0x34, 0x56);
    struct Row {
        const char* what;
        // A reference is enough here because both styles outlive the table.
        const TextStyle& style;
        TextCategory category;
        uint32_t colour;
    } rows[] = {
        {"off, output: the game's", off, TextCategory::Output, 0xFF123456},
        {"off, system: the game's", off, TextCategory::System, 0xFF123456},
        {"on, output, alpha not used", on, TextCategory::Output, 0xFFF8EC0A},
        {"on, input", on, TextCategory::Input, 0xFF09F914},
        {"on, system, alpha not used", on, TextCategory::System, 0xFF1DC1E4},
        {"on, no category: the game's", on, TextCategory::None, 0xFF123456},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GameTextColour(t, row.category, row.style), row.colour) << row.what;
}

TEST(GameTextQueue, FirstInFirstOutWithoutEmptyTextsAndBounded)
{
    GameTextQueue queue;
    // A refused text returns false and leaves the queue empty. It is not counted as dropped
    // either, as the exact count at the end of this test shows.
    EXPECT_FALSE(queue.Push(1, 2, "", 1, 2, 3)) << "empty text";
    EXPECT_FALSE(queue.Push(1, 2, nullptr, 1, 2, 3)) << "null text";
    EXPECT_TRUE(queue.Empty());

    char buffer[16] = "first";
    EXPECT_TRUE(queue.Push(5, 6, buffer, 7, 8, 9));
    std::snprintf(buffer, sizeof(buffer), "changed"); // the queue holds its own copy
    EXPECT_TRUE(queue.Push(-3, 400, "second", 255, 0, 128));
    // The same object receives each Pop, so the checks after the second one also show that the
    // earlier values were overwritten.
    GameText out;
    ASSERT_TRUE(queue.Pop(&out));
    EXPECT_EQ(out.text, "first");
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(out.y, 6);
    EXPECT_EQ(out.red, 7);
    EXPECT_EQ(out.green, 8);
    EXPECT_EQ(out.blue, 9);
    ASSERT_TRUE(queue.Pop(&out));
    EXPECT_EQ(out.text, "second");
    EXPECT_EQ(out.x, -3);
    EXPECT_EQ(out.blue, 128);
    // This failing Pop confirms that the queue is empty before the overflow part, whose expected
    // size and front element depend on it.
    EXPECT_FALSE(queue.Pop(&out));

    // Many frames' texts without a present in between: only the latest stay.
    const size_t sent = GameTextQueue::kCapacity * 3 + 7;
    // Each x is the push number, so the front element tells how many texts were discarded. With 3
    // * kCapacity + 7 pushes, the first 2 * kCapacity + 7 go and the front holds exactly that
    // number.
    for (size_t i = 0; i < sent; ++i)
        queue.Push(static_cast<int32_t>(i), 0, "t", 0, 0, 0);
    EXPECT_EQ(queue.Size(), GameTextQueue::kCapacity);
    EXPECT_EQ(queue.Dropped(), sent - GameTextQueue::kCapacity);
    ASSERT_TRUE(queue.Pop(&out));
    EXPECT_EQ(out.x, static_cast<int32_t>(sent - GameTextQueue::kCapacity)) << "the oldest went first";
}

TEST(GameTextBackgrounds, TwoTrianglesPerRectangle)
{
    TextDrawEntry entries[2];
    entries[0].rect = TextRect{10, 20, 110, 36};
    entries[1].rect = TextRect{-4, 700, 60, 730};
    // The writer fills a caller-owned array and needs six vertices per entry, so two entries take
    // 12.
    std::vector<BackgroundVertex> v(12);
    WriteBackgroundQuads(entries, 2, 0x50000000, v.data());
    // Each rectangle becomes upper left, upper right, lower left, then lower left, upper right,
    // lower right. The two triangles share a diagonal and both run clockwise on screen, so they
    // face the same way. The coordinates are small whole numbers that a float holds exactly, which
    // makes plain equality sound here.
    const float expected[12][2] = {{10, 20},  {110, 20}, {10, 36},  {10, 36},  {110, 20}, {110, 36},
                                   {-4, 700}, {60, 700}, {-4, 730}, {-4, 730}, {60, 700}, {60, 730}};
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << "vertex " << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << "vertex " << i;
        EXPECT_EQ(v[i].z, 0.0f) << "vertex " << i;
        EXPECT_EQ(v[i].rhw, 1.0f) << "vertex " << i;
        EXPECT_EQ(v[i].colour, 0x50000000u) << "vertex " << i << ": the stored colour, alpha included";
    }
}

// Records the canvas calls; a character is 8 x 16 pixels.
class RecordingCanvas final : public TextCanvas {
public:
    struct Call {
        std::string kind; // "measure", "backgrounds", "text"
        std::string text;
        TextRect rect;
        uint32_t colour = 0;
        size_t count = 0;
        std::vector<TextRect> rects;
    };
    std::vector<Call> calls;

    // The rectangle goes both ways: it arrives with the text's position and the space available,
    // and leaves shrunk to the text's size. A text of 7 characters at left 36 and top 199 ends at
    // right 92 and bottom 215.
    void Measure(const std::string& text, TextRect* rect) override
    {
        Call c;
        c.kind = "measure";
        c.text = text;
        // Copied before the lines below overwrite right and bottom, so a test can check the limits
        // the caller passed in.
        c.rect = *rect;
        calls.push_back(c);
        rect->right = rect->left + 8 * static_cast<int32_t>(text.size());
        rect->bottom = rect->top + 16;
    }
    void DrawBackgrounds(const TextDrawEntry* entries, size_t count, uint32_t colour) override
    {
        Call c;
        c.kind = "backgrounds";
        c.count = count;
        c.colour = colour;
        // The rectangles are copied because the entries belong to the caller's list, which is
        // reused for the next frame.
        for (size_t i = 0; i < count; ++i)
            c.rects.push_back(entries[i].rect);
        calls.push_back(c);
    }
    void DrawEntry(const TextDrawEntry& entry) override
    {
        Call c;
        c.kind = "text";
        c.text = entry.text;
        c.rect = entry.rect;
        c.colour = entry.colour;
        calls.push_back(c);
    }
    size_t Count(const char* kind) const
    {
        size_t n = 0;
        // The comparison is between a std::string and a C string, so it compares contents, and its
        // bool result adds 0 or 1.
        for (const Call& c : calls)
            n += c.kind == kind;
        return n;
    }
};

// The text colours here are already opaque, while the background is translucent, so a background
// colour forced to opaque would show up in the frame test.
TextStyle Custom(bool on)
{
    TextStyle s;
    s.customColours = on;
    s.outputColour = 0xFFF8EC0A;
    s.inputColour = 0xFF09F914;
    s.systemColour = 0xFF1DC1E4;
    s.backgroundColour = 0x50000000;
    return s;
}

TEST(GameTextFrame, MeasuresAllDrawsTheFirstHundred)
{
    GameTextQueue queue;
    // The y values run from 70 to 219, below half of 480, so each text stays in the upper left and
    // counts as chat. The queue must hold at least 150 texts, otherwise the oldest would be
    // dropped and the counts below would fail.
    for (int i = 0; i < 150; ++i)
        queue.Push(20, 70 + i, ("line " + std::to_string(i)).c_str(), 180, 180, 255);
    TextDrawList list;
    RecordingCanvas canvas;
    const TextScreens screens = Screens(640, 480, 1280, 720);
    EXPECT_EQ(DrawGameTexts(queue, list, screens, Custom(true), canvas), 100u);
    EXPECT_TRUE(queue.Empty()) << "every text leaves the queue";
    EXPECT_EQ(canvas.Count("measure"), 150u);
    EXPECT_EQ(canvas.Count("backgrounds"), 1u) << "one draw for all backgrounds";
    EXPECT_EQ(canvas.Count("text"), 100u);

    // Measured from the re-anchored place to the back buffer's corner, in
    // queue order; the backgrounds come before the texts.
    ASSERT_EQ(canvas.calls.size(), 251u);
    for (size_t i = 0; i < 150; ++i) {
        const RecordingCanvas::Call& m = canvas.calls[i];
        ASSERT_EQ(m.kind, "measure");
        EXPECT_EQ(m.text, "line " + std::to_string(i));
        // 20 - 16 + 32 = 36, with the anchor at 16 in the game's 640 pixels and at 32 in the back
        // buffer's 1280.
        EXPECT_EQ(m.rect.left, 36);
        EXPECT_EQ(m.rect.top, 100 + static_cast<int32_t>(i));
        EXPECT_EQ(m.rect.right, 1280);
        EXPECT_EQ(m.rect.bottom, 720);
    }
    const RecordingCanvas::Call& bg = canvas.calls[150];
    ASSERT_EQ(bg.kind, "backgrounds");
    EXPECT_EQ(bg.count, 100u);
    EXPECT_EQ(bg.colour, 0x50000000u);
    ASSERT_EQ(bg.rects.size(), 100u);
    EXPECT_EQ(bg.rects[99].top, 199) << "the hundredth text's measured rectangle";
    EXPECT_EQ(bg.rects[99].bottom, 215);
    EXPECT_EQ(bg.rects[99].right, 36 + 8 * 7);
    for (size_t i = 0; i < 100; ++i) {
        const RecordingCanvas::Call& t = canvas.calls[151 + i];
        ASSERT_EQ(t.kind, "text");
        EXPECT_EQ(t.text, "line " + std::to_string(i));
        EXPECT_EQ(t.rect.top, 100 + static_cast<int32_t>(i));
        EXPECT_EQ(t.rect.bottom, 116 + static_cast<int32_t>(i)) << "the measured rectangle is drawn into";
        EXPECT_EQ(t.colour, 0xFFF8EC0Au) << "chat takes the output colour";
    }

    // The next frame starts from an empty list in the same storage.
    const size_t capacity = list.Capacity();
    // Clearing the record lets the indices start at 0 again: measure, backgrounds, text.
    canvas.calls.clear();
    queue.Push(400, 50, "System: hello", 255, 240, 60);
    EXPECT_EQ(DrawGameTexts(queue, list, screens, Custom(true), canvas), 1u);
    EXPECT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.Capacity(), capacity);
    ASSERT_EQ(canvas.calls.size(), 3u);
    EXPECT_EQ(canvas.calls[1].count, 1u);
    EXPECT_EQ(canvas.calls[2].colour, 0xFF1DC1E4u);

    // With custom colours still on, this also shows that no background call is made for zero
    // entries.
    canvas.calls.clear();
    EXPECT_EQ(DrawGameTexts(queue, list, screens, Custom(true), canvas), 0u);
    EXPECT_TRUE(canvas.calls.empty()) << "an empty queue draws nothing";
}

TEST(GameTextFrame, WithoutCustomColoursNoBackgroundAndTheGamesColours)
{
    GameTextQueue queue;
    queue.Push(20, 70, "Hero: well met", 230, 230, 230);
    queue.Push(20, 40, "> /wave", 255, 120, 105);
    queue.Push(400, 50, "System: frame 1", 255, 240, 60);
    queue.Push(10, 400, "Gold 120", 200, 255, 200);
    // Push refuses the empty text, so the frame draws four texts and not five.
    queue.Push(30, 20, "", 255, 255, 255);
    TextDrawList list;
    RecordingCanvas canvas;
    EXPECT_EQ(DrawGameTexts(queue, list, Screens(640, 480, 1280, 720), Custom(false), canvas), 4u);
    EXPECT_EQ(canvas.Count("backgrounds"), 0u);
    // The colours are the pushed channels behind an opaque alpha: 230 is 0xE6, and 255, 120, 105
    // become 0xFFFF7869. Categories still decide the positions, so "> /wave" lands at 22, 41
    // although its input colour is not replaced.
    const struct {
        const char* text;
        int32_t left, top;
        uint32_t colour;
    } expected[] = {
        {"Hero: well met", 36, 100, 0xFFE6E6E6},
        {"> /wave", 22, 41, 0xFFFF7869},
        {"System: frame 1", 832, 110, 0xFFFFF03C},
        {"Gold 120", 20, 552, 0xFFC8FFC8},
    };
    // Guards the table: the index below moves once per text call, so more than four would run past
    // the last row.
    ASSERT_EQ(canvas.Count("text"), 4u);
    size_t i = 0;
    for (const RecordingCanvas::Call& c : canvas.calls) {
        // The measure calls are in the same record and must not advance the index.
        if (c.kind != "text")
            continue;
        EXPECT_EQ(c.text, expected[i].text);
        EXPECT_EQ(c.rect.left, expected[i].left) << c.text;
        EXPECT_EQ(c.rect.top, expected[i].top) << c.text;
        EXPECT_EQ(c.colour, expected[i].colour) << c.text;
        ++i;
    }
}

} // namespace
