// Opens one of the program's dialogs on request and prints what it gave, for the end-to-end
// tests. A plain window titled "Проба диалогов" stands for the wizard and owns the dialogs.
//
//   dialogs_probe error | error-caption | warning
//   dialogs_probe ask-yes-cancel | ask-ok-cancel | ask-abort-retry-ignore
//   dialogs_probe folder-existing | folder-missing | folder-root
//
// Output (UTF-8): "pid=N" first, then "answer=N", "closed", or "chosen=0|1" and "folder=PATH".

#include <windows.h>

#include <cstdio>
#include <string>

#include "ComInit.h"
#include "SystemDialogs.h"
#include "WideText.h"

namespace {

// Flushing after each line matters because a dialog blocks the program: through a pipe, the lines
// before it would otherwise stay in the buffer until exit.
void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

HWND CreateAppWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Windows expects a system colour used as a class brush to be given as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"DialogsProbe";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"DialogsProbe", Widen("Проба диалогов").c_str(),
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 320, 160, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(window);
    // Handles the messages already queued, such as the first paint, and returns once none are left
    // instead of waiting for more.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    return window;
}

}  // namespace

// Returns 2 for a wrong argument count or an unknown case, and 0 after any known case, whatever
// the dialog answered.
int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: dialogs_probe CASE\n", stderr);
        return 2;
    }
    const std::string what = Narrow(argv[1]);
    // Declared before the dialogs object, so it is also destroyed after it.
    ComInit com;
    // Printed before the window is created, so a reader knows the process before any dialog
    // appears.
    Print("pid=" + std::to_string(GetCurrentProcessId()));
    SystemDialogs dialogs(CreateAppWindow());

    // The line break in this text is a lone carriage return, with no line feed.
    const std::string twoLines = "Ошибка создания директории.\rУкажите другое имя.";
    if (what == "error") {
        dialogs.ShowError("", twoLines);
        Print("closed");
    } else if (what == "error-caption") {
        dialogs.ShowError("Ошибка", "Не найден файл ProgramFiles.dt");
        Print("closed");
    } else if (what == "warning") {
        dialogs.ShowWarning("Часть файлов не обновлена.");
        Print("closed");
    } else if (what == "ask-yes-cancel") {
        Print("answer=" +
              std::to_string(dialogs.AskUser(
                  "Не обнаружена программа в указанной папке. Продолжить?", kYesCancel)));
    } else if (what == "ask-ok-cancel") {
        Print("answer=" +
              std::to_string(dialogs.AskUser("Прервать установку программы?", kOkCancel)));
    } else if (what == "ask-abort-retry-ignore") {
        Print("answer=" +
              std::to_string(dialogs.AskUser(
                  "Ошибка записи файла: \"C:\\Program Files\\Polvane\\Квенлар\\quenlar.exe\".",
                  kAbortRetryIgnore)));
    } else if (what == "folder-existing" || what == "folder-missing" || what == "folder-root") {
        // folder-existing starts in the folder created here, and folder-missing in a subfolder of
        // that path which this program does not create. folder-root starts at the drive's root.
        std::string folder =
            what == "folder-root" ? std::string("C:\\") : std::string("C:\\Квенлар проба");
        // The result is ignored, so a folder left by an earlier run serves as well.
        if (what == "folder-existing")
            CreateDirectoryW(Widen(folder).c_str(), nullptr);
        if (what == "folder-missing")
            folder += "\\нет такой папки";
        Print("start=" + folder);
        const bool chosen = dialogs.SelectFolder("Выберите директорию:", "", folder);
        // Both lines are printed even when nothing was chosen, so the output shows what the call
        // left in folder, to compare with the start line.
        Print(std::string("chosen=") + (chosen ? "1" : "0"));
        Print("folder=" + folder);
    } else {
        // An unknown case is found only here, after the pid line and the window.
        std::fputs("dialogs_probe: unknown case\n", stderr);
        return 2;
    }
    return 0;
}
