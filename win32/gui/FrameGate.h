#pragma once
// Lets something happen at most once per screen frame. A run reports its progress thousands
// of times a second; drawing each report costs more than the copying it reports, and no one
// can read faster than the screen refreshes.

#include <chrono>
#include <functional>

class FrameGate {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kFrame{16};

    FrameGate() : clock_([] { return std::chrono::steady_clock::now(); }) {}
    // Tests stop time with a clock of their own.
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // True when a frame has passed since the last Passed(), or there was none.
    bool Due() const { return !passed_ || clock_() - last_ >= kFrame; }
    // Something happened now.
    void Passed() {
        last_ = clock_();
        passed_ = true;
    }

  private:
    Clock clock_;
    std::chrono::steady_clock::time_point last_{};
    bool passed_ = false;
};
