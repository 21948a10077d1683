#pragma once
// A top-level container shown at the desktop's corner, to put controls in real windows.

#include "Application.h"
#include "Container.h"

// Runs the messages a window change leaves behind (X exposures come in a little later).
inline void Settle() {
    for (int i = 0; i < 8; ++i) {
        Application().ProcessMessages();
        ::Sleep(15);
    }
}

class TestWindow : public TContainer {
  public:
    TestWindow(int width, int height, TColor color = clBtnFace) {
        SetVisible(false);
        SetBounds(0, 0, width, height);
        SetColor(color);
    }
    void Show() {
        SetVisible(true);
        Settle();
    }
};
