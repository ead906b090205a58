/*
 * Buffers texts, works out where and in what colour they appear on the back buffer, and hands them
 * to a canvas. DrawGameTexts drives the rest: it pops the queue until it is empty, and for each
 * text asks PlaceGameText for a position and a category, then GameTextColour for a colour based on
 * that category. The finished entries collect in a reusable list, so drawing starts only once the
 * queue has been drained and every rectangle measured. The queue and the list carry no lock here.
 */
#include "game/GameText.h"

#include <algorithm>
#include <utility>

bool GameTextQueue::Push(int32_t x, int32_t y, const char* text, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!text || !*text)
        return false;
    // Making room before appending keeps the size at or below kCapacity: with 1000 texts waiting,
    // the oldest goes and the new one becomes the 1000th.
    if (texts_.size() >= kCapacity) {
        texts_.pop_front();
        ++dropped_;
    }
    texts_.emplace_back();
    GameText& queued = texts_.back();
    queued.x = x;
    queued.y = y;
    queued.text = text;
    queued.red = red;
    queued.green = green;
    queued.blue = blue;
    return true;
}

bool GameTextQueue::Pop(GameText* out)
{
    if (texts_.empty())
        return false;
    *out = std::move(texts_.front());
    texts_.pop_front();
    return true;
}

namespace {

// Anchors in 640x480 units.
struct Anchor {
    float x, y;
};

TextPlacement Reanchor(const GameText& text, const TextScreens& s, Anchor anchor, TextCategory category)
{
    // Single precision and truncation at each step, as the layout was made.
    const float gw = static_cast<float>(s.gameWidth), gh = static_cast<float>(s.gameHeight);
    const float bw = static_cast<float>(s.backWidth), bh = static_cast<float>(s.backHeight);
    // The anchor is truncated to whole game pixels before it is subtracted. With a game width of
    // 800 and anchor 16 it is 20, so a text at x 30 lies 10 from it; on a 1920 wide back buffer it
    // lands at 10 + 48 = 58.
    const int32_t gameAnchorX = static_cast<int32_t>(gw * anchor.x / 640.0f);
    const int32_t gameAnchorY = static_cast<int32_t>(gh * anchor.y / 480.0f);
    TextPlacement placed;
    placed.x = static_cast<int32_t>(static_cast<float>(text.x - gameAnchorX) + bw * anchor.x / 640.0f);
    placed.y = static_cast<int32_t>(static_cast<float>(text.y - gameAnchorY) * bh / 720.0f + bh * anchor.y / 480.0f);
    placed.category = category;
    return placed;
}

bool IsInputColour(const GameText& text)
{
    return text.red == kInputRed && text.green == kInputGreen && text.blue == kInputBlue;
}

uint32_t Opaque(uint32_t red, uint32_t green, uint32_t blue)
{
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

} // namespace

TextPlacement PlaceGameText(const GameText& text, const TextScreens& screens)
{
    // The comparisons decide the borders: at 640x480 a text at (320, 100) matches no quadrant and
    // keeps its coordinates, while (320, 300) still counts as lower left.
    const int32_t halfWidth = screens.gameWidth / 2;
    const int32_t halfHeight = screens.gameHeight / 2;
    if (text.x < halfWidth && text.y < halfHeight) {
        if (IsInputColour(text))
            return Reanchor(text, screens, {2, 2}, TextCategory::Input);
        return Reanchor(text, screens, {16, 60}, TextCategory::Output);
    }
    if (text.x > halfWidth && text.y < halfHeight)
        return Reanchor(text, screens, {432, 120}, TextCategory::System);
    if (text.x <= halfWidth && text.y > halfHeight)
        return Reanchor(text, screens, {10, 304}, TextCategory::None);
    TextPlacement kept;
    kept.x = text.x;
    kept.y = text.y;
    return kept;
}

uint32_t GameTextColour(const GameText& text, TextCategory category, const TextStyle& style)
{
    // Category None keeps the game's colour even with custom colours on, which covers the lower
    // left texts and those left in place.
    if (style.customColours && category != TextCategory::None) {
        uint32_t chosen = style.outputColour;
        if (category == TextCategory::Input)
            chosen = style.inputColour;
        else if (category == TextCategory::System)
            chosen = style.systemColour;
        return 0xFF000000u | (chosen & 0x00FFFFFFu);
    }
    return Opaque(text.red, text.green, text.blue);
}

void WriteBackgroundQuads(const TextDrawEntry* entries, size_t count, uint32_t colour, BackgroundVertex* out)
{
    for (size_t i = 0; i < count; ++i) {
        const TextRect& r = entries[i].rect;
        const float left = static_cast<float>(r.left), top = static_cast<float>(r.top);
        const float right = static_cast<float>(r.right), bottom = static_cast<float>(r.bottom);
        const float corners[6][2] = {{left, top},    {right, top}, {left, bottom},
                                     {left, bottom}, {right, top}, {right, bottom}};
        for (const auto& c : corners)
            *out++ = BackgroundVertex{c[0], c[1], 0.0f, 1.0f, colour};
    }
}

void TextDrawList::Reserve(size_t count)
{
    if (entries_.size() < count)
        entries_.resize(count);
}

TextDrawEntry& TextDrawList::Append()
{
    // An entry left from an earlier frame is handed out with its old contents, so the caller must
    // set all its fields. The reference holds only until the list grows again.
    if (count_ == entries_.size())
        entries_.emplace_back();
    return entries_[count_++];
}

size_t DrawGameTexts(GameTextQueue& queue, TextDrawList& list, const TextScreens& screens, const TextStyle& style,
                     TextCanvas& canvas)
{
    list.Reserve(queue.Size());
    list.Clear();
    GameText text;
    while (queue.Pop(&text)) {
        const TextPlacement placed = PlaceGameText(text, screens);
        TextDrawEntry& entry = list.Append();
        // Swapping passes the string's buffer over without a copy; the stale string that comes
        // back is overwritten by the next Pop.
        entry.text.swap(text.text);
        // The right and bottom edges are only the limits given to Measure, which replaces them
        // with the text's extent.
        entry.rect = TextRect{placed.x, placed.y, screens.backWidth, screens.backHeight};
        entry.colour = GameTextColour(text, placed.category, style);
        canvas.Measure(entry.text, &entry.rect);
    }
    // Texts past the limit have already left the queue, so they are lost and not carried over: of
    // 130 queued, 100 are drawn and 30 discarded.
    const size_t drawn = std::min(list.Size(), kMaxDrawnTexts);
    if (drawn == 0)
        return 0;
    if (style.customColours)
        canvas.DrawBackgrounds(list.Entries(), drawn, style.backgroundColour);
    for (size_t i = 0; i < drawn; ++i)
        canvas.DrawEntry(list.Entries()[i]);
    return drawn;
}
