#pragma once
// The application object: its title, its general error report, the main message loop and the
// way a long command lets pending messages run.

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

// The text the general error report shows: the message with a full stop appended when its
// last character sorts above '.' (letters, digits, '?'; in UTF-8 every non-ASCII character
// ends in a byte above it), not after '.', ' ', '!', ')', quotes.
std::string ErrorReportText(std::string message);

class TApplication {
  public:
    const std::string& Title() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }

    // The window the error report's box belongs to; the first form sets it.
    HWND MainWindow() const { return mainWindow_; }
    void SetMainWindow(HWND window) { mainWindow_ = window; }

    // The general error report: stop icon, OK, captioned with the title.
    void ShowError(const std::string& message);
    // For use inside a catch block: reports the exception being handled.
    void HandleException();
    // Replaces the message box (tests record the text instead). Empty restores the box.
    using ErrorSink = std::function<void(const std::string& text)>;
    void SetErrorSink(ErrorSink sink) { errorSink_ = std::move(sink); }

    // Gets the first look at every message before it is dispatched; true means handled
    // (the form's dialog navigation and shortcuts go here).
    using MessageFilter = std::function<bool(MSG& msg)>;
    void SetMessageFilter(MessageFilter filter) { filter_ = std::move(filter); }

    // Runs every message waiting now and returns; false when there was none. A quit request
    // is posted again for the main loop, and ends the call; while a QuitHold lives (a command
    // that lets messages run, a box) it is held there instead and never met here.
    bool ProcessMessages();
    // The main loop: until WM_QUIT. Returns its exit code.
    int Run();
    // Asks the main loop to end once it reaches this request.
    void Terminate(int exitCode = 0);
    bool Terminated() const { return terminated_; }

  private:
    void Dispatch(MSG& msg);

    std::string title_;
    HWND mainWindow_ = nullptr;
    ErrorSink errorSink_;
    MessageFilter filter_;
    bool terminated_ = false;
    int exitCode_ = 0;
};

TApplication& Application();
