#include "Program.h"

#include <memory>

#include "Application.h"
#include "main.h"

int RunProgram(SystemServices& sys, Dialogs& dialogs, const std::string& exePath, int dpi,
               const std::function<void(HWND window)>& windowBuilt) {
    Application().SetTitle(TFormMain::kCaption);
    std::unique_ptr<TFormMain> form;
    try {
        form = std::make_unique<TFormMain>(sys, dialogs, exePath, dpi);
    } catch (...) {
        Application().HandleException();
        return 1;
    }
    FormMain = form.get();
    if (windowBuilt)
        windowBuilt(form->Handle());
    Application().SetMessageFilter([&form](MSG& msg) { return form->PreTranslate(msg); });
    try {
        form->Show();
    } catch (...) {
        Application().HandleException();
    }
    // Shown, even if its show step failed later on: the user can work with it, and close it.
    const int exitCode = ::IsWindowVisible(form->Handle()) ? Application().Run() : 1;
    Application().SetMessageFilter({});
    return exitCode;
}
