#pragma once
// The program block's steps after the process is prepared: title the application, build the
// window, show it, run the message loop. Apart from Setup.cpp so that tests can run the steps in
// their own process.

#include <windows.h>

#include <functional>
#include <string>

class Dialogs;
class SystemServices;

// Returns the exit code. An error escaping the building or the showing of the window goes to
// the application's general error report; the program then goes on where it can, and ends
// (exit code 1) when it has no window to show. `windowBuilt` is told the window's handle
// before it is shown.
int RunProgram(SystemServices& sys, Dialogs& dialogs, const std::string& exePath, int dpi,
               const std::function<void(HWND window)>& windowBuilt = {});
