#pragma once
// While it lives, a log-off or shutdown is held back and the user is told why. A system that
// keeps no reason (Wine's call does nothing) is no error: the window's answer to
// WM_QUERYENDSESSION is what holds the session.

#include <windows.h>

#include <string>

class ShutdownBlock {
  public:
    ShutdownBlock(HWND window, const std::wstring& reason)
        : window_(window), active_(::ShutdownBlockReasonCreate(window, reason.c_str()) != FALSE) {}
    ~ShutdownBlock() {
        if (active_)
            ::ShutdownBlockReasonDestroy(window_);
    }
    ShutdownBlock(const ShutdownBlock&) = delete;
    ShutdownBlock& operator=(const ShutdownBlock&) = delete;

  private:
    HWND window_;
    bool active_;
};
