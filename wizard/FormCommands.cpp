// TFormMain, part: the creation step and the commands behind the buttons and shortcuts.
#include "main.h"

#include <algorithm>
#include <exception>
#include <string>

#include "Application.h"
#include "Dialogs.h"
#include "Global.h"
#include "InstallFolderStart.h"
#include "InstallProposal.h"
#include "ModalScope.h"
#include "ShutdownBlock.h"
#include "UpdateKey.h"
#include "UpdateRun.h"
#include "WideText.h"

namespace {

// What Windows shows while the wizard holds back a log-off or shutdown.
constexpr const char* kUpdateRunning = "Идёт обновление программы Квенлар.";

}  // namespace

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

    // Busy before the first message runs: from here on a cancel asks before it closes.
    Busy = true;
    // The close box during the run ends the program once the run is over, after its boxes and
    // the report of an error that escaped it.
    const QuitHold endAfterTheRun;
    bool completed = false;
    std::exception_ptr escaped;
    try {
        const ShutdownBlock holdSession(Handle(), Widen(kUpdateRunning));
        ShowPage(kPageProgress);
        ProcessEvents();  // page 2 is drawn before the run starts
        FocusControl(BCancelProgress);
        // An abort confirmed while the page was drawn leaves nothing to start.
        if (!Aborted)
            completed = RunUpdate(*this, sys_, true, signature_ ? &*signature_ : nullptr,
                                  &PlatformCrypto());
    } catch (...) {
        escaped = std::current_exception();
    }
    progress_.Show();
    Busy = false;
    // The result first: the focus that the new page takes makes screen readers read it.
    LabelFinishOk.SetVisible(completed);
    LabelFinishBad.SetVisible(!completed);
    ShowPage(kPageFinish);
    if (escaped) {
        try {
            std::rethrow_exception(escaped);
        } catch (...) {
            Application().HandleException();
        }
    }
}

void TFormMain::BCancelClick() {
    // Once the abort is confirmed the run stops after its current file: nothing to ask again.
    if (Busy && !Aborted) {
        // A second cancel that arrives while the question is open would ask again.
        if (Paused || !ConfirmAbort())
            return;
    }
    Close();
}

bool TFormMain::ConfirmAbort() {
    // The run waits while Paused is set, so it is cleared on every way out.
    Paused = true;
    bool confirmed = false;
    try {
        ProcessEvents();
        progress_.Show();
        confirmed = dialogs_.AskUser("Прервать установку программы?", kOkCancel) == kAnswerOk;
    } catch (...) {
        // A question that could not be shown is no yes: the run goes on, and the failure
        // goes to the general error report.
        Paused = false;
        throw;
    }
    if (confirmed)
        Aborted = true;
    Paused = false;
    ProcessEvents();
    return confirmed;
}

void TFormMain::close2Click() {}

void TFormMain::RunRow(const ControlRow& row) {
    const auto shown = PageTable(page_);
    if (std::any_of(shown.begin(), shown.end(), [&row](const ControlRow& r) { return &r == &row; }))
        Run(row.onClick);
}

void TFormMain::Run(Command command) {
    // While a command runs, only cancel is at hand: the update, its questions and the folder
    // browser let every message through, and a click on "Начать" then would start an update
    // inside the running command.
    if (commandRunning_ && command != Command::Cancel)
        return;
    const bool outer = !commandRunning_;
    commandRunning_ = true;
    try {
        Dispatch(command);
    } catch (...) {
        commandRunning_ = !outer;
        throw;
    }
    commandRunning_ = !outer;
}

void TFormMain::Dispatch(Command command) {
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
