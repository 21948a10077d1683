#pragma once
// Dialogs that answer from a script, for in-process tests of the wizard and the run: every
// call is recorded, questions take their answers in order (or from onAsk), the folder dialog
// takes its results in order.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"

class ScriptedDialogs final : public Dialogs {
  public:
    struct Call {
        std::string kind;  // "error", "warning", "ask" or "folder"
        std::string caption;
        std::string text;
        ButtonSet buttons = 0;
        friend bool operator==(const Call&, const Call&) = default;
    };

    std::vector<Call> calls;
    // Answers to the questions in order; a question beyond them is closed (kAnswerCancel).
    std::deque<int> answers;
    // When set, answers every question instead (and may look at the program meanwhile).
    std::function<int(const std::string& question, ButtonSet buttons)> onAsk;
    // When set, runs while an error or warning box is open (and may look at the program).
    std::function<void(const Call& box)> onBox;
    // Folder dialog results in order: a chosen folder, or nullopt for cancel. None left: cancel.
    std::deque<std::optional<std::string>> folders;

    void ShowError(const std::string& caption, const std::string& message) override {
        calls.push_back({"error", caption, message, 0});
        if (onBox)
            onBox(calls.back());
    }
    void ShowWarning(const std::string& message) override {
        calls.push_back({"warning", "", message, 0});
        if (onBox)
            onBox(calls.back());
    }
    int AskUser(const std::string& question, ButtonSet buttons) override {
        calls.push_back({"ask", "", question, buttons});
        if (onAsk)
            return onAsk(question, buttons);
        if (answers.empty())
            return kAnswerCancel;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool SelectFolder(const std::string& captionLine, const std::string& root,
                      std::string& folder) override {
        calls.push_back({"folder", captionLine, root, 0});
        if (folders.empty())
            return false;
        const std::optional<std::string> chosen = folders.front();
        folders.pop_front();
        if (!chosen)
            return false;
        folder = *chosen;
        return true;
    }
};
