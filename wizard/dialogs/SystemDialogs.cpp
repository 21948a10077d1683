/*
 * Passes each Dialogs call to the free function of the same name, adding the stored application
 * window as last argument.
 */
#include "SystemDialogs.h"

#include "FolderDialog.h"
#include "MessageBoxes.h"
#include "QuestionDialog.h"

void SystemDialogs::ShowError(const std::string& caption, const std::string& message) {
    ::ShowError(caption, message, appWindow_);
}

void SystemDialogs::ShowWarning(const std::string& message) {
    ::ShowWarning(message, appWindow_);
}

int SystemDialogs::AskUser(const std::string& question, ButtonSet buttons) {
    // Without the leading :: the name would find this member, which takes no window.
    return ::AskUser(question, buttons, appWindow_);
}

bool SystemDialogs::SelectFolder(const std::string& captionLine, const std::string& root,
                                 std::string& folder) {
    return ::SelectFolder(captionLine, root, folder, appWindow_);
}
