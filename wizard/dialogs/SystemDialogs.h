#pragma once
// The real dialogs behind the Dialogs interface.

#include <windows.h>

#include "Dialogs.h"

class SystemDialogs final : public Dialogs {
  public:
    // The application's window owns the folder browser and stands in as the boxes' owner
    // while the program is in the background. It may be set once the window exists.
    explicit SystemDialogs(HWND applicationWindow = nullptr) : appWindow_(applicationWindow) {}
    void SetApplicationWindow(HWND window) { appWindow_ = window; }

    void ShowError(const std::string& caption, const std::string& message) override;
    void ShowWarning(const std::string& message) override;
    int AskUser(const std::string& question, ButtonSet buttons) override;
    bool SelectFolder(const std::string& captionLine, const std::string& root,
                      std::string& folder) override;

  private:
    HWND appWindow_;
};
