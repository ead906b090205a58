/*
 * Decides on each call whether a frame is due, and turns the time between due frames into a rate
 * for the history and a smoothed step. Both come from one timer, restarted only when a frame is
 * due or when a limited call finds it at zero. The rate uses the raw frame time, the step a capped
 * one.
 */
#include "game/FramePacer.h"

#include <algorithm>

void RateHistory::Add(float framesPerSecond)
{
    values_[next_] = framesPerSecond;
    next_ = (next_ + 1) % kSize;
}

float RateHistory::Mean() const
{
    // Slots not yet written count as zeros: after the first 25 frames at 60 the mean is 15, not
    // 60.
    float sum = 0;
    for (float v : values_)
        sum += v;
    return sum / kSize;
}

float FrameTimeSmoother::Add(float seconds)
{
    kept_[count_++] = seconds;
    if (count_ <= kKept)
        return seconds;
    // Seven held: the oldest goes, the six latest are averaged.
    std::copy(kept_ + 1, kept_ + count_, kept_);
    count_ = kKept;
    float sum = 0;
    for (size_t i = 0; i < kKept; ++i)
        sum += kept_[i];
    return sum / kKept;
}

int64_t FramePacer::Elapsed()
{
    return timerStarted_ ? clock_.NowMicroseconds() - timerStart_ : 0;
}

int64_t FramePacer::Restart()
{
    const int64_t elapsed = Elapsed();
    timerStart_ = clock_.NowMicroseconds();
    timerStarted_ = true;
    return elapsed;
}

void FramePacer::SleepUntil(int64_t deadline)
{
    for (int64_t now = clock_.NowMicroseconds(); now < deadline; now = clock_.NowMicroseconds()) {
        // A part of a millisecond left is slept as a whole one.
        const int64_t remaining = (deadline - now + 999) / 1000;
        clock_.SleepMilliseconds(static_cast<uint32_t>(remaining));
    }
}

bool FramePacer::FrameDue(int32_t maxFps)
{
    if (maxFps > 0) {
        const int64_t period = 1000000 / maxFps;
        const int64_t elapsed = Elapsed();
        if (elapsed == 0) {
            Restart();
            return false;
        }
        // At 60 fps the period is 16666 µs; 5000 µs in, 11666 remain and 11666 / 2000 * 1000 gives
        // a sleep of 5000. The call returns false even after sleeping, so a later call has to find
        // the frame due.
        if (elapsed < period) {
            const int64_t remaining = period - elapsed;
            if (remaining >= 1000)
                SleepUntil(clock_.NowMicroseconds() + remaining / 2000 * 1000);
            return false;
        }
    }
    const int64_t frame = Restart();
    // A frame with no measurable time has no rate.
    rates_.Add(frame > 0 ? 1.0f / (static_cast<float>(frame) / 1000000.0f) : 0.0f);
    const int64_t counted = std::min(frame, kLongestFrame);
    smoothed_ = smoother_.Add(static_cast<float>(counted) / 1000000.0f);
    return true;
}
