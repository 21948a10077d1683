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
    // The gauge and the messages each wait for their next frame.
    progress_.ShowIfDue();
    if (!events_.Due())
        return;
    // A quit met here waits until the running command has returned (its QuitHold). While
    // messages keep coming (a screen reader's calls, one after the other) every chance is taken;
    // a frame's wait starts when the queue was found empty.
    if (!Application().ProcessMessages())
        events_.Passed();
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
