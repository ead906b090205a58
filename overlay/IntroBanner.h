// The welcome banner's rules, apart from the device: when it shows, what it
// says and where it goes.
#pragma once

#include <cstdint>
#include <string>

namespace PluginSDK {
struct IContext;
}

namespace intro {

// Ten presented frames are counted first; then the banner is drawn while the
// game time since it became visible is below the duration; then it is done.
// A build without the update hook has no game time: there the time between
// presented frames that had no game update counts instead, or the banner
// would stay for good.
class IntroSchedule {
public:
    static constexpr int kFramesBeforeShown = 10;
    static constexpr int64_t kDurationMicroseconds = 7000000;

    enum class Step { Counted, Draw, Finish };

    // One presented frame, at `nowMicroseconds` of a steady clock.
    Step OnPresent(int64_t nowMicroseconds);
    // One game update: the time counts only once the banner is visible.
    void OnGameUpdate(float delta);

    bool Visible() const { return visible_; }
    double Elapsed() const { return elapsedMicroseconds_ / 1e6; }
    int FramesCounted() const { return frames_; }

private:
    int frames_ = 0;
    bool visible_ = false;
    bool updatedSincePresent_ = false;
    int64_t lastPresentMicroseconds_ = 0;
    // Whole microseconds: summed exactly, whatever precision the FPU keeps
    // (Direct3D 9 sets it to single, where seventy steps of 0.1 s fall short
    // of 7 s).
    int64_t elapsedMicroseconds_ = 0;
};

// The welcome line and the hint line; with plug-ins, a header line and one
// line "name(entry)" per plug-in the context enumerates. UTF-8.
std::string BuildIntroText(PluginSDK::IContext* context);

struct TextRect {
    int32_t left, top, right, bottom;
};

// (8, 8, w, h) for a game of w x h; while the game shows its stretched 4:3
// main menu, moved right by the margin left of the centred 4:3 column.
TextRect IntroTextRect(int32_t width, int32_t height, bool menuStretched);

} // namespace intro
