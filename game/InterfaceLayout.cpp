#include "game/InterfaceLayout.h"

#include <limits>

namespace {

// The resolution comes from a file the user edits: keep the arithmetic in
// range whatever it says.
int32_t Clamped(int64_t value)
{
    const int64_t low = std::numeric_limits<int32_t>::min();
    const int64_t high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value < low ? low : (value > high ? high : value));
}

} // namespace

InterfaceLayout::InterfaceLayout(int32_t gameWidth, int32_t gameHeight) : gameWidth_(gameWidth)
{
    const int64_t column = 4 * static_cast<int64_t>(gameHeight);
    // Floor, also for a negative height (integer division rounds towards zero).
    columnWidth_ = Clamped(column >= 0 ? column / 3 : -((-column + 2) / 3));
    columnOffset_ = Clamped((static_cast<int64_t>(gameWidth) - columnWidth_) / 2);
}

int32_t InterfaceLayout::Shifted(int32_t x) const
{
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(columnOffset_));
}
