#pragma once
// A windowed control that draws itself: each WM_PAINT hands the paint routine a canvas on the
// paint DC.

#include "WinControl.h"

class TCustomControl : public TWinControl {
  protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    LRESULT OnPaint();
    LRESULT OnEraseBackground(HDC dc);
};
