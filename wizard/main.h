#pragma once
// TFormMain: the wizard's one window, its creation step, and the commands behind its buttons.
// The window is the update run's host: the run writes into two of its controls and lets the
// window's messages run between entries.
// Its methods live in main.cpp (the window and its messages), FormLayout.cpp (controls built
// from the page tables), FormKeyboard.cpp (pages, focus and keys), FormCommands.cpp (the
// commands) and FormHost.cpp (the run's host).

#include <windows.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveSignature.h"
#include "Container.h"
#include "CoolGauge.h"
#include "Label.h"
#include "MessageTurns.h"
#include "Pages.h"
#include "ProgressView.h"
#include "StdControls.h"
#include "UpdateHost.h"
#include "lumlabel.h"

class Dialogs;
class SystemServices;

class TFormMain final : public TContainer, public UpdateHost {
  public:
    // `exePath` is the program's own path (SourceDir comes from it); `dpi` the screen density
    // the window scales to. Builds the window, hidden, and runs the creation step.
    TFormMain(SystemServices& sys, Dialogs& dialogs, std::string exePath, int dpi);
    ~TFormMain() override;

    // Shows the window and runs FormShow.
    void Show();
    // The message loop's first look at every message: the window's shortcuts, Tab, Shift+Tab
    // and Enter. True when the message was used up.
    bool PreTranslate(MSG& msg);
    // Closing asks the application to end; tests put a recorder here.
    std::function<void()> OnCloseRequest;

    // Commands.
    void FormCreate();
    void FormShow();
    void BNextWellcomeClick();
    void BPrevSettClick();
    void BBrowsePathClick();
    void BNextSettClick();
    void BCancelClick();
    void close2Click();

    // The window's class, and its title, which is also the application's title (the taskbar's,
    // the general error report's caption); a second instance looks for both.
    static constexpr const wchar_t* kClassName = L"TFormMain";
    static constexpr const char* kCaption = "Установка обновлений";

    // UpdateHost.
    void SetFileCaption(const std::string& text) override;
    void SetGaugeMax(int32_t value) override;
    void SetGaugeVisible(bool visible) override;
    void SetGaugePosition(int32_t value) override;
    void ProcessEvents() override;
    void BetweenPieces() override;
    bool IsPaused() override { return Paused; }
    bool IsAborted() override { return Aborted; }
    int AskUser(const std::string& text, ButtonSet buttons) override;
    void ShowWarning(const std::string& text) override;
    void ShowError(const std::string& caption, const std::string& text) override;

    // Screen readers name the window's client by its title.
    std::string AccName() const override { return kCaption; }

    // What tests look at.
    int PageIndex() const { return page_; }
    bool IsBusy() const { return Busy; }
    TControl& Control(Ctl control);
    // The control that has, or will have when the window is active again, the focus.
    HWND ActiveControl() const { return activeControl_; }
    // Tests stop the clock that decides when the run's progress is drawn.
    void SetFrameClock(FrameGate::Clock clock) { progress_.SetClock(std::move(clock)); }
    // ... and the one that decides when the run looks at the window's messages.
    void SetEventClock(MessageTurns::Clock clock) { events_.SetClock(std::move(clock)); }
    // The signature each archive must carry: the built-in key's, if the program has one.
    void RequireSignature(archive::SignatureRequirement requirement) {
        signature_ = std::move(requirement);
    }

  protected:
    void FillCreateParams(CreateParams& params) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void BuildControls();
    // Every control that a table row creates, in the order of Ctl.
    std::vector<TControl*> TableControls();
    void PlaceRows(std::span<const ControlRow> rows, TContainer& container);
    void SetWindowIcons();
    void CenterOnDesktop();

    void ShowPage(int page);
    // A page changed by a click must not take the second click of a double click as a press
    // of its own button in the same place ("Далее", then "Начать"): a mouse press within the
    // double-click time of that click is dropped. Keys are not held back.
    void NoteInput(const MSG& msg);
    bool TooSoonAfterPageClick(const MSG& msg) const;
    // Focus to a control of the pages; kept for later while the window is not active.
    void FocusControl(TStdControl& control);
    void FocusFirstOnPage();
    // The page's focusable controls in tab order.
    std::vector<TStdControl*> TabOrder(int page);
    void MoveFocus(bool backwards);
    // Enter: the focused button, else the page's default button.
    void PressEnter();
    // The one place a command becomes a call of its method, refused while another runs
    // (cancel apart).
    void Run(Command command);
    void Dispatch(Command command);
    // A control's command, only while its page is shown: a click message can reach a button
    // of a hidden page (sent by another program, or an accessibility client's invoke).
    void RunRow(const ControlRow& row);
    const ControlRow* RowOfWindow(HWND window);
    void Close();
    // The abort question while the run is busy; true when the user confirmed.
    bool ConfirmAbort();
    // Put the run's latest caption and gauge position on the screen; progress_ decides when.
    void DrawCaption(const std::string& caption);
    // Lets the messages waiting now run, on the account of events_.
    void TakeTurn();
    void DrawFrame(int32_t position);

    LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
    void OnFocusEntered(HWND window);
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);

    SystemServices& sys_;
    Dialogs& dialogs_;
    std::string exePath_;
    int dpi_;
    std::optional<archive::SignatureRequirement> signature_;

    // The controls; containers first, so that they outlive what they hold.
    TContainer PanelCaption;
    TImage Image1;
    TLumLabel LabelPrompt;
    TLumLabel LumLabel1;
    TContainer Notebook1;
    std::array<TContainer, kPageCount> Pages;
    TLabel Label10, Label9, Label1;
    TButton BNextWellcome, BCancelWellcome;
    TLabel Label3;
    TEdit EInstallPath;
    TSpeedButton BBrowsePath;
    TButton BPrevSett, BNextSett, BCancelSett;
    TLabel Label6, LabelFileName;
    TCoolGauge ProgressBar;
    TButton BCancelProgress;
    TLabel LabelFinishOk, LabelFinishBad;
    TButton BCancelFinish;

    bool Busy = false;
    bool Paused = false;
    bool Aborted = false;
    // A command is running (its question or browser may be open, and lets messages through).
    bool commandRunning_ = false;

    int page_ = kPageWellcome;
    // The last key or mouse button message for the window, and when the page last changed in
    // the handling of a click.
    UINT lastInput_ = 0;
    DWORD lastInputTime_ = 0;
    std::optional<DWORD> pageClickedAt_;
    HWND activeControl_ = nullptr;
    // The folder field was entered by keyboard or program and selects its text on the focus.
    bool selectOnEntry_ = false;
    IconOwner bigIcon_, smallIcon_;
    // The run's caption reaches its label once per file; the gauge position at most once a
    // frame, and always before a question or box opens and when the run is over: whatever is
    // on the screen then is the latest.
    ProgressView progress_;
    // When the run lets the messages run: once a frame, and while a screen reader is at work
    // at every chance, out of a share of the run's time.
    MessageTurns events_;
};

// The one window of the program.
extern TFormMain* FormMain;
