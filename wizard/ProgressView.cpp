/*
 * Draws a changed caption at once, but keeps only the newest gauge position until a frame is due
 * or Show is called.
 */
#include "ProgressView.h"

#include <utility>

void ProgressView::SetCaption(const std::string& text) {
    if (shownCaption_ == text)
        return;
    shownCaption_ = text;
    drawCaption_(text);
}

void ProgressView::SetPosition(int32_t value) {
    pendingPosition_ = value;
    ShowIfDue();
}

void ProgressView::Show() {
    if (!pendingPosition_)
        return;
    // Emptied before drawing, so a nested Show finds nothing pending.
    drawFrame_(*std::exchange(pendingPosition_, std::nullopt));
    frames_.Passed();
}

void ProgressView::ShowIfDue() {
    if (frames_.Due())
        Show();
}
