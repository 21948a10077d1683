// TFormMain, part: the creation step and the commands behind the buttons and shortcuts.
#include "main.h"

#include <exception>
#include <optional>
#include <string>

#include "Application.h"
#include "Dialogs.h"
#include "Global.h"
#include "InstallFolderStart.h"
#include "InstallProposal.h"
#include "UpdateRun.h"

void TFormMain::FormCreate() {
    const size_t slash = exePath_.rfind('\\');
    SourceDir = StripTrailingBackslashes(
        slash == std::string::npos ? std::string() : exePath_.substr(0, slash + 1));
    std::string proposal = EInstallPath.Text();
    try {
        ProposeInstallFolder(sys_, proposal);
    } catch (...) {
        EInstallPath.SetText(proposal);
        throw;
    }
    EInstallPath.SetText(proposal);
    Busy = false;
    Paused = false;
    Aborted = false;
}

void TFormMain::FormShow() {
    ShowPage(kPageWellcome);
    FocusControl(BNextWellcome);
}

void TFormMain::BNextWellcomeClick() {
    ShowPage(kPageSettings);
    FocusControl(EInstallPath);
}

void TFormMain::BPrevSettClick() {
    ShowPage(kPageWellcome);
    FocusControl(BNextWellcome);
}

void TFormMain::BBrowsePathClick() {
    const std::string typed = EInstallPath.WindowText();
    // The typed folder exists before the browser opens, whatever the user does there.
    try {
        ForceFolders(sys_, typed);
    } catch (...) {
    }
    std::string folder = typed;
    if (dialogs_.SelectFolder("Выберите директорию:", "", folder))
        EInstallPath.SetText(folder);
}

void TFormMain::BNextSettClick() {
    InstallDir = StripTrailingBackslashes(EInstallPath.WindowText());
    const StartFolder folder = PrepareInstallFolder(sys_, InstallDir, [this] {
        return dialogs_.AskUser(kNoProductQuestion, kYesCancel) != kAnswerCancel;
    });
    if (folder == StartFolder::Declined)
        return;
    if (folder == StartFolder::NotCreated) {
        dialogs_.ShowError("", std::string(kFolderNotCreated) + "\rУкажите другое имя.");
        FocusControl(EInstallPath);
        return;
    }

    ShowPage(kPageProgress);
    ProcessEvents();  // page 2 is drawn before the run starts
    FocusControl(BCancelProgress);
    Busy = true;
    bool completed = false;
    std::exception_ptr escaped;
    try {
        completed = RunUpdate(*this, sys_);
    } catch (...) {
        escaped = std::current_exception();
    }
    progress_.Show();
    Busy = false;
    ShowPage(kPageFinish);
    LabelFinishOk.SetVisible(completed);
    LabelFinishBad.SetVisible(!completed);
    UpdatePageText(kPageFinish);
    if (const std::optional<int> quit = Application().TakeHeldQuit()) {
        // Closed during the run: the program ends now that the run is over. A box opened
        // with the quit already posted would close at once, so the report comes first.
        if (escaped) {
            try {
                std::rethrow_exception(escaped);
            } catch (...) {
                Application().HandleException();
            }
            escaped = nullptr;
        }
        Application().Terminate(*quit);
    }
    if (escaped)
        std::rethrow_exception(escaped);
}

void TFormMain::BCancelClick() {
    if (Busy) {
        // A second cancel that arrives while the question is open would ask again.
        if (Paused)
            return;
        Paused = true;
        ProcessEvents();
        progress_.Show();
        if (dialogs_.AskUser("Прервать установку программы?", kOkCancel) != kAnswerOk) {
            Paused = false;
            ProcessEvents();
            return;
        }
        Aborted = true;
        Paused = false;
        ProcessEvents();
    }
    Close();
}

void TFormMain::close2Click() {}

void TFormMain::Run(Command command) {
    switch (command) {
        case Command::None:
            break;
        case Command::NextWellcome:
            BNextWellcomeClick();
            break;
        case Command::PrevSett:
            BPrevSettClick();
            break;
        case Command::BrowsePath:
            BBrowsePathClick();
            break;
        case Command::NextSett:
            BNextSettClick();
            break;
        case Command::Cancel:
            BCancelClick();
            break;
        case Command::Close2:
            close2Click();
            break;
    }
}
