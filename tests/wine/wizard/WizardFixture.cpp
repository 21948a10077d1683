#include "WizardFixture.h"

#include <chrono>

#include "Application.h"
#include "WideText.h"

void WizardTest::SetUp() {
    Application().SetErrorSink([this](const std::string& text) { errorReports.push_back(text); });
    // As the program block does.
    Application().SetMessageFilter([this](MSG& msg) { return form && form->PreTranslate(msg); });
}

void WizardTest::TearDown() {
    form.reset();
    Pump();
    Application().SetMessageFilter({});
    Application().SetErrorSink({});
}

void WizardTest::Create(const std::string& exePath, int dpi) {
    form = std::make_unique<TFormMain>(sys, dialogs, exePath, dpi);
    form->OnCloseRequest = [this] { ++closeRequests; };
    // A frame passes between any two looks at the messages, so a message posted during an
    // entry is handled right after it, however fast the run goes.
    form->SetEventClock(
        [t = std::chrono::steady_clock::time_point{}]() mutable { return t += FrameGate::kFrame; });
    FormMain = form.get();
}

void WizardTest::Start() {
    if (!form)
        Create();
    form->Show();
    Pump();
}

void WizardTest::Pump() {
    Application().ProcessMessages();
    // Outside a command's hold the quit is posted again for the main loop, which ends here.
    MSG msg;
    if (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        quits.push_back(int(msg.wParam));
}

void WizardTest::Key(UINT vk, bool shift, bool alt) {
    BYTE state[256] = {};
    ::GetKeyboardState(state);
    state[VK_SHIFT] = shift ? 0x80 : 0;
    state[VK_MENU] = alt ? 0x80 : 0;
    state[VK_CONTROL] = 0;
    ::SetKeyboardState(state);
    const HWND target = ::GetFocus() ? ::GetFocus() : form->Handle();
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
    const LPARAM altFlag = alt ? LPARAM(KF_ALTDOWN) << 16 : 0;
    ::PostMessageW(target, down, vk, 1 | altFlag);
    ::PostMessageW(target, up, vk, 1 | altFlag | (LPARAM(0xC0000000)));
    Pump();
    state[VK_SHIFT] = 0;
    state[VK_MENU] = 0;
    ::SetKeyboardState(state);
}

HWND WizardTest::Hwnd(Ctl control) {
    return static_cast<TStdControl&>(form->Control(control)).Handle();
}

std::string WizardTest::Text(HWND window) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(window, buffer, 512);
    return Narrow(buffer);
}
