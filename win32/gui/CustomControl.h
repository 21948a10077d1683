#pragma once
// A windowed control that draws itself: each WM_PAINT hands the paint routine a canvas on the
// paint DC.

#include "WinControl.h"

class TCustomControl : public TWinControl {
  public:
    // Paints the whole control at once through a window DC, without a paint message: for a
    // control that changes many times a second (the gauge).
    void PaintNow();

  protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    LRESULT OnPaint();
    LRESULT OnEraseBackground(HDC dc);
};
