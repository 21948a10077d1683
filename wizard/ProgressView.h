#pragma once
// What the update run reported, on its way to the screen. The file caption is drawn as soon as
// it changes, once per file: a slow small file must not show the previous file's name. The
// gauge moves far more often than anyone can read: its latest position waits here and is drawn
// at most once a frame, and at once when the window needs the screen to be current.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "FrameGate.h"

class ProgressView {
  public:
    using DrawCaption = std::function<void(const std::string& caption)>;
    // A frame's drawing: the gauge's latest position.
    using DrawFrame = std::function<void(int32_t position)>;

    ProgressView(DrawCaption drawCaption, DrawFrame drawFrame)
        : drawCaption_(std::move(drawCaption)), drawFrame_(std::move(drawFrame)) {}
    void SetClock(FrameGate::Clock clock) { frames_.SetClock(std::move(clock)); }

    // The run's reports: a new caption is drawn now; a position when a frame has passed.
    void SetCaption(const std::string& text);
    void SetPosition(int32_t value);
    // Draws what is pending now, before a question or box opens and when the run is over.
    void Show();
    void ShowIfDue();

  private:
    DrawCaption drawCaption_;
    DrawFrame drawFrame_;
    std::optional<std::string> shownCaption_;
    std::optional<int32_t> pendingPosition_;
    FrameGate frames_;
};
