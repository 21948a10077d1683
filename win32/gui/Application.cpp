/*
 * Fetches messages in a blocking main loop or a non-blocking drain; both offer each message to the
 * filter before translating and dispatching it, and both record a quit in the same flag and exit
 * code. Exceptions are turned into text and reported through the sink if one is set, else in a
 * modal box.
 */
#include "Application.h"

#include "ModalScope.h"
#include "WideText.h"

#include <exception>

std::string ErrorReportText(std::string message) {
    // Without the cast, a signed char would make UTF-8 bytes negative and sort them below '.'.
    // "Disk full" gains a stop; "Done!" does not, since '!' is 33 and '.' is 46.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

TApplication& Application() {
    static TApplication app;
    return app;
}

void TApplication::ShowError(const std::string& message) {
    const std::string text = ErrorReportText(message);
    if (errorSink_) {
        errorSink_(text);
        return;
    }
    const ModalScope modal(mainWindow_);
    ::MessageBoxW(mainWindow_, Widen(text).c_str(), Widen(title_).c_str(), MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException() {
    std::string message;
    try {
        // Rethrows the exception in flight to learn its type; with none being handled this would
        // end the process.
        throw;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    try {
        ShowError(message);
    } catch (...) {
        // Reporting must not throw back into the window procedure that called it.
    }
}

void TApplication::Dispatch(MSG& msg) {
    if (filter_ && filter_(msg))
        return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

bool TApplication::ProcessMessages() {
    MSG msg;
    bool any = false;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        any = true;
        if (msg.message == WM_QUIT) {
            // PM_REMOVE took the quit off the queue, so it is posted again; returning at once
            // keeps this loop from meeting its own repost.
            terminated_ = true;
            exitCode_ = int(msg.wParam);
            ::PostQuitMessage(exitCode_);
            return true;
        }
        Dispatch(msg);
    }
    return any;
}

int TApplication::Run() {
    MSG msg;
    for (;;) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            terminated_ = true;
            exitCode_ = int(msg.wParam);
            break;
        }
        // GetMessageW failed: leave with the exit code as it stands, without marking the
        // application terminated.
        if (got == -1)
            break;
        Dispatch(msg);
    }
    return exitCode_;
}

void TApplication::Terminate(int exitCode) {
    ::PostQuitMessage(exitCode);
}
