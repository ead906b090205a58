// Paces the game loop to a frame-rate limit. The game calls its update
// routine far more often than frames are due; each call before the period
// has elapsed is swallowed, sleeping half of the remaining time when at
// least a millisecond remains, which keeps the frame punctual without
// spinning. Due frames yield a smoothed time step for the game's events.
#pragma once

#include <cstddef>
#include <cstdint>

// Time and sleep, so the arithmetic can run on a scripted clock.
class PacerClock {
public:
    virtual ~PacerClock() = default;
    // Monotonic, whole microseconds.
    virtual int64_t NowMicroseconds() = 0;
    virtual void SleepMilliseconds(uint32_t milliseconds) = 0;
};

// Instantaneous frames per second of the last 100 frames, for the overlay's
// plot: a ring that starts at zero, written at WriteIndex.
class RateHistory {
public:
    static constexpr size_t kSize = 100;

    void Add(float framesPerSecond);
    const float* Values() const { return values_; }
    size_t WriteIndex() const { return next_; }
    float Mean() const;

private:
    float values_[kSize] = {};
    size_t next_ = 0;
};

// Mean of the last six frame times once seven have been seen; before that,
// the latest one.
class FrameTimeSmoother {
public:
    static constexpr size_t kKept = 6;

    // Seconds in; the smoothed frame time out.
    float Add(float seconds);

private:
    float kept_[kKept + 1] = {};
    size_t count_ = 0;
};

class FramePacer {
public:
    explicit FramePacer(PacerClock& clock) : clock_(clock) {}

    // True when a frame is due under the limit (0: no limit). Sleeps on the
    // clock while the period has not elapsed.
    bool FrameDue(int32_t maxFps);

    // The step of the last due frame in seconds; 0.1 before the first one.
    float SmoothedFrameTime() const { return smoothed_; }
    const RateHistory& Rates() const { return rates_; }

    static constexpr int64_t kLongestFrame = 100000; // µs a frame counts at most

private:
    // The frame timer: reads 0 until it is first restarted.
    int64_t Elapsed();
    int64_t Restart();
    void SleepUntil(int64_t deadline);

    PacerClock& clock_;
    bool timerStarted_ = false;
    int64_t timerStart_ = 0;
    float smoothed_ = 0.1f;
    FrameTimeSmoother smoother_;
    RateHistory rates_;
};
