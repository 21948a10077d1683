#include "CustomControl.h"

#include "Application.h"
#include "GdiOwners.h"

LRESULT TCustomControl::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            return OnPaint();
        case WM_ERASEBKGND:
            return OnEraseBackground(reinterpret_cast<HDC>(wParam));
        default:
            return TWinControl::WndProc(message, wParam, lParam);
    }
}

LRESULT TCustomControl::OnPaint() {
    PaintPair paint(Handle());
    Canvas canvas(paint.dc());
    Paint(canvas);
    return 0;
}

void TCustomControl::PaintNow() {
    if (!HandleAllocated())
        return;
    // A paint that fails is reported as in a paint message, not to whoever moved the control.
    try {
        ScreenDC dc(Handle());
        if (!dc)
            return;
        Canvas canvas(dc.get());
        if (!HasStyle(csOpaque)) {
            RECT client{};
            ::GetClientRect(Handle(), &client);
            canvas.FillRect(client, Color());
        }
        Paint(canvas);
    } catch (...) {
        Application().HandleException();
    }
}

LRESULT TCustomControl::OnEraseBackground(HDC dc) {
    // An opaque control covers every pixel in its paint; erasing first would only flicker.
    if (HasStyle(csOpaque))
        return 1;
    RECT client{};
    ::GetClientRect(Handle(), &client);
    Canvas canvas(dc);
    canvas.FillRect(client, Color());
    return 1;
}
