#pragma once
// One wizard per session: two runs at once would write the same files. A second Setup.exe
// brings the first one's window (or the box it has open) to the front and ends. A name found
// with no wizard window behind it may be another program's, or a first instance that has not
// made its window yet: the program then runs as usual.

#include <windows.h>

#include "Handles.h"

class SingleInstance {
  public:
    static constexpr const wchar_t* kSessionName = L"Local\\Polvane.Quenlar.Setup";

    // Takes the name for this process, or finds that another holds it. Tests give their own.
    explicit SingleInstance(const wchar_t* name = kSessionName);

    // True when another instance runs and has been brought to the front: this one ends.
    bool HandedOver() const { return handedOver_; }

  private:
    KernelHandle mutex_;  // held for the whole life of the process
    bool handedOver_ = false;
};

// Brings the wizard window `window`, or the box it has open, to the front.
void BringToFront(HWND window);
