/*
 * Turns changes to a windowless control into repaints of its container's window, since there is no
 * window of its own to invalidate. Without a container window nothing happens.
 */
#include "GraphicControl.h"

#include "Accessible.h"
#include "Container.h"

void TGraphicControl::InvalidateArea(const RECT& area, bool erase) {
    TContainer* parent = Parent();
    if (!parent || !parent->HandleAllocated())
        return;
    ::InvalidateRect(parent->Handle(), &area, erase ? TRUE : FALSE);
}

void TGraphicControl::Invalidate() {
    if (Visible())
        InvalidateArea(BoundsRect(), !HasStyle(csOpaque));
}

void TGraphicControl::Repaint() {
    if (Visible() && Parent())
        Parent()->PaintNow(BoundsRect());
}

void TGraphicControl::BoundsChanged(const RECT& old) {
    if (!Visible())
        return;
    // The old place is erased even for an opaque control, which no longer covers it.
    InvalidateArea(old, true);
    Invalidate();
}

void TGraphicControl::VisibleChanged() {
    // Invalidate would skip a control that has just been hidden, so the area is invalidated
    // directly.
    InvalidateArea(BoundsRect(), true);
    if (AccRole() != 0)
        NotifyAccessible(Visible() ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, *this);
}
