// The game lays its interface out for a 4:3 screen. At a wider resolution
// the layout hooks keep it in a centred column of 4:3 width: the interface
// is scaled for that column and its elements are moved right by the margin
// on either side.
#pragma once

#include <cstdint>

class InterfaceLayout {
public:
    InterfaceLayout(int32_t gameWidth, int32_t gameHeight);

    int32_t GameWidth() const { return gameWidth_; }
    // floor(4 * height / 3).
    int32_t ColumnWidth() const { return columnWidth_; }
    // (width - column width) / 2, rounded towards zero.
    int32_t ColumnOffset() const { return columnOffset_; }
    // The interface scale for the column: column width / 640.
    float Scale() const { return static_cast<float>(columnWidth_) / 640.0f; }
    // x moved by the column offset; wraps instead of overflowing on absurd values.
    int32_t Shifted(int32_t x) const;

private:
    int32_t gameWidth_;
    int32_t columnWidth_;
    int32_t columnOffset_;
};
