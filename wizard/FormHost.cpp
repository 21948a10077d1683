// TFormMain, part: the update run's host.
#include "main.h"

#include <utility>

#include "Application.h"
#include "Dialogs.h"

void TFormMain::DrawCaption(const std::string& caption) {
    // The label paints itself at once.
    LabelFileName.SetCaption(caption);
}

void TFormMain::DrawFrame(int32_t position) {
    // The gauge paints itself at once.
    ProgressBar.SetPosition(position);
}

void TFormMain::SetFileCaption(const std::string& text) {
    progress_.SetCaption(text);
}

void TFormMain::SetGaugeMax(int32_t value) {
    progress_.Show();
    ProgressBar.SetMax(value);
}

void TFormMain::SetGaugeVisible(bool visible) {
    progress_.Show();
    ProgressBar.SetVisible(visible);
}

void TFormMain::SetGaugePosition(int32_t value) {
    progress_.SetPosition(value);
}

void TFormMain::ProcessEvents() {
    // The gauge waits for its next frame, the messages for theirs or a reader's next call.
    progress_.ShowIfDue();
    if (events_.Due())
        TakeTurn();
}

void TFormMain::BetweenPieces() {
    if (events_.Due())
        TakeTurn();
}

void TFormMain::TakeTurn() {
    events_.Begin();
    // A quit met here waits until the running command has returned (its QuitHold).
    events_.End(Application().ProcessMessages());
}

int TFormMain::AskUser(const std::string& text, ButtonSet buttons) {
    progress_.Show();
    return dialogs_.AskUser(text, buttons);
}

void TFormMain::ShowWarning(const std::string& text) {
    progress_.Show();
    dialogs_.ShowWarning(text);
}

void TFormMain::ShowError(const std::string& caption, const std::string& text) {
    progress_.Show();
    dialogs_.ShowError(caption, text);
}
