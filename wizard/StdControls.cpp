/*
 * Keeps the state of each control in its own fields, apart from what is on the screen. A
 * TStdControl takes changes with or without a window: its hooks pass them on only when one exists,
 * and CreateHandle builds the window from the stored state. The windowless controls change their
 * fields, call Invalidate and draw from those fields in Paint.
 */
#include "StdControls.h"

#include <oleacc.h>

#include <stdexcept>

#include "Container.h"
#include "WideText.h"

void TStdControl::CreateHandle() {
    // A second call, or one before the control has a parent, does nothing.
    if (window_ || !Parent())
        return;
    Parent()->HandleNeeded();
    DWORD style = WindowStyle();
    // Changes made before the window existed reached no window, so they go into the style here.
    if (Visible())
        style |= WS_VISIBLE;
    if (!Enabled())
        style |= WS_DISABLED;
    const HWND window = ::CreateWindowExW(
        WindowExStyle(), WindowClass(), Widen(text_).c_str(), style, Left(), Top(), Width(),
        Height(), Parent()->Handle(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!window)
        throw std::runtime_error("Cannot create the window");
    window_.reset(window);
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), FALSE);
}

void TStdControl::Invalidate() {
    if (window_)
        ::InvalidateRect(window_.get(), nullptr, TRUE);
}

void TStdControl::SetText(std::string text) {
    text_ = std::move(text);
    if (window_)
        ::SetWindowTextW(window_.get(), Widen(text_).c_str());
}

// Typing does not update text_, so the window is asked. The buffer has room for the terminator and
// is then cut to the count copied: "abc" needs 4 characters and ends as 3.
std::string TStdControl::WindowText() const {
    if (!window_)
        return text_;
    const int length = ::GetWindowTextLengthW(window_.get());
    std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
    wide.resize(static_cast<size_t>(::GetWindowTextW(window_.get(), wide.data(), length + 1)));
    return Narrow(wide);
}

void TStdControl::BoundsChanged(const RECT&) {
    if (window_) {
        ::SetWindowPos(window_.get(), nullptr, Left(), Top(), Width(), Height(),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TStdControl::VisibleChanged() {
    // SW_SHOWNA shows the window without activating it.
    if (window_)
        ::ShowWindow(window_.get(), Visible() ? SW_SHOWNA : SW_HIDE);
}

void TStdControl::EnabledChanged() {
    if (window_)
        ::EnableWindow(window_.get(), Enabled() ? TRUE : FALSE);
}

void TStdControl::FontChanged() {
    if (window_) {
        ::SendMessageW(window_.get(), WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), TRUE);
    }
}

void TStdControl::ParentChanged() {
    // A child window cannot move between containers here; it is made again when needed.
    window_.reset();
}

DWORD TButton::WindowStyle() const {
    // BS_NOTIFY: the window hears when a button takes or loses the focus, to move the default
    // frame as dialogs do.
    return WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | BS_NOTIFY |
           (default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

// Changes only the drawn frame; default_, and so IsDefault, stays as it was.
void TButton::ShowAsDefault(bool on) {
    if (Handle())
        ::SendMessageW(Handle(), BM_SETSTYLE, on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TEdit::SelectAll() {
    // The range 0 to -1 stands for the whole text.
    if (Handle())
        ::SendMessageW(Handle(), EM_SETSEL, 0, -1);
}

TSpeedButton::TSpeedButton() {
    SetBounds(0, 0, 23, 22);
}

void TSpeedButton::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    Invalidate();
}

long TSpeedButton::AccRole() const {
    return ROLE_SYSTEM_PUSHBUTTON;
}

std::string TSpeedButton::AccDefaultAction() const {
    return "Нажать";
}

void TSpeedButton::AccDoDefaultAction() {
    if (OnClick)
        OnClick();
}

void TSpeedButton::MouseDown(int, int) {
    pressed_ = true;
    down_ = true;
    Invalidate();
}

void TSpeedButton::MouseMove(int x, int y) {
    // Repaints only when the pointer crosses the edge during a press. At the initial width of 23,
    // x = 22 is inside and x = 23 lets the button up.
    if (!pressed_ || Inside(x, y) == down_)
        return;
    down_ = !down_;
    Invalidate();
}

void TSpeedButton::MouseUp(int x, int y) {
    // A release outside cancels the click. The answer is taken before the flags are cleared, and
    // OnClick runs last, so its handler finds the button already released.
    const bool click = pressed_ && Inside(x, y);
    pressed_ = false;
    down_ = false;
    Invalidate();
    if (click && OnClick)
        OnClick();
}

void TSpeedButton::Paint(Canvas& canvas) {
    RECT rect{0, 0, Width(), Height()};
    ::DrawFrameControl(canvas.Handle(), &rect, DFC_BUTTON,
                       DFCS_BUTTONPUSH | (down_ ? DFCS_PUSHED : 0u));
    // The caption moves one pixel with the pushed frame.
    if (down_)
        ::OffsetRect(&rect, 1, 1);
    canvas.SetBrushClear();
    canvas.SelectFont(Font());
    canvas.SetFontColor(Enabled() ? Font().Color() : clGrayText);
    canvas.DrawText(caption_, rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

TImage::TImage() {
    SetBounds(0, 0, 32, 32);
}

void TImage::LoadIcon(HINSTANCE module, int resourceId) {
    // The control's size is read now, so set the bounds first; after a later resize Paint
    // stretches the loaded image. If loading fails, icon_ is empty and Paint draws nothing.
    icon_.reset(static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                                Width(), Height(), LR_DEFAULTCOLOR)));
    Invalidate();
}

void TImage::Paint(Canvas& canvas) {
    if (icon_)
        ::DrawIconEx(canvas.Handle(), 0, 0, icon_.get(), Width(), Height(), 0, nullptr, DI_NORMAL);
}
