#include "ProgressView.h"

#include <utility>

void ProgressView::SetCaption(const std::string& text) {
    if (shownCaption_ == text)
        return;
    shownCaption_ = text;
    drawCaption_(text);
    framePending_ = true;
}

void ProgressView::SetPosition(int32_t value) {
    pendingPosition_ = value;
    framePending_ = true;
    ShowIfDue();
}

void ProgressView::Show() {
    if (!framePending_)
        return;
    framePending_ = false;
    drawFrame_(std::exchange(pendingPosition_, std::nullopt));
    frames_.Passed();
}

void ProgressView::ShowIfDue() {
    if (frames_.Due())
        Show();
}
