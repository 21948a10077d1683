// TFormMain, part: pages, the keyboard and the focus.
#include "main.h"

#include <algorithm>
#include <utility>

#include "Application.h"
#include "ShortCut.h"

namespace {

// The hidden menu MainMenu1: two invisible items that exist for their shortcuts only. The
// window tests them before any other handling of a key, on every page.
struct ShortcutItem {
    const char* name;
    int shortcut;
    Command command;
};
const ShortcutItem kShortcuts[] = {
    {"close1", scAlt | VK_F4, Command::Cancel},
    {"close2", VK_ESCAPE, Command::Close2},
};

}  // namespace

void TFormMain::ShowPage(int page) {
    const bool focusOnPages = activeControl_ && ::IsChild(Notebook1.Handle(), activeControl_);
    if (page != page_) {
        // Changed while the button's click is handled: the message in hand is its release.
        const bool byClick =
            lastInput_ == WM_LBUTTONUP && DWORD(::GetMessageTime()) == lastInputTime_;
        pageClickedAt_ = byClick ? std::optional<DWORD>(lastInputTime_) : std::nullopt;
    }
    page_ = page;
    Pages[page].SetVisible(true);
    for (int i = 0; i < kPageCount; ++i) {
        if (i != page)
            Pages[i].SetVisible(false);
    }
    if (focusOnPages)
        FocusFirstOnPage();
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
        RunRow(*focused);
        return;
    }
    for (const ControlRow& row : PageTable(page_)) {
        if (row.isDefault) {
            Run(row.onClick);
            return;
        }
    }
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

void TFormMain::NoteInput(const MSG& msg) {
    const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
    const bool button = msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MOUSELAST;
    if (key || button) {
        lastInput_ = msg.message;
        lastInputTime_ = msg.time;
    }
}

bool TFormMain::TooSoonAfterPageClick(const MSG& msg) const {
    if (msg.message != WM_LBUTTONDOWN && msg.message != WM_LBUTTONDBLCLK)
        return false;
    // A click in the folder field only places the caret.
    if (!pageClickedAt_ || msg.hwnd == EInstallPath.Handle())
        return false;
    return DWORD(msg.time - *pageClickedAt_) < ::GetDoubleClickTime();
}

bool TFormMain::PreTranslate(MSG& msg) {
    if (!Handle() || (msg.hwnd != Handle() && !::IsChild(Handle(), msg.hwnd)))
        return false;
    if (TooSoonAfterPageClick(msg))
        return true;
    NoteInput(msg);
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return false;
    // A held key sends its key-down again and again. A command runs once per press: held
    // Enter on "Начать" would otherwise go on to press the buttons of the pages after it.
    const bool repeated = (msg.lParam & (LPARAM{1} << 30)) != 0;
    try {
        const int shortcut = ShortCutOf(msg);
        for (const ShortcutItem& item : kShortcuts) {
            if (item.shortcut == shortcut) {
                if (!repeated)
                    Run(item.command);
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
                if (!repeated)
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
