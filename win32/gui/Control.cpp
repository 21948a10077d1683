/*
 * Holds the state shared by all controls and reports changes through virtual hooks, called once
 * the fields hold their new values. Font and colour follow the container until set directly. The
 * link to the container is kept on both sides here, so joining, leaving and destruction update its
 * list too.
 */
#include "Control.h"

#include "Container.h"
#include "Dpi.h"

TControl::~TControl() {
    // Already null if the container was destroyed first.
    if (parent_)
        parent_->RemoveControl(this);
}

void TControl::SetParent(TContainer* parent) {
    if (parent == parent_)
        return;
    if (parent_)
        parent_->RemoveControl(this);
    parent_ = parent;
    if (parent_) {
        parent_->InsertControl(this);
        // An inherited font or colour is taken over without its own hook; ParentChanged alone
        // announces the move.
        if (parentFont_)
            font_ = parent_->Font();
        if (parentColor_)
            color_ = parent_->Color();
    }
    ParentChanged();
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (left == left_ && top == top_ && width == width_ && height == height_)
        return;
    // Saved first, so that the hook can still tell which area was vacated.
    const RECT old = BoundsRect();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    BoundsChanged(old);
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_)
        return;
    visible_ = visible;
    VisibleChanged();
}

void TControl::SetEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    EnabledChanged();
}

void TControl::SetCtl3D(bool on) {
    if (on == ctl3d_)
        return;
    ctl3d_ = on;
    // The ring lies outside the control, on the container's pixels, so the container must repaint.
    if (parent_ && HasStyle(csFramed))
        parent_->Invalidate();
}

void TControl::SetFont(const TFontDesc& desc) {
    // Cleared even when the font is the same: setting the current one still detaches the control.
    parentFont_ = false;
    if (font_.Assign(desc))
        FontChanged();
}

void TControl::SetColor(TColor color) {
    parentColor_ = false;
    if (color == color_)
        return;
    color_ = color;
    ColorChanged();
}

void TControl::FollowParentFont() {
    if (!parentFont_ || !parent_)
        return;
    const TFont& theirs = parent_->Font();
    const bool changed = font_.Assign(theirs.Desc());
    // SetDpi stands first so that it runs even when the description changed; after a true
    // `changed` it would be skipped.
    if (font_.SetDpi(theirs.Dpi()) || changed)
        FontChanged();
}

void TControl::FollowParentColor() {
    if (!parentColor_ || !parent_ || parent_->Color() == color_)
        return;
    color_ = parent_->Color();
    ColorChanged();
}

void TControl::ScaleFrom96(int dpi) {
    // The :: reaches the free function instead of this member. A second call would scale again: at
    // 144 DPI, 100 becomes 150, then 225.
    SetBounds(::ScaleFrom96(left_, dpi), ::ScaleFrom96(top_, dpi), ::ScaleFrom96(width_, dpi),
              ::ScaleFrom96(height_, dpi));
    if (font_.SetDpi(dpi))
        FontChanged();
}
