/*
 * Builds and runs a question box with a chosen set of buttons. AskUser fills a QuestionState,
 * hands its address to the dialog as the creation parameter and pumps messages until the state is
 * done. At WM_INITDIALOG BuildQuestion measures the texts, LayoutQuestion turns the sizes into
 * rectangles and the controls are made from them; later QuestionProc records the answer through
 * Finish. The state lives on AskUser's stack, so the dialog must not outlive that call.
 */
#include "QuestionDialog.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "Centering.h"
#include "GdiOwners.h"
#include "LineBreaks.h"
#include "MessageBoxes.h"
#include "ModalScope.h"
#include "UserOwners.h"
#include "WideText.h"

namespace {

// The order here is the order on the screen, left to right, and the first button of a set is its
// default. Abort, Retry and Ignore together put Abort leftmost, where Enter presses it.
constexpr QuestionButton kKnownButtons[] = {
    {ButtonKind::Yes, "Так", kAnswerYes},
    {ButtonKind::OK, "OK", kAnswerOk},
    {ButtonKind::Cancel, "Скасувати", kAnswerCancel},
    {ButtonKind::Abort, "Стоп", kAnswerAbort},
    {ButtonKind::Retry, "Повтор", kAnswerRetry},
    {ButtonKind::Ignore, "Ігнор", kAnswerIgnore},
};

constexpr const char* kCannotCreate = "Cannot create the window";

constexpr int kIconId = 20;
constexpr int kTextId = 21;
// Used for measuring only. The flags go with the text control's SS_NOPREFIX and SS_EDITCONTROL, so
// that the text wraps in the control as it did when measured.
constexpr UINT kTextFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;

// Sizes at 96 DPI.
constexpr int kMargin = 14;
constexpr int kIconGap = 12;
constexpr int kButtonsGap = 18;
constexpr int kButtonMinWidth = 75;
constexpr int kButtonMinHeight = 25;
constexpr int kButtonPadding = 12;
constexpr int kButtonSpacing = 8;
constexpr int kWrapWidth = 340;

// Null when the system's metrics cannot be read; BuildQuestion then measures with
// DEFAULT_GUI_FONT.
HFONT CreateMessageFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return nullptr;
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

struct QuestionState {
    std::wstring text;
    std::vector<QuestionButton> buttons;
    // The controls use this font without owning it, so it has to live as long as they do.
    GdiFont font{CreateMessageFont()};
    int result = kAnswerCancel;
    bool done = false;
    std::exception_ptr error;  // raised while building the dialog; rethrown after it closed
};

bool HasButton(const QuestionState& state, int id) {
    return std::any_of(state.buttons.begin(), state.buttons.end(),
                       [id](const QuestionButton& b) { return b.result == id; });
}

int Scale(int value, int dpi) {
    // MulDiv rounds to the nearest pixel: 75 at 120 DPI is 93.75 and becomes 94.
    return MulDiv(value, dpi, 96);
}

HWND AddChild(HWND dialog, const wchar_t* cls, const wchar_t* text, DWORD style, int id,
              const RECT& r, HFONT font) {
    HWND child = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
    // A question without its text or a button cannot be answered as asked.
    if (!child)
        throw std::runtime_error(kCannotCreate);
    if (font)
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

// Runs while the dialog is still hidden: measures, lays out, makes the controls, then sizes and
// centres the frame around them. A failure leaves as an exception, which QuestionProc catches.
void BuildQuestion(HWND dialog, QuestionState& state) {
    const ScreenDC windowDC(dialog);
    const HDC dc = windowDC.get();
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    const SelectedObject measuringFont(
        dc, state.font.get() ? state.font.get() : GetStockObject(DEFAULT_GUI_FONT));
    QuestionMetrics m;
    m.dpi = dpi;
    m.icon = {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    m.lineHeight = tm.tmHeight;
    // The wrap width goes in as the right edge; DT_CALCRECT draws nothing and gives back the size
    // the text needs.
    RECT textRect{0, 0, QuestionWrapWidth(dpi, GetSystemMetrics(SM_CXSCREEN)), 0};
    DrawTextW(dc, state.text.c_str(), int(state.text.size()), &textRect, kTextFormat | DT_CALCRECT);
    m.text = {textRect.right, textRect.bottom};
    std::vector<std::wstring> captions;
    for (const QuestionButton& b : state.buttons) {
        captions.push_back(Widen(b.caption));
        SIZE size{};
        GetTextExtentPoint32W(dc, captions.back().c_str(), int(captions.back().size()), &size);
        // The widest caption sets the width of every button.
        m.captionWidth = std::max<int>(m.captionWidth, size.cx);
    }
    m.buttonCount = int(state.buttons.size());

    const QuestionLayout layout = LayoutQuestion(m);
    const HFONT font = state.font.get();
    HWND icon = AddChild(dialog, L"STATIC", nullptr, SS_ICON, kIconId, layout.icon, nullptr);
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_QUESTION)), 0);
    AddChild(dialog, L"STATIC", state.text.c_str(), SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kTextId,
             layout.text, font);
    for (size_t i = 0; i < state.buttons.size(); ++i) {
        const DWORD style = WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        // The answer number doubles as the control's id, so WM_COMMAND brings the answer back
        // directly.
        AddChild(dialog, L"BUTTON", captions[i].c_str(), style, state.buttons[i].result,
                 layout.buttons[i], font);
    }

    // The layout gives the client area, but SetWindowPos wants the outer size. The adjusted left
    // and top are usually negative, hence the subtraction.
    RECT frame{0, 0, layout.client.cx, layout.client.cy};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    const SIZE size{frame.right - frame.left, frame.bottom - frame.top};
    const POINT origin =
        CenteredOrigin(size, {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    SetWindowPos(dialog, nullptr, origin.x, origin.y, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Finish(HWND dialog, int result) {
    auto* state = reinterpret_cast<QuestionState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // The first answer stands: WM_DESTROY also comes here after a button was pressed and must not
    // turn that answer into Cancel. The state is null for messages that come before WM_INITDIALOG.
    if (!state || state->done)
        return;
    state->result = result;
    state->done = true;
}

INT_PTR CALLBACK QuestionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            auto* state = reinterpret_cast<QuestionState*>(lParam);
            try {
                BuildQuestion(dialog, *state);
            } catch (...) {  // no exception may cross back into the dialog manager
                state->error = std::current_exception();
                // With done set, AskUser neither shows the dialog nor enters its loop, and
                // rethrows the error.
                state->done = true;
            }
            return TRUE;  // focus goes to the first tab stop: the leftmost button
        }
        case WM_COMMAND: {
            // Esc arrives as IDCANCEL; it counts only when the set has a Cancel button.
            auto* state = reinterpret_cast<QuestionState*>(GetWindowLongPtrW(dialog, DWLP_USER));
            const int id = LOWORD(wParam);
            // The id is checked against the set, so commands from other controls or keys are
            // ignored.
            if (state && HIWORD(wParam) == BN_CLICKED && HasButton(*state, id))
                Finish(dialog, id);
            return TRUE;
        }
        // Unlike Esc, this answers Cancel even when the set has no Cancel button.
        case WM_CLOSE:  // close box, Alt+F4
            Finish(dialog, kAnswerCancel);
            return TRUE;
        case WM_DESTROY:
            Finish(dialog, kAnswerCancel);
            return FALSE;
    }
    return FALSE;
}

// An in-memory template of an empty dialog frame; the controls are made in pixels at
// WM_INITDIALOG, where the message font and the text's size are known.
std::vector<WORD> QuestionTemplate(const std::wstring& title) {
    // The zeroed header also means no controls. Its fields are filled in before anything is
    // appended, because growing the vector may move the data and leave `t` dangling. The menu,
    // class and title must follow in this order; without DS_SETFONT no font data comes after the
    // title.
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* t = reinterpret_cast<DLGTEMPLATE*>(words.data());
    t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t->dwExtendedStyle = WS_EX_DLGMODALFRAME;
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    words.insert(words.end(), title.begin(), title.end());
    words.push_back(0);
    return words;
}

}  // namespace

std::vector<QuestionButton> QuestionButtons(ButtonSet buttons) {
    std::vector<QuestionButton> out;
    // Goes through the table rather than the set, so the result has table order; a set with no
    // known button gives an empty list.
    for (const QuestionButton& b : kKnownButtons)
        if (buttons & Buttons(b.kind))
            out.push_back(b);
    return out;
}

int QuestionWrapWidth(int dpi, int screenWidth) {
    // Leaves room on narrow screens and never falls below 1. At 96 DPI a 1920 pixel screen gives
    // 340, one of 400 gives 280, and one of 100 gives 1.
    return std::max(1, std::min(Scale(kWrapWidth, dpi), screenWidth - Scale(120, dpi)));
}

// Pure arithmetic on the measured sizes. For example, at 96 DPI with a 32x32 icon and a 200x16
// text, the icon spans 14 to 46 both ways and the text starts at x = 58, y = 14 + 8 = 22, ending
// at 258. A text taller than the icon starts level with the icon's top and pushes the buttons
// down.
QuestionLayout LayoutQuestion(const QuestionMetrics& m) {
    const int margin = Scale(kMargin, m.dpi);
    QuestionLayout out;
    out.icon = {margin, margin, margin + m.icon.cx, margin + m.icon.cy};
    const int textLeft = out.icon.right + Scale(kIconGap, m.dpi);
    // A short question sits level with the middle of the icon.
    const int textTop = margin + std::max(0, int(m.icon.cy - m.text.cy) / 2);
    out.text = {textLeft, textTop, textLeft + m.text.cx, textTop + m.text.cy};
    const int bodyBottom = int(std::max(out.icon.bottom, out.text.bottom));

    const int buttonWidth =
        std::max(Scale(kButtonMinWidth, m.dpi), m.captionWidth + 2 * Scale(kButtonPadding, m.dpi));
    const int buttonHeight =
        std::max(Scale(kButtonMinHeight, m.dpi), m.lineHeight + Scale(12, m.dpi));
    const int spacing = Scale(kButtonSpacing, m.dpi);
    // Without the test, no buttons would give a negative row width.
    const int rowWidth =
        m.buttonCount > 0 ? m.buttonCount * buttonWidth + (m.buttonCount - 1) * spacing : 0;

    // The wider of text and button row decides. In the example, two buttons of 75 with 8 between
    // make 158, or 186 with margins, while the text needs 258 + 14 = 272, so the client is 272
    // wide.
    out.client.cx = std::max(int(out.text.right) + margin, rowWidth + 2 * margin);
    const int buttonsTop = bodyBottom + Scale(kButtonsGap, m.dpi);
    out.client.cy = buttonsTop + buttonHeight + margin;
    // Centres the row: (272 - 158) / 2 = 57, so the buttons start at 57 and 140, leaving 57 on the
    // right as well.
    int left = (out.client.cx - rowWidth) / 2;
    for (int i = 0; i < m.buttonCount; ++i) {
        out.buttons.push_back({left, buttonsTop, left + buttonWidth, buttonsTop + buttonHeight});
        left += buttonWidth + spacing;
    }
    return out;
}

int AskUser(const std::string& question, ButtonSet buttons, HWND appWindow) {
    MessageBeep(0);
    // Declared before the dialog's owner object so that it is destroyed after it: WM_DESTROY still
    // reads the state.
    QuestionState state;
    state.text = Widen(NormalizeLineBreaks(question));
    state.buttons = QuestionButtons(buttons);
    const std::vector<WORD> dialogTemplate = QuestionTemplate(Widen(kQuestionTitle));

    // The owner is looked up before the scope below disables windows.
    HWND owner = ActiveOwner(appWindow);
    // No owner is spared, because a dialog made with CreateDialogIndirectParamW is modeless and
    // does not disable its owner. The scope comes before the dialog so that the dialog is not
    // disabled too.
    ModalScope modal;
    const WindowOwner dialogWindow(CreateDialogIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
        owner, QuestionProc, reinterpret_cast<LPARAM>(&state)));
    if (!dialogWindow)
        throw std::runtime_error(kCannotCreate);
    const HWND dialog = dialogWindow.get();
    // Already done at this point means that building failed.
    if (!state.done) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        SetForegroundWindow(dialog);
        if (HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE))
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
    }

    MSG msg;
    while (!state.done) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1)
            break;
        if (got == 0) {  // the scope holds quit requests; one it missed belongs to the caller
            PostQuitMessage(int(msg.wParam));
            break;
        }
        // IsDialogMessageW handles Tab, Enter and Esc and dispatches what it takes, so only the
        // remaining messages are dispatched here.
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Re-enable the owners before the dialog goes, so that activation returns to them.
    modal.Restore();
    // Never an answer the user did not give: for the write-failure question a made-up
    // Cancel would skip the file and let the run end as completed.
    if (state.error)
        std::rethrow_exception(state.error);
    return state.result;
}
