// The game draws its chat lines, typed commands and status messages with its
// own low-resolution text routine, laid out for a 640x480 screen. Each text
// it draws is queued here instead; at the end of the frame the queue is
// drawn with a scalable font at the matching place of the back buffer,
// recoloured by category and on a translucent background when the settings
// ask for it. What needs no device lives here: the queue, the re-anchoring,
// the colours and the order of drawing, through a canvas the caller gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// One text the game asked to draw.
struct GameText {
    int32_t x = 0;    // left edge, game screen coordinates
    int32_t y = 0;    // top edge
    std::string text; // system code page, copied
    uint8_t red = 0, green = 0, blue = 0;
};

// First in, first out; emptied once per presented frame. The game keeps
// sending its lines at every update, also while no frame is presented (the
// window minimised, a map loading), so the queue keeps only the latest
// kCapacity texts, ten times what one frame draws; older ones are dropped.
class GameTextQueue {
public:
    static constexpr size_t kCapacity = 1000;

    // An empty (or null) text is not queued. Returns whether it was.
    bool Push(int32_t x, int32_t y, const char* text, uint8_t red, uint8_t green, uint8_t blue);
    // False when the queue is empty.
    bool Pop(GameText* out);
    void Clear() { texts_.clear(); }
    size_t Size() const { return texts_.size(); }
    bool Empty() const { return texts_.empty(); }
    // Texts dropped for want of room since the queue was made.
    uint64_t Dropped() const { return dropped_; }

private:
    std::deque<GameText> texts_;
    uint64_t dropped_ = 0;
};

enum class TextCategory { None, Output, Input, System };

// The game's resolution and the back buffer's.
struct TextScreens {
    int32_t gameWidth = 640;
    int32_t gameHeight = 480;
    int32_t backWidth = 640;
    int32_t backHeight = 480;
};

struct TextPlacement {
    int32_t x = 0;
    int32_t y = 0;
    TextCategory category = TextCategory::None;
};

// The quadrant of the game's screen decides the anchor and the category:
// upper left is chat (typed input when in the game's input colour), upper
// right system information, lower left a status line; the rest stays put.
// Horizontal distances from the anchor stay as they are, vertical ones
// scale with the font (back-buffer height / 720).
TextPlacement PlaceGameText(const GameText& text, const TextScreens& screens);

// The colour a typed command has in the game.
constexpr uint8_t kInputRed = 255, kInputGreen = 120, kInputBlue = 105;

// The chat-font settings the drawing uses; colours are D3DCOLORs.
struct TextStyle {
    bool customColours = false;
    uint32_t outputColour = 0;
    uint32_t inputColour = 0;
    uint32_t systemColour = 0;
    uint32_t backgroundColour = 0;
};

// Opaque: the text's own colour, or with custom colours on and a category
// that category's red, green and blue (its alpha is not used).
uint32_t GameTextColour(const GameText& text, TextCategory category, const TextStyle& style);

struct TextRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct TextDrawEntry {
    std::string text;
    TextRect rect;
    uint32_t colour = 0;
};

// A pre-transformed, coloured vertex (D3DFVF_XYZRHW | D3DFVF_DIFFUSE).
struct BackgroundVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(BackgroundVertex) == 20, "the background vertex buffer's stride");

// At most this many texts are drawn in a frame; the background vertex
// buffer holds one quad of two triangles for each.
constexpr size_t kMaxDrawnTexts = 100;
constexpr size_t kBackgroundVertexCount = kMaxDrawnTexts * 6;

// Two triangles over each entry's rectangle: (left, top), (right, top),
// (left, bottom), (left, bottom), (right, top), (right, bottom); z 0, rhw 1.
// `out` holds 6 * count vertices.
void WriteBackgroundQuads(const TextDrawEntry* entries, size_t count, uint32_t colour, BackgroundVertex* out);

// Where the drawing goes: the font and the device.
class TextCanvas {
public:
    virtual ~TextCanvas() = default;
    // Shrinks `rect` to the extent of `text` drawn from its top left.
    virtual void Measure(const std::string& text, TextRect* rect) = 0;
    // One draw for the backgrounds of all `count` entries.
    virtual void DrawBackgrounds(const TextDrawEntry* entries, size_t count, uint32_t colour) = 0;
    virtual void DrawEntry(const TextDrawEntry& entry) = 0;
};

// The per-frame draw list; its storage is kept from frame to frame.
class TextDrawList {
public:
    void Clear() { count_ = 0; }
    void Reserve(size_t count);
    TextDrawEntry& Append();
    size_t Size() const { return count_; }
    const TextDrawEntry* Entries() const { return entries_.data(); }
    size_t Capacity() const { return entries_.size(); }

private:
    std::vector<TextDrawEntry> entries_;
    size_t count_ = 0;
};

// Empties the queue into the draw list, each text re-anchored, coloured and
// measured, then draws the first kMaxDrawnTexts: their backgrounds first
// when custom colours are on, then the texts in queue order. Returns how
// many were drawn.
size_t DrawGameTexts(GameTextQueue& queue, TextDrawList& list, const TextScreens& screens, const TextStyle& style,
                     TextCanvas& canvas);
