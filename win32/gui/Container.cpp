/*
 * Keeps a list of child controls it does not own and uses its order for painting, hit testing and
 * accessibility. Painting fills the background, draws the windowless controls through a clipped
 * and shifted DC, then adds the rings. A left press picks the topmost windowless control and
 * captures the mouse; moves and the release then go to that control until the capture ends. Font
 * and colour changes travel down to the children, command and notification messages up to the
 * parent.
 */
#include "Container.h"

#include "Application.h"
#include "GdiOwners.h"
#include "GraphicControl.h"

#include <oleacc.h>
#include <windowsx.h>

#include <algorithm>

TContainer::TContainer() {
    AddStyle(csOpaque);
}

TContainer::~TContainer() {
    // The controls may outlive their container; they must not call back into it.
    for (TControl* control : controls_) control->parent_ = nullptr;
    controls_.clear();
}

long TContainer::AccRole() const {
    return ROLE_SYSTEM_CLIENT;
}

std::vector<TControl*> TContainer::AccessibleParts() const {
    std::vector<TControl*> parts;
    for (TControl* control : controls_) {
        if (dynamic_cast<TGraphicControl*>(control) && control->AccRole() != 0)
            parts.push_back(control);
    }
    return parts;
}

void TContainer::InsertControl(TControl* control) {
    controls_.push_back(control);
}

void TContainer::RemoveControl(TControl* control) {
    std::erase(controls_, control);
    // The control may be in its destructor, so only its address is compared. Left set, the pointer
    // would send the next mouse move to a dead object.
    if (captured_ == control)
        captured_ = nullptr;
    if (HandleAllocated())
        ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TContainer::FillCreateParams(CreateParams& params) {
    TCustomControl::FillCreateParams(params);
    params.ClassName = L"TContainer";
    // Keeps the background fill from painting over the child windows.
    params.Style |= WS_CLIPCHILDREN;
    // Tab navigation of the form's dialog handling goes down into pages and panels.
    params.ExStyle |= WS_EX_CONTROLPARENT;
}

void TContainer::HandleCreated() {
    // A child window needs its parent's window first, so visible windowed children are created
    // here; hidden ones are passed over. SW_SHOWNA shows them without activating them.
    for (TControl* control : controls_) {
        auto* windowed = dynamic_cast<TWinControl*>(control);
        if (windowed && windowed->Visible()) {
            windowed->HandleNeeded();
            ::ShowWindow(windowed->Handle(), SW_SHOWNA);
        }
    }
}

void TContainer::FontChanged() {
    TCustomControl::FontChanged();
    // A child with a font of its own ignores this; a nested container that does change passes it
    // on to its own children.
    for (TControl* control : controls_) control->FollowParentFont();
}

void TContainer::ColorChanged() {
    TCustomControl::ColorChanged();
    for (TControl* control : controls_) control->FollowParentColor();
}

LRESULT TContainer::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDBLCLK:
            // A quick second press is a press like any other: a second click, not a lost one.
            return OnMouse(WM_LBUTTONDOWN, wParam, lParam);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE:
            return OnMouse(message, wParam, lParam);
        case WM_CAPTURECHANGED:
            return OnCaptureChanged(wParam, lParam);
        case WM_COMMAND:
        case WM_NOTIFY:
            // Each container on the way repeats this, so a click climbs until one has no parent
            // window.
            if (Parent() && Parent()->HandleAllocated())
                return ::SendMessageW(Parent()->Handle(), message, wParam, lParam);
            return DefaultHandler(message, wParam, lParam);
        default:
            return TCustomControl::WndProc(message, wParam, lParam);
    }
}

void TContainer::Paint(Canvas& canvas) {
    RECT client{0, 0, Width(), Height()};
    // Without a window the stored size serves, so the routine also works on a bare canvas.
    if (HandleAllocated())
        ::GetClientRect(Handle(), &client);
    canvas.FillRect(client, Color());
    PaintGraphicControls(canvas);
    PaintRings(canvas);
}

void TContainer::PaintNow(const RECT& area) {
    if (!HandleAllocated() || ::IsRectEmpty(&area))
        return;
    // A paint that fails is reported as in a paint message, not to whoever changed a control.
    try {
        // Declared before the canvas so that it is destroyed after it: the canvas still restores
        // this DC's state when it goes.
        ScreenDC dc(Handle());
        if (!dc)
            return;
        ::IntersectClipRect(dc.get(), area.left, area.top, area.right, area.bottom);
        Canvas canvas(dc.get());
        Paint(canvas);
    } catch (...) {
        Application().HandleException();
    }
}

void TContainer::PaintGraphicControls(Canvas& canvas) {
    const HDC dc = canvas.Handle();
    for (TControl* control : controls_) {
        auto* graphic = dynamic_cast<TGraphicControl*>(control);
        if (!graphic || !graphic->Visible())
            continue;
        const RECT bounds = graphic->BoundsRect();
        // Skips controls wholly outside the clip region, so PaintNow on a small area runs only the
        // paint routines it touches.
        if (!::RectVisible(dc, &bounds))
            continue;
        // Clipping comes before the shift because the bounds are in container coordinates. For a
        // control at (10, 20), its own (0, 0) then lands on the container's (10, 20).
        const int saved = ::SaveDC(dc);
        ::IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
        ::OffsetViewportOrgEx(dc, bounds.left, bounds.top, nullptr);
        {
            // The inner scope ends this canvas before the RestoreDC below, which would otherwise
            // discard the saved state the canvas still has to restore.
            Canvas inner(dc);
            graphic->PaintTo(inner);
        }
        ::RestoreDC(dc, saved);
    }
}

void TContainer::PaintRings(Canvas& canvas) {
    for (TControl* control : controls_) {
        if (!dynamic_cast<TWinControl*>(control) || !control->Visible() ||
            !control->HasStyle(csFramed) || !control->Ctl3D())
            continue;
        const RECT b = control->BoundsRect();
        // For a control from (10, 10) to (50, 30), the shadow shows in column 9 and row 9, the
        // highlight in column 50 and row 30. The other sides of both frames fall inside the
        // control's own window, where WS_CLIPCHILDREN blocks them.
        canvas.FrameRect({b.left - 1, b.top - 1, b.right, b.bottom}, clBtnShadow);
        canvas.FrameRect({b.left, b.top, b.right + 1, b.bottom + 1}, clBtnHighlight);
    }
}

TGraphicControl* TContainer::GraphicControlAt(POINT point) const {
    // Backwards, because later controls paint over earlier ones. A hidden or disabled control lets
    // the press through to one beneath it.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        auto* graphic = dynamic_cast<TGraphicControl*>(*it);
        if (!graphic || !graphic->Visible() || !graphic->Enabled())
            continue;
        const RECT bounds = graphic->BoundsRect();
        if (::PtInRect(&bounds, point))
            return graphic;
    }
    return nullptr;
}

LRESULT TContainer::OnMouse(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The captured control keeps getting moves outside its rectangle, so x and y below can be
    // negative or exceed its size.
    TGraphicControl* target = captured_;
    if (!target && message == WM_LBUTTONDOWN)
        target = GraphicControlAt(point);
    if (!target)
        return DefaultHandler(message, wParam, lParam);
    const int x = point.x - target->Left();
    const int y = point.y - target->Top();
    switch (message) {
        case WM_LBUTTONDOWN:
            captured_ = target;
            ::SetCapture(Handle());
            target->MouseDown(x, y);
            break;
        case WM_MOUSEMOVE:
            target->MouseMove(x, y);
            break;
        case WM_LBUTTONUP:
            // Cleared first because ReleaseCapture sends WM_CAPTURECHANGED before it returns.
            // MouseUp comes last, working from the local pointer, so whatever it starts finds the
            // mouse already free.
            captured_ = nullptr;
            ::ReleaseCapture();
            target->MouseUp(x, y);
            break;
    }
    return 0;
}

LRESULT TContainer::OnCaptureChanged(WPARAM wParam, LPARAM lParam) {
    // Another window taking the capture ends the press without a MouseUp.
    captured_ = nullptr;
    return DefaultHandler(WM_CAPTURECHANGED, wParam, lParam);
}
