/*
 * Ties a control object to its window: makes the window on demand, routes its messages to the
 * object and keeps bounds, visibility, enabled state and parent in step. HandleNeeded creates the
 * window, and the link is set during creation: handle_ names the window, and the window's user
 * data points back to the object. StaticWndProc follows that pointer to WndProc, and messages not
 * handled there go on to DefaultHandler. The Changed methods push the object's state to the
 * window, while OnWindowPosChanged brings moves and sizes back. Code that destroys the window has
 * to clear both ends of the link.
 */
#include "WinControl.h"

#include "Accessible.h"
#include "Application.h"
#include "Container.h"

#include <set>
#include <stdexcept>

namespace {

// The first call for a name settles its style and procedure; later calls with the same name return
// at once, whatever they pass.
void RegisterClassOnce(const std::wstring& name, UINT style, WNDPROC procedure) {
    static std::set<std::wstring> registered;
    if (registered.count(name))
        return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = name.c_str();
    // A class that exists already counts as success and is remembered like a new one.
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("Cannot register the window class");
    registered.insert(name);
}

}  // namespace

TWinControl::~TWinControl() {
    if (!handle_)
        return;
    // Messages sent while the window goes away find no object any more.
    ::SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
    ::DestroyWindow(std::exchange(handle_, nullptr));
}

void TWinControl::FillCreateParams(CreateParams& params) {
    if (!Parent())
        params.Style = WS_POPUP | WS_CLIPSIBLINGS;
}

// Does nothing when the window exists, and throws when it cannot be made. handle_ is not assigned
// here: StaticWndProc sets it while CreateWindowExW is still running.
void TWinControl::HandleNeeded() {
    if (handle_)
        return;
    HWND parentWindow = nullptr;
    if (TContainer* parent = Parent()) {
        parent->HandleNeeded();
        // Making the container's window makes those of its visible controls, this one too.
        if (handle_)
            return;
        parentWindow = parent->Handle();
    }
    CreateParams params;
    FillCreateParams(params);
    RegisterClassOnce(params.ClassName, params.ClassStyle, &TWinControl::StaticWndProc);
    // Created hidden: showing is VisibleChanged's business, once the object is ready.
    const HWND window =
        ::CreateWindowExW(params.ExStyle, params.ClassName.c_str(), params.Caption.c_str(),
                          params.Style & ~WS_VISIBLE, Left(), Top(), Width(), Height(),
                          parentWindow, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window)
        throw std::runtime_error("Cannot create the window");
    // The control may have been disabled before it had a window, so that state is carried over
    // now.
    if (!Enabled())
        ::EnableWindow(window, FALSE);
    HandleCreated();
}

LRESULT CALLBACK TWinControl::StaticWndProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    TWinControl* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // WM_NCCREATE brings the object pointer that HandleNeeded passed as the last creation
        // argument. Linking here, before WndProc is called, lets handlers use handle_ for the rest
        // of the creation messages.
        self->handle_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<TWinControl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, and others after the
    // link is cut; both get the system's default handling.
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);

    LRESULT result = 0;
    try {
        result = self->WndProc(message, wParam, lParam);
    } catch (...) {
        // An exception must not unwind through the system code that called this procedure, so it
        // is reported here and the message answers 0.
        Application().HandleException();
        result = 0;
    }
    // The last message of a window, also when it goes down with its parent. The link is cut only
    // after WndProc has run, and a null handle_ lets HandleNeeded make a new window later.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->handle_ = nullptr;
    }
    return result;
}

// User data of a foreign window could hold anything, so the window procedure is compared before
// the value is read as an object. The result is also null for a window whose link is cut.
TWinControl* TWinControl::FromHandle(HWND window) {
    if (!window || ::GetWindowLongPtrW(window, GWLP_WNDPROC) !=
                       reinterpret_cast<LONG_PTR>(&TWinControl::StaticWndProc))
        return nullptr;
    return reinterpret_cast<TWinControl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT TWinControl::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A registered message: not a constant a case can name.
    if (message == AccDefaultActionMessage()) {
        OnAccDefaultAction(size_t(wParam));
        return 0;
    }
    switch (message) {
        case WM_WINDOWPOSCHANGED:
            return OnWindowPosChanged(*reinterpret_cast<const WINDOWPOS*>(lParam), wParam, lParam);
        case WM_GETOBJECT:
            return OnGetObject(wParam, lParam);
        default:
            return DefaultHandler(message, wParam, lParam);
    }
}

LRESULT TWinControl::DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(handle_, message, wParam, lParam);
}

LRESULT TWinControl::OnWindowPosChanged(const WINDOWPOS& pos, WPARAM wParam, LPARAM lParam) {
    // Skipped when neither position nor size changed, as when only the stacking order did.
    if ((pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        RECT bounds = BoundsRect();
        if (!(pos.flags & SWP_NOMOVE)) {
            ::OffsetRect(&bounds, pos.x - bounds.left, pos.y - bounds.top);
        }
        if (!(pos.flags & SWP_NOSIZE)) {
            // Worked out after the move, because right and bottom count from the new left and top.
            bounds.right = bounds.left + pos.cx;
            bounds.bottom = bounds.top + pos.cy;
        }
        StoreBounds(bounds);
    }
    return DefaultHandler(WM_WINDOWPOSCHANGED, wParam, lParam);
}

LRESULT TWinControl::OnGetObject(WPARAM wParam, LPARAM lParam) {
    // A role of 0 means the control offers nothing of its own, and an answer of 0 also falls
    // through to the default handling.
    if (AccRole() != 0) {
        if (const LRESULT answer = AnswerGetObject(handle_, wParam, lParam))
            return answer;
    }
    return DefaultHandler(WM_GETOBJECT, wParam, lParam);
}

void TWinControl::OnAccDefaultAction(size_t part) {
    // The parts may have changed since the action was asked for: a hidden or disabled control
    // is not clicked.
    const std::vector<TControl*> parts = AccessibleParts();
    if (part < parts.size() && parts[part]->Visible() && parts[part]->Enabled())
        parts[part]->AccDoDefaultAction();
}

void TWinControl::Invalidate() {
    if (handle_)
        ::InvalidateRect(handle_, nullptr, HasStyle(csOpaque) ? FALSE : TRUE);
}

void TWinControl::Repaint() {
    if (!handle_)
        return;
    Invalidate();
    ::UpdateWindow(handle_);
}

bool TWinControl::ShowsInContainer() const {
    return Visible() && Parent() && Parent()->HandleAllocated();
}

// The ring lies one pixel outside the control, on the container's surface: bounds 10,10 to 60,30
// invalidate 9,9 to 61,31. Without csFramed there is no ring to redraw.
void TWinControl::InvalidateRingArea(const RECT& bounds) {
    if (!HasStyle(csFramed) || !Parent() || !Parent()->HandleAllocated())
        return;
    RECT grown = bounds;
    ::InflateRect(&grown, 1, 1);
    ::InvalidateRect(Parent()->Handle(), &grown, TRUE);
}

void TWinControl::BoundsChanged(const RECT& old) {
    if (handle_) {
        ::SetWindowPos(handle_, nullptr, Left(), Top(), Width(), Height(),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (ShowsInContainer()) {
        // Both places are repainted: the ring has to vanish from the old one and appear around the
        // new one.
        InvalidateRingArea(old);
        InvalidateRingArea(BoundsRect());
    }
}

// The ring follows the control's visibility at once (the container repaints the grown area),
// rather than waiting for the container's next paint.
void TWinControl::VisibleChanged() {
    if (Visible()) {
        if (Parent() && !Parent()->HandleAllocated())
            return;  // shown with the container
        // A control without a parent gets its window here, the first time it is shown.
        HandleNeeded();
        ::ShowWindow(handle_, Parent() ? SW_SHOWNA : SW_SHOW);
    } else if (handle_) {
        ::ShowWindow(handle_, SW_HIDE);
    }
    InvalidateRingArea(BoundsRect());
}

void TWinControl::EnabledChanged() {
    if (handle_)
        ::EnableWindow(handle_, Enabled() ? TRUE : FALSE);
    Invalidate();
}

// An existing window moves to the new container's window if there is one, and is destroyed
// otherwise. A control without a window gets one now only if it is visible and its container
// already has a window.
void TWinControl::ParentChanged() {
    if (handle_ && Parent() && Parent()->HandleAllocated()) {
        ::SetParent(handle_, Parent()->Handle());
    } else if (handle_) {
        // A child window cannot live without its parent window: made again when needed.
        ::SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        ::DestroyWindow(std::exchange(handle_, nullptr));
    } else if (ShowsInContainer()) {
        HandleNeeded();
        ::ShowWindow(handle_, SW_SHOWNA);
    }
}
