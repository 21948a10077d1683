#pragma once
// Everything the wizard and the update run say to the user outside the window goes through
// this interface: SystemDialogs shows the real boxes, tests answer from a script.
// Boxes and questions wait for the user even while the program is ending (a quit request is
// pending): an error or a question after the close box during a run is still read.

#include <string>

#include "UpdateHost.h"

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // An empty caption shows "Ошибка".
    virtual void ShowError(const std::string& caption, const std::string& message) = 0;
    virtual void ShowWarning(const std::string& message) = 0;
    // The result number of the pressed button, or kAnswerCancel when closed otherwise. A
    // question that cannot be shown raises its failure.
    virtual int AskUser(const std::string& question, ButtonSet buttons) = 0;
    // True when the user chose a folder; it is then in `folder`. A start folder that does not
    // exist is emptied even when the user cancels.
    virtual bool SelectFolder(const std::string& captionLine, const std::string& root,
                              std::string& folder) = 0;
};
