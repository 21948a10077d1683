#include "ProgressView.h"

#include <utility>

void ProgressView::SetCaption(const std::string& text) {
    if (shownCaption_ == text)
        return;
    shownCaption_ = text;
    drawCaption_(text);
    captionChanged_ = true;
}

void ProgressView::SetPosition(int32_t value) {
    pendingPosition_ = value;
    ShowIfDue();
}

void ProgressView::Show() {
    if (!pendingPosition_ && !captionChanged_)
        return;
    drawFrame_(std::exchange(pendingPosition_, std::nullopt), std::exchange(captionChanged_, false));
    frames_.Passed();
}

void ProgressView::ShowIfDue() {
    if (frames_.Due())
        Show();
}
