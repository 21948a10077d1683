#pragma once
// The program's own question dialog: a question-mark icon, the word-wrapped question in the
// message-box font, and a centred row of buttons from a button set.

#include <string>
#include <vector>

#include <windows.h>

#include "UpdateHost.h"

inline constexpr const char* kQuestionTitle = "Підтвердження";

struct QuestionButton {
    ButtonKind kind;
    const char* caption;
    int result;  // also the button's control id
};

// The buttons of a set in kind order. Kinds the program never asks with have no caption and
// are left out.
std::vector<QuestionButton> QuestionButtons(ButtonSet buttons);

// Pixel layout of the dialog's client area, from measured sizes.
struct QuestionMetrics {
    int dpi = 96;
    SIZE icon{32, 32};
    SIZE text{0, 0};       // the wrapped question
    int captionWidth = 0;  // the widest button caption
    int lineHeight = 13;   // of the message font
    int buttonCount = 0;
};
struct QuestionLayout {
    RECT icon{};
    RECT text{};
    std::vector<RECT> buttons;
    SIZE client{};
};
QuestionLayout LayoutQuestion(const QuestionMetrics& m);
// The width at which the question wraps.
int QuestionWrapWidth(int dpi, int screenWidth);

// Beeps, shows the question modally and returns the pressed button's result, kAnswerCancel
// when it was closed by the close box or Alt+F4. Esc presses the Cancel button, if the set
// has one. A quit request met while the question is open is kept and posted again after it
// has closed, so the question is still answered while the program is ending. A question that
// cannot be built raises its failure rather than answer in the user's place.
// `appWindow` stands in for the owner while the program is in the background.
int AskUser(const std::string& question, ButtonSet buttons, HWND appWindow = nullptr);
