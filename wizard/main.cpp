#include "main.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "Application.h"
#include "Dialogs.h"
#include "Dpi.h"
#include "Global.h"
#include "InstallFolderStart.h"
#include "InstallProposal.h"
#include "Resources.h"
#include "SystemServices.h"
#include "UpdateRun.h"
#include "WideText.h"

TFormMain* FormMain = nullptr;

namespace {

constexpr const char* kCaption = "Установка обновлений";

// A key as a menu shortcut names it: the virtual key with Shift 0x2000, Ctrl 0x4000, Alt 0x8000.
int ShortCutOf(const MSG& msg) {
    int code = int(msg.wParam & 0xFF);
    if (::GetKeyState(VK_SHIFT) < 0)
        code |= 0x2000;
    if (::GetKeyState(VK_CONTROL) < 0)
        code |= 0x4000;
    if (HIWORD(msg.lParam) & KF_ALTDOWN)
        code |= 0x8000;
    return code;
}

// The hidden menu MainMenu1: two invisible items that exist for their shortcuts only. The
// window tests them before any other handling of a key, on every page.
struct ShortcutItem {
    const char* name;
    int shortcut;
    void (TFormMain::*run)();
};
const ShortcutItem kShortcuts[] = {
    {"close1", 0x8073 /* Alt+F4 */, &TFormMain::BCancelClick},
    {"close2", 0x001B /* Esc */, &TFormMain::close2Click},
};

TFontDesc DescOf(const FontSpec& font) {
    TFontDesc desc;
    desc.Height = -font.height;
    desc.Bold = font.bold;
    desc.Color = font.color;
    return desc;
}

bool SameFont(const FontSpec& a, const FontSpec& b) {
    return a.height == b.height && a.bold == b.bold && a.color == b.color;
}

}  // namespace

TFormMain::TFormMain(SystemServices& sys, Dialogs& dialogs, std::string exePath, int dpi)
    : sys_(sys), dialogs_(dialogs), exePath_(std::move(exePath)), dpi_(dpi) {
    OnCloseRequest = [] { Application().Terminate(); };
    SetVisible(false);
    SetColor(clBtnFace);
    SetFont(DescOf(kRegular));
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
    for (int i = 0; i < kPageCount; ++i) UpdatePageText(i);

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
    params.ClassName = L"TFormMain";
    // Dialog frame: fixed size, the close box only.
    params.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    params.ExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    params.Caption = Widen(kCaption);
}

void TFormMain::BuildControls() {
    PanelCaption.SetParent(this);
    PanelCaption.SetColor(clWhite);
    PanelCaption.SetBounds(0, 0, kClientWidth, kHeaderHeight);
    Notebook1.SetParent(this);
    Notebook1.SetBounds(0, kHeaderHeight, kClientWidth, kClientHeight - kHeaderHeight);
    for (int i = 0; i < kPageCount; ++i) {
        Pages[i].SetParent(&Notebook1);
        Pages[i].SetBounds(0, 0, Notebook1.Width(), Notebook1.Height());
        Pages[i].SetVisible(i == page_);
    }

    PlaceRows(HeaderTable(), PanelCaption);
    for (int i = 0; i < kPageCount; ++i) PlaceRows(PageTable(i), Pages[i]);

    // Everything above is in 96-DPI pixels: scale once, then let labels fit their text in the
    // scaled fonts.
    TControl::ScaleFrom96(dpi_);
    PanelCaption.ScaleFrom96(dpi_);
    Notebook1.ScaleFrom96(dpi_);
    for (TContainer& page : Pages) page.ScaleFrom96(dpi_);
    for (TControl* control : TableControls()) control->ScaleFrom96(dpi_);
    for (TControl* control : TableControls()) {
        if (auto* label = dynamic_cast<TLabel*>(control))
            label->Loaded();
    }
    CenterOnDesktop();
}

void TFormMain::PlaceRows(std::span<const ControlRow> rows, TContainer& container) {
    for (const ControlRow& row : rows) {
        TControl& control = Control(row.control);
        control.SetParent(&container);
        if (!SameFont(row.font, kRegular))
            control.SetFont(DescOf(row.font));
        switch (row.kind) {
            case Kind::Label:
            case Kind::LumLabel: {
                auto& label = static_cast<TLabel&>(control);
                label.SetAutoSize(row.sizing == Sizing::ToText);
                label.SetCaption(row.caption);
                break;
            }
            case Kind::Button: {
                auto& button = static_cast<TButton&>(control);
                button.SetDefault(row.isDefault);
                button.SetText(row.caption);
                break;
            }
            case Kind::Edit:
                static_cast<TEdit&>(control).SetText(row.caption);
                break;
            case Kind::SpeedButton: {
                auto& speed = static_cast<TSpeedButton&>(control);
                speed.SetCaption(row.caption);
                speed.OnClick = [this, &row] { Run(row); };
                break;
            }
            case Kind::Gauge:
                // Hidden until the update run has sized it.
                ProgressBar.SetVisible(false);
                ProgressBar.SetBorderStyle(bsNone);
                ProgressBar.SetForeColor1(clWhite);
                ProgressBar.SetForeColor2(clGaugeEnd);
                ProgressBar.SetText(row.caption);
                break;
            case Kind::Image:
                break;
        }
        control.SetBounds(row.left, row.top, row.width, row.height);
    }
}

void TFormMain::CenterOnDesktop() {
    RECT frame{0, 0, ::ScaleFrom96(kClientWidth, dpi_), ::ScaleFrom96(kClientHeight, dpi_)};
    CreateParams params;
    FillCreateParams(params);
    ::AdjustWindowRectEx(&frame, params.Style, FALSE, params.ExStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // The desktop is the area spanned by all monitors.
    const int left = std::max(0, (::GetSystemMetrics(SM_CXVIRTUALSCREEN) - width) / 2);
    const int top = std::max(0, (::GetSystemMetrics(SM_CYVIRTUALSCREEN) - height) / 2);
    SetBounds(left, top, width, height);
}

void TFormMain::SetWindowIcons() {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    const auto load = [module](int size) {
        return static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_PRODUCT), IMAGE_ICON,
                                               size, size, LR_DEFAULTCOLOR));
    };
    bigIcon_.reset(load(::GetSystemMetrics(SM_CXICON)));
    smallIcon_.reset(load(::GetSystemMetrics(SM_CXSMICON)));
    if (bigIcon_)
        ::SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
    if (smallIcon_) {
        ::SendMessageW(Handle(), WM_SETICON, ICON_SMALL,
                       reinterpret_cast<LPARAM>(smallIcon_.get()));
    }
    // A fixed dialog: the system menu offers moving and closing only.
    if (HMENU menu = ::GetSystemMenu(Handle(), FALSE)) {
        for (UINT item : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) {
            ::DeleteMenu(menu, item, MF_BYCOMMAND);
        }
    }
}

TControl& TFormMain::Control(Ctl control) {
    switch (control) {
        case Ctl::Image1:
            return Image1;
        case Ctl::LabelPrompt:
            return LabelPrompt;
        case Ctl::LumLabel1:
            return LumLabel1;
        case Ctl::Label10:
            return Label10;
        case Ctl::Label9:
            return Label9;
        case Ctl::Label1:
            return Label1;
        case Ctl::BNextWellcome:
            return BNextWellcome;
        case Ctl::BCancelWellcome:
            return BCancelWellcome;
        case Ctl::Label3:
            return Label3;
        case Ctl::EInstallPath:
            return EInstallPath;
        case Ctl::BBrowsePath:
            return BBrowsePath;
        case Ctl::BPrevSett:
            return BPrevSett;
        case Ctl::BNextSett:
            return BNextSett;
        case Ctl::BCancelSett:
            return BCancelSett;
        case Ctl::Label6:
            return Label6;
        case Ctl::LabelFileName:
            return LabelFileName;
        case Ctl::ProgressBar:
            return ProgressBar;
        case Ctl::BCancelProgress:
            return BCancelProgress;
        case Ctl::LabelFinishOk:
            return LabelFinishOk;
        case Ctl::LabelFinishBad:
            return LabelFinishBad;
        case Ctl::BCancelFinish:
            return BCancelFinish;
        case Ctl::Count:
            break;
    }
    throw std::logic_error("no such control");
}

std::vector<TControl*> TFormMain::TableControls() {
    std::vector<TControl*> controls;
    for (int c = 0; c < int(Ctl::Count); ++c) controls.push_back(&Control(Ctl(c)));
    return controls;
}

const ControlRow* TFormMain::RowOfWindow(HWND window) {
    if (!window)
        return nullptr;
    for (int i = 0; i < kPageCount; ++i) {
        for (const ControlRow& row : PageTable(i)) {
            auto* windowed = dynamic_cast<TStdControl*>(&Control(row.control));
            if (windowed && windowed->Handle() == window)
                return &row;
        }
    }
    return nullptr;
}

void TFormMain::Show() {
    SetVisible(true);
    ::SetForegroundWindow(Handle());
    FormShow();
}

// ---- Pages and focus ---------------------------------------------------------------------

void TFormMain::ShowPage(int page) {
    const bool focusOnPages = activeControl_ && ::IsChild(Notebook1.Handle(), activeControl_);
    page_ = page;
    Pages[page].SetVisible(true);
    for (int i = 0; i < kPageCount; ++i) {
        if (i != page)
            Pages[i].SetVisible(false);
    }
    if (focusOnPages)
        FocusFirstOnPage();
}

void TFormMain::UpdatePageText(int page) {
    std::string text;
    for (const ControlRow& row : PageTable(page)) {
        if (row.kind != Kind::Label)
            continue;
        const auto& label = static_cast<const TLabel&>(Control(row.control));
        if (!label.Visible())
            continue;
        if (!text.empty())
            text += '\n';
        text += label.Caption();
    }
    if (Pages[page].HandleAllocated())
        ::SetWindowTextW(Pages[page].Handle(), Widen(text).c_str());
}

std::vector<TStdControl*> TFormMain::TabOrder(int page) {
    std::vector<const ControlRow*> rows;
    for (const ControlRow& row : PageTable(page)) {
        if (row.tabOrder != kNoTab)
            rows.push_back(&row);
    }
    std::sort(rows.begin(), rows.end(),
              [](const ControlRow* a, const ControlRow* b) { return a->tabOrder < b->tabOrder; });
    std::vector<TStdControl*> order;
    for (const ControlRow* row : rows) {
        auto& control = static_cast<TStdControl&>(Control(row->control));
        if (control.Visible() && control.Enabled())
            order.push_back(&control);
    }
    return order;
}

void TFormMain::FocusFirstOnPage() {
    const auto order = TabOrder(page_);
    if (!order.empty())
        FocusControl(*order.front());
}

void TFormMain::FocusControl(TStdControl& control) {
    activeControl_ = control.Handle();
    // Entered by keyboard or program: the folder field selects its whole text when the focus
    // arrives, now or, while the window is not active, on its activation (OnActivate).
    selectOnEntry_ = &control == &EInstallPath;
    if (::GetActiveWindow() != Handle())
        return;
    if (::GetFocus() == control.Handle()) {
        if (std::exchange(selectOnEntry_, false))
            EInstallPath.SelectAll();
        return;
    }
    ::SetFocus(control.Handle());
}

void TFormMain::MoveFocus(bool backwards) {
    const auto order = TabOrder(page_);
    if (order.empty())
        return;
    const HWND focus = ::GetFocus() ? ::GetFocus() : activeControl_;
    auto it = std::find_if(order.begin(), order.end(),
                           [focus](TStdControl* c) { return c->Handle() == focus; });
    const int n = int(order.size());
    int next;
    if (it == order.end()) {
        next = backwards ? n - 1 : 0;
    } else {
        next = (int(it - order.begin()) + (backwards ? n - 1 : 1)) % n;
    }
    FocusControl(*order[size_t(next)]);
}

void TFormMain::PressEnter() {
    const ControlRow* focused = RowOfWindow(::GetFocus());
    if (focused && focused->kind == Kind::Button) {
        Run(*focused);
        return;
    }
    for (const ControlRow& row : PageTable(page_)) {
        if (row.isDefault) {
            Run(row);
            return;
        }
    }
}

void TFormMain::Run(const ControlRow& row) {
    if (row.onClick)
        (this->*row.onClick)();
}

void TFormMain::OnFocusEntered(HWND window) {
    activeControl_ = window;
    selectOnEntry_ = false;
    // As in dialogs: a focused button wears the default frame; elsewhere the page's default
    // button wears it.
    const ControlRow* entered = RowOfWindow(window);
    const bool onButton = entered && entered->kind == Kind::Button;
    for (const ControlRow& row : PageTable(page_)) {
        if (row.kind != Kind::Button)
            continue;
        auto& button = static_cast<TButton&>(Control(row.control));
        button.ShowAsDefault(onButton ? &row == entered : row.isDefault);
    }
}

bool TFormMain::PreTranslate(MSG& msg) {
    if (!Handle() || (msg.hwnd != Handle() && !::IsChild(Handle(), msg.hwnd)))
        return false;
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return false;
    try {
        const int shortcut = ShortCutOf(msg);
        for (const ShortcutItem& item : kShortcuts) {
            if (item.shortcut == shortcut) {
                (this->*item.run)();
                return true;
            }
        }
        if (msg.message != WM_KEYDOWN || ::GetKeyState(VK_CONTROL) < 0)
            return false;
        switch (msg.wParam) {
            case VK_TAB:
                MoveFocus(::GetKeyState(VK_SHIFT) < 0);
                return true;
            case VK_RETURN:
                PressEnter();
                return true;
            default:
                return false;
        }
    } catch (...) {
        Application().HandleException();
        return true;
    }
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
                Run(*row);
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

// ---- Creation step and commands ------------------------------------------------------------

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
    ShowProgress();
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
        ShowProgress();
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

// ---- UpdateHost ----------------------------------------------------------------------------

void TFormMain::ShowProgress() {
    if (!pendingCaption_ && !pendingPosition_)
        return;
    if (pendingCaption_) {
        LabelFileName.SetCaption(*std::exchange(pendingCaption_, std::nullopt));
        UpdatePageText(kPageProgress);
    }
    if (pendingPosition_)
        ProgressBar.SetPosition(*std::exchange(pendingPosition_, std::nullopt));
    // The gauge has painted itself; the label paints with its page.
    if (Pages[kPageProgress].HandleAllocated())
        ::UpdateWindow(Pages[kPageProgress].Handle());
    progressFrames_.Passed();
}

void TFormMain::ShowProgressIfDue() {
    if (progressFrames_.Due())
        ShowProgress();
}

void TFormMain::SetFileCaption(const std::string& text) {
    pendingCaption_ = text;
    ShowProgressIfDue();
}

void TFormMain::SetGaugeMax(int32_t value) {
    ShowProgress();
    ProgressBar.SetMax(value);
}

void TFormMain::SetGaugeVisible(bool visible) {
    ShowProgress();
    ProgressBar.SetVisible(visible);
}

void TFormMain::SetGaugePosition(int32_t value) {
    pendingPosition_ = value;
    ShowProgressIfDue();
}

void TFormMain::ProcessEvents() {
    // Input is handled at once; drawing waits for the next frame.
    ShowProgressIfDue();
    // A quit met here waits until the running command has returned (BNextSettClick).
    Application().ProcessMessages(TApplication::QuitRequest::Hold);
}

int TFormMain::AskUser(const std::string& text, ButtonSet buttons) {
    ShowProgress();
    return dialogs_.AskUser(text, buttons);
}

void TFormMain::ShowWarning(const std::string& text) {
    ShowProgress();
    dialogs_.ShowWarning(text);
}

void TFormMain::ShowError(const std::string& caption, const std::string& text) {
    ShowProgress();
    dialogs_.ShowError(caption, text);
}
