// Setup.exe: the update wizard's program block.

#include <windows.h>

#include <string>

#include "ComInit.h"
#include "DllSearch.h"
#include "Dpi.h"
#include "Global.h"
#include "Program.h"
#include "SingleInstance.h"
#include "SystemDialogs.h"
#include "WideText.h"
#include "Win32System.h"

namespace {

std::string OwnPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return Narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    RestrictDllSearchToSystem32();
    const SingleInstance instance;
    if (instance.HandedOver())
        return 0;
    // Another session's wizard or dtool apply is updating: nothing may be written.
    if (const std::string refusal = instance.RefusalText(); !refusal.empty()) {
        SystemDialogs().ShowWarning(refusal);
        return 1;
    }
    // The folder browser's new style needs COM in this thread.
    ComInit com;
    int exitCode = 0;
    {
        Win32System sys;
        SystemDialogs dialogs;
        exitCode = RunProgram(sys, dialogs, OwnPath(), ScreenDpi(),
                              [&dialogs](HWND window) { dialogs.SetApplicationWindow(window); });
    }
    InstallDir.clear();
    SourceDir.clear();
    return exitCode;
}
