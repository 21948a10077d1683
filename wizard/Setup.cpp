// Setup.exe: the update wizard's program block.

#include <windows.h>

#include <string>

#include "Application.h"
#include "ComInit.h"
#include "Dpi.h"
#include "Global.h"
#include "Program.h"
#include "SingleInstance.h"
#include "SystemDialogs.h"
#include "WideText.h"
#include "Win32System.h"

namespace {

// A DLL planted beside the program in a downloads folder must never be loaded, so only the
// system folder is searched. Resolved at run time: Vista and 7 without KB2533623 lack it.
void RestrictDllSearchToSystem32() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto setDefault =
        kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                     reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")))
               : nullptr;
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    // Older systems: at least take the current folder out of the search.
    ::SetDllDirectoryW(L"");
}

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
    // The folder browser's new style needs COM in this thread.
    ComInit com;
    Application().SetTitle("Установка обновлений");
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
