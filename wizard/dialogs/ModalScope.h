#pragma once
// While a modal dialog of the program is open, the program's other windows take no input.

#include <vector>

#include <windows.h>

// Disables every visible, enabled top-level window of the calling thread and enables exactly
// those again when it ends, whichever way the dialog ends.
class ModalScope {
  public:
    // `dialogOwner` is left to a dialog that disables its owner itself: such a dialog enables
    // it again only if it found it enabled, and does so before it goes, so that the system
    // gives the activation back to the owner rather than to another program.
    explicit ModalScope(HWND dialogOwner = nullptr);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

    // Ends the scope early; the windows come back before the dialog is destroyed, so the
    // activation returns to them rather than to another program.
    void Restore();

  private:
    std::vector<HWND> disabled_;
};

// Keeps the system's critical-error prompts (no disk in drive...) off while it lives.
class QuietErrorMode {
  public:
    QuietErrorMode() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
    ~QuietErrorMode() { SetErrorMode(previous_); }
    QuietErrorMode(const QuietErrorMode&) = delete;
    QuietErrorMode& operator=(const QuietErrorMode&) = delete;

  private:
    UINT previous_;
};

// Takes a quit request that is waiting in the thread's queue and posts it again when it ends,
// so that a box shown while the program is ending is still read: the system's box would
// otherwise close at once without the user.
class HeldQuit {
  public:
    HeldQuit() {
        MSG msg;
        held_ = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
        if (held_)
            code_ = int(msg.wParam);
    }
    ~HeldQuit() {
        if (held_)
            PostQuitMessage(code_);
    }
    HeldQuit(const HeldQuit&) = delete;
    HeldQuit& operator=(const HeldQuit&) = delete;

  private:
    bool held_ = false;
    int code_ = 0;
};
