#pragma once
// One wizard per session, and one update on the machine: two runs at once would write the same
// files. A second Setup.exe in the same session brings the first one's window (or the box it
// has open) to the front and ends. A first instance may hold the session's name a moment
// before its window exists, so the window is waited for a little; a name with no wizard window
// behind it after that may be another program's, and the program goes on. It then takes the
// machine's update name (UpdateLock), which a wizard of another session or dtool apply may hold:
// the program then says so and ends, before it writes anything.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "Handles.h"
#include "UpdateLock.h"

// The names a wizard takes: its session's, and the machine's update name.
struct InstanceNames {
    const wchar_t* session = L"Local\\Polvane.Quenlar.Setup";
    const wchar_t* machine = UpdateLock::kName;
};

class SingleInstance {
  public:
    static constexpr DWORD kWindowWaitMs = 3000;
    using FindWindowFn = std::function<HWND()>;
    using Names = InstanceNames;
    enum class Outcome {
        Run,          // this program is the one that runs
        HandedOver,   // the session's wizard has been brought to the front
        OtherUpdate,  // another session's wizard or dtool apply is updating
        CannotTell,   // the machine's name could be neither made nor opened
    };

    // Takes the names for this process, or finds that another holds them. Tests give names of
    // their own and their own way of finding the first window.
    explicit SingleInstance(Names names = Names(), const FindWindowFn& findFirst = FindWizardWindow,
                            DWORD waitMs = kWindowWaitMs);

    Outcome outcome() const { return outcome_; }
    // True when another instance runs and has been brought to the front: this one ends.
    bool HandedOver() const { return outcome_ == Outcome::HandedOver; }
    // What the box says when the program must end without running; empty when it runs or
    // handed over.
    std::string RefusalText() const;

    // A wizard window on the desktop, shown or not yet; null when there is none.
    static HWND FindWizardWindow();

  private:
    KernelHandle sessionMutex_;  // both held for the whole life of the process
    std::optional<UpdateLock> machineLock_;
    Outcome outcome_ = Outcome::Run;
};

// Brings the wizard window `window`, or the box it has open, to the front. Never waits for
// the window's program, which may be busy writing a large file.
void BringToFront(HWND window);
