// TFormMain, part: the window itself, its creation and its messages.
#include "main.h"

#include <utility>

#include "Application.h"
#include "Resources.h"
#include "UpdateKey.h"
#include "WideText.h"

TFormMain* FormMain = nullptr;

TFormMain::TFormMain(SystemServices& sys, Dialogs& dialogs, std::string exePath, int dpi)
    : sys_(sys),
      dialogs_(dialogs),
      exePath_(std::move(exePath)),
      dpi_(dpi),
      signature_(BuiltInRequirement()),
      progress_([this](const std::string& caption) { DrawCaption(caption); },
                [this](int32_t position) { DrawFrame(position); }) {
    OnCloseRequest = [] { Application().Terminate(); };
    SetVisible(false);
    BuildControls();

    HandleNeeded();
    // Hidden pages get their windows now, so that every control exists from the start.
    for (TContainer& page : Pages) page.HandleNeeded();
    ProgressBar.HandleNeeded();
    for (TControl* control : TableControls()) {
        if (auto* windowed = dynamic_cast<TStdControl*>(control))
            windowed->CreateHandle();
    }
    Application().SetMainWindow(Handle());
    SetWindowIcons();
    Image1.LoadIcon(::GetModuleHandleW(nullptr), IDI_PRODUCT);

    try {
        FormCreate();
    } catch (...) {
        // The step ends where it failed; the window is still shown.
        Application().HandleException();
    }
}

TFormMain::~TFormMain() {
    if (Application().MainWindow() == Handle())
        Application().SetMainWindow(nullptr);
    if (FormMain == this)
        FormMain = nullptr;
}

void TFormMain::FillCreateParams(CreateParams& params) {
    TContainer::FillCreateParams(params);
    params.ClassName = kClassName;
    // Dialog frame: fixed size, the close box only.
    params.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    params.ExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    params.Caption = Widen(kCaption);
}

void TFormMain::Show() {
    SetVisible(true);
    ::SetForegroundWindow(Handle());
    FormShow();
}

// ---- Window messages -----------------------------------------------------------------------

LRESULT TFormMain::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            return OnCommand(wParam, lParam);
        case WM_CLOSE:
            // The close box: no question, and a running update is not aborted.
            Close();
            return 0;
        case WM_ACTIVATE:
            return OnActivate(wParam, lParam);
        case WM_QUERYENDSESSION:
            // A log-off in the middle of an update would leave the product half old, half new.
            if (Busy)
                return FALSE;
            return TContainer::WndProc(message, wParam, lParam);
        case WM_ENDSESSION:
            // The session ends all the same, and the process with it right after: the file being
            // written is left whole, old or new, and the run stops after it if it still can.
            if (wParam && Busy)
                Aborted = true;
            return 0;
        case WM_SETFOCUS:
            if (activeControl_ && ::IsWindowVisible(activeControl_))
                ::SetFocus(activeControl_);
            return 0;
        default:
            return TContainer::WndProc(message, wParam, lParam);
    }
}

LRESULT TFormMain::OnCommand(WPARAM wParam, LPARAM lParam) {
    const auto window = reinterpret_cast<HWND>(lParam);
    switch (HIWORD(wParam)) {
        case BN_CLICKED:
            if (const ControlRow* row = RowOfWindow(window))
                RunRow(*row);
            break;
        case BN_SETFOCUS:
            OnFocusEntered(window);
            break;
        case EN_SETFOCUS:
            // Not when the focus merely comes back with the window's activation, and not on a
            // click, which places the caret where it lands.
            if (window == EInstallPath.Handle() && selectOnEntry_ &&
                ::GetKeyState(VK_LBUTTON) >= 0) {
                EInstallPath.SelectAll();
            }
            OnFocusEntered(window);
            break;
        default:
            break;
    }
    return 0;
}

LRESULT TFormMain::OnActivate(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus && ::IsChild(Handle(), focus))
            activeControl_ = focus;
        return DefaultHandler(WM_ACTIVATE, wParam, lParam);
    }
    if (activeControl_ && ::IsWindowVisible(activeControl_)) {
        ::SetFocus(activeControl_);
        return 0;
    }
    return DefaultHandler(WM_ACTIVATE, wParam, lParam);
}

void TFormMain::Close() {
    if (OnCloseRequest)
        OnCloseRequest();
}
