#pragma once
// What the update run reported and the screen does not show yet. A run reports far more often
// than anyone can read: the latest caption and gauge position wait here and are drawn at most
// once a frame, and at once when the window needs the screen to be current.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "FrameGate.h"

class ProgressView {
  public:
    // Gets what changed since the last drawing; an unchanged part comes empty.
    using Draw =
        std::function<void(std::optional<std::string> caption, std::optional<int32_t> position)>;

    explicit ProgressView(Draw draw) : draw_(std::move(draw)) {}
    void SetClock(FrameGate::Clock clock) { frames_.SetClock(std::move(clock)); }

    // The run's reports: kept, and drawn when a frame has passed.
    void SetCaption(const std::string& text);
    void SetPosition(int32_t value);
    // Draws what is pending now, before a question or box opens and when the run is over.
    void Show();
    void ShowIfDue();

  private:
    Draw draw_;
    std::optional<std::string> pendingCaption_;
    std::optional<int32_t> pendingPosition_;
    FrameGate frames_;
};
