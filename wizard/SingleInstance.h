#pragma once
// One wizard per session: two runs at once would write the same files. A second Setup.exe
// brings the first one's window (or the box it has open) to the front and ends. A first
// instance may hold the name a moment before its window exists, so the window is waited for a
// little; a name with no wizard window behind it after that may be another program's, and the
// program then runs as usual.

#include <windows.h>

#include <functional>

#include "Handles.h"

class SingleInstance {
  public:
    static constexpr const wchar_t* kSessionName = L"Local\\Polvane.Quenlar.Setup";
    static constexpr DWORD kWindowWaitMs = 3000;
    using FindWindowFn = std::function<HWND()>;

    // Takes the name for this process, or finds that another holds it. Tests give their own
    // name and way of finding the first window.
    explicit SingleInstance(const wchar_t* name = kSessionName,
                            const FindWindowFn& findFirst = FindWizardWindow,
                            DWORD waitMs = kWindowWaitMs);

    // True when another instance runs and has been brought to the front: this one ends.
    bool HandedOver() const { return handedOver_; }

    // A wizard window on the desktop, shown or not yet; null when there is none.
    static HWND FindWizardWindow();

  private:
    KernelHandle mutex_;  // held for the whole life of the process
    bool handedOver_ = false;
};

// Brings the wizard window `window`, or the box it has open, to the front. Never waits for
// the window's program, which may be busy writing a large file.
void BringToFront(HWND window);
