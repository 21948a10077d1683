#pragma once
// What every control has, windowed or not: a place in its container, bounds in the container's
// pixels, visibility, enabled state, a font and a colour, and a paint routine.

#include "Canvas.h"
#include "Color.h"
#include "Font.h"

#include <windows.h>

#include <cstdint>
#include <string>

class TContainer;

// Style flags a control class sets in its constructor.
enum ControlStyleFlag : unsigned {
    // Paints every pixel of its rectangle: invalidating it skips erasing the background.
    csOpaque = 1u << 0,
    // Its container draws a sunken one-pixel ring around it while its 3D look is on.
    csFramed = 1u << 1,
};

enum TBorderStyle : uint8_t { bsNone = 0, bsSingle = 1 };

class TControl {
  public:
    TControl() = default;
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    TContainer* Parent() const { return parent_; }
    void SetParent(TContainer* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    RECT BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, top_, width_, height_); }
    void SetTop(int top) { SetBounds(left_, top, width_, height_); }
    void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
    void SetHeight(int height) { SetBounds(left_, top_, width_, height); }

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // The 3D look; a framed control gets its ring only while it is on.
    bool Ctl3D() const { return ctl3d_; }
    void SetCtl3D(bool on);

    unsigned ControlStyle() const { return style_; }
    bool HasStyle(unsigned flags) const { return (style_ & flags) == flags; }

    const TFont& Font() const { return font_; }
    // An own font; the control stops following its container's.
    void SetFont(const TFontDesc& desc);
    TColor Color() const { return color_; }
    // An own colour; the control stops following its container's.
    void SetColor(TColor color);

    // Bounds and font height were given at 96 DPI: scale them to `dpi`. Called once, when the
    // window is built.
    void ScaleFrom96(int dpi);

    // Runs the paint routine on `canvas`, whose origin is the control's top-left corner.
    void PaintTo(Canvas& canvas) { Paint(canvas); }
    // Asks for a paint later.
    virtual void Invalidate() = 0;

    // What a screen reader is told about the control (MSAA roles, UTF-8 texts). Role 0: the
    // control is no accessible object of its own.
    virtual long AccRole() const { return 0; }
    virtual std::string AccName() const { return {}; }
    virtual std::string AccValue() const { return {}; }
    // Empty: the control has no default action.
    virtual std::string AccDefaultAction() const { return {}; }
    virtual void AccDoDefaultAction() {}

  protected:
    void AddStyle(unsigned flags) { style_ |= flags; }
    // The window was moved or sized from outside (by the user or the system): take its
    // bounds without acting on them.
    void StoreBounds(const RECT& bounds) {
        left_ = bounds.left;
        top_ = bounds.top;
        width_ = bounds.right - bounds.left;
        height_ = bounds.bottom - bounds.top;
    }
    void RemoveStyle(unsigned flags) { style_ &= ~flags; }

    virtual void Paint(Canvas&) {}
    virtual void BoundsChanged(const RECT& /*old*/) {}
    virtual void VisibleChanged() {}
    virtual void EnabledChanged() { Invalidate(); }
    virtual void FontChanged() { Invalidate(); }
    virtual void ColorChanged() { Invalidate(); }
    virtual void ParentChanged() {}

  private:
    friend class TContainer;
    // The container's font or colour changed, or the control has a new container.
    void FollowParentFont();
    void FollowParentColor();

    TContainer* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    bool ctl3d_ = true;
    bool parentFont_ = true;
    bool parentColor_ = true;
    unsigned style_ = 0;
    TFont font_;
    TColor color_ = clBtnFace;
};
