#pragma once
// A window that holds controls: a panel, a notebook page, a form. It paints its background in
// its colour, then its windowless controls inside their rectangles, then the sunken ring
// around each framed windowed control, and hands the mouse to the windowless control under it.
// Button and notification messages of the native child windows go up to the container's own
// container, so that the form sees the clicks of every page.

#include "CustomControl.h"

#include <vector>

class TGraphicControl;

class TContainer : public TCustomControl {
  public:
    TContainer();
    ~TContainer() override;

    // In the order they were placed: later ones paint over earlier ones.
    const std::vector<TControl*>& Controls() const { return controls_; }

    // A client area without a name of its own: its windowless controls are read one by one.
    long AccRole() const override;
    // Its windowless controls that say what they are, in the order they were placed (the
    // tables place them in reading order).
    std::vector<TControl*> AccessibleParts() const override;

    // Paints `area` (client coordinates) at once, straight into the window: far cheaper than a
    // paint message where a control changes many times a second (the file being written). Any
    // part of it already waiting for WM_PAINT is painted again then.
    void PaintNow(const RECT& area);

  protected:
    void FillCreateParams(CreateParams& params) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(Canvas& canvas) override;
    void HandleCreated() override;
    void FontChanged() override;
    void ColorChanged() override;

    void PaintGraphicControls(Canvas& canvas);
    // Shadow above and left, highlight below and right, one pixel outside each visible framed
    // windowed control whose 3D look is on.
    void PaintRings(Canvas& canvas);

  private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);

    TGraphicControl* GraphicControlAt(POINT point) const;
    LRESULT OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);

    std::vector<TControl*> controls_;
    TGraphicControl* captured_ = nullptr;
};
