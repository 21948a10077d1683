#pragma once
// When a long run on the window's thread lets the window's messages run. Looking at the queue
// costs (under Wine a good part of copying a small file), so an empty queue is looked at again
// only after a frame, which nobody typing or clicking can tell from at once. A screen reader
// calls from another process one call after the other, and each call waits until the window
// looks: while a reader is at work every chance is taken, but only out of a share of the run's
// own time saved up meanwhile, so that a reader that never stops calling slows the run by no
// more than that share (or by one answer a frame, where an answer costs more than the share
// of a frame).

#include <algorithm>
#include <chrono>

#include "FrameGate.h"

class MessageTurns {
  public:
    using Clock = FrameGate::Clock;
    using Duration = std::chrono::steady_clock::duration;
    // For how long after an answer a reader counts as at work: well above its pause between
    // two calls.
    static constexpr std::chrono::milliseconds kReaderAtWork{100};
    // The share of the run's time that turns may take while a reader is at work, the most
    // saved up for one burst of calls (a reader reading the whole window), and the most owed
    // after one long turn (a box kept open), which a reader then waits for.
    static constexpr int kSharePercent = 4;
    static constexpr std::chrono::milliseconds kMostSaved{500};
    static constexpr std::chrono::milliseconds kMostOwed{50};

    MessageTurns() : clock_([] { return std::chrono::steady_clock::now(); }) {}
    // Tests stop time with a clock of their own.
    void SetClock(Clock clock) {
        frames_.SetClock(clock);
        clock_ = std::move(clock);
    }

    // True when the queue should be looked at now: once a frame, and while a reader is at work
    // at every chance that is paid for.
    bool Due() const {
        if (frames_.Due())
            return true;
        const auto now = clock_();
        return answered_ && now - lastAnswer_ < kReaderAtWork && Saved(now) > Duration::zero();
    }
    // A turn starts.
    void Begin() {
        const auto now = clock_();
        saved_ = Saved(now);
        turnStart_ = now;
    }
    // The turn ends, paid from what was saved; `answered` when it let any message run.
    void End(bool answered) {
        const auto now = clock_();
        saved_ = std::max<Duration>(-kMostOwed, saved_ - (now - turnStart_));
        lastEnd_ = now;
        ended_ = true;
        frames_.Passed();
        if (answered) {
            answered_ = true;
            lastAnswer_ = now;
        }
    }

  private:
    // What is saved by `now`: the run's time since the last turn has earned its share.
    Duration Saved(std::chrono::steady_clock::time_point now) const {
        if (!ended_)
            return saved_;
        return std::min<Duration>(kMostSaved, saved_ + (now - lastEnd_) * kSharePercent / 100);
    }

    Clock clock_;
    FrameGate frames_;
    bool answered_ = false;
    bool ended_ = false;
    std::chrono::steady_clock::time_point turnStart_{}, lastEnd_{}, lastAnswer_{};
    Duration saved_{};
};
