#pragma once
// One update at a time on the machine, whoever starts it: Setup.exe in any session and
// dtool apply hold one name of the global namespace for as long as they run. Two runs at once
// would write the same folders, and two archives would leave the product with files of both.
//
// The name is a mutex owned by the thread that took it. A holder that ends without letting go
// (killed, a power cut) leaves it abandoned, and the next program takes it as free. Only
// administrators and the system may open it: a program without the right that finds it there
// takes it as held. When the name can be neither made nor opened, nobody can tell whether
// another run holds it: the program must not run then (Unknown), or two runs without the right
// could both go ahead.

#include <windows.h>

#include "Handles.h"

class UpdateLock {
  public:
    static constexpr const wchar_t* kName = L"Global\\Polvane.Quenlar.Update";
    enum class State { Taken, Held, Unknown };

    // Tests give a name of their own.
    explicit UpdateLock(const wchar_t* name = kName);
    // Lets go; from the thread that took it, as a mutex is that thread's.
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    State state() const { return state_; }
    // The system's error code when the state is Unknown.
    DWORD error() const { return error_; }

  private:
    KernelHandle mutex_;
    State state_ = State::Unknown;
    DWORD error_ = 0;
};
