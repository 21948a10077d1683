#pragma once
// A control without a window of its own: its container paints it inside its rectangle and
// hands it the mouse.

#include "Control.h"

class TGraphicControl : public TControl {
  public:
    // Invalidates the container's area under the control; the background is erased there
    // first unless the control is opaque.
    void Invalidate() override;
    // Draws the control now, with whatever its container shows under it.
    void Repaint();

    // Mouse input in the control's own coordinates. A press captures the mouse for the control
    // until the button is released.
    virtual void MouseDown(int /*x*/, int /*y*/) {}
    virtual void MouseMove(int /*x*/, int /*y*/) {}
    virtual void MouseUp(int /*x*/, int /*y*/) {}

  protected:
    void BoundsChanged(const RECT& old) override;
    void VisibleChanged() override;

  private:
    void InvalidateArea(const RECT& area, bool erase);
};
