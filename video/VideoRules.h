// The decisions of video playback that need no DirectShow or device: which
// files go to the renderer on the game's device, how big its surfaces are
// and where a frame lands on the back buffer.
#pragma once

#include <cstdint>

namespace video {

// True when the last ".mv" in the name ends it (case matters: "intro.MV" and
// "intro.mv.avi" are not).
bool IsMvVideoName(const wchar_t* name);

// The smallest power of two not below `value` (1 for 0); values above 2^31
// stay as they are.
std::uint32_t NextPowerOfTwo(std::uint32_t value);

// Heights the renderer hands on for top-down pictures arrive negative,
// reinterpreted as unsigned; the size of the picture is the magnitude.
std::uint32_t PictureHeight(std::uint32_t requested);

// True for the aspect mode that keeps the clip's own aspect ("ratio_original",
// any case); every other name fills the screen.
bool KeepsOriginalAspect(const char* modeName);

struct VideoRect {
    std::uint32_t left, top, right, bottom;
};

// Where a frame goes on a width x height back buffer: filling it, or, when
// `keepAspect`, letter- or pillar-boxed to aspectX:aspectY (a zero part of
// the aspect counts as filling; the signs do not count).
VideoRect VideoDestination(std::uint32_t width, std::uint32_t height, long aspectX, long aspectY, bool keepAspect);

// The video window's place over a width x height back buffer: x, width of
// the whole area computed through the float ratio, top 0, full height.
struct WindowPlace {
    long left, top, width, height;
};
WindowPlace VideoWindowPlace(std::int32_t width, std::int32_t height);

} // namespace video
