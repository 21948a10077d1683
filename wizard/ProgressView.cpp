#include "ProgressView.h"

#include <utility>

void ProgressView::SetCaption(const std::string& text) {
    pendingCaption_ = text;
    ShowIfDue();
}

void ProgressView::SetPosition(int32_t value) {
    pendingPosition_ = value;
    ShowIfDue();
}

void ProgressView::Show() {
    if (!pendingCaption_ && !pendingPosition_)
        return;
    draw_(std::exchange(pendingCaption_, std::nullopt),
          std::exchange(pendingPosition_, std::nullopt));
    frames_.Passed();
}

void ProgressView::ShowIfDue() {
    if (frames_.Due())
        Show();
}
