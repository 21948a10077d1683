#pragma once
// The application object: its title, its general error report, the main message loop and the
// way a long command lets pending messages run.

#include <windows.h>

#include <functional>
#include <optional>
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

    // What ProcessMessages does with a WM_QUIT it meets.
    enum class QuitRequest {
        // Posts it again and stops, so the main loop still sees it.
        Repost,
        // Keeps it and goes on: a command that lets messages run while it works keeps its
        // painting and its boxes working (a box opened with the quit posted would close at
        // once), and hands the request on with TakeHeldQuit when it is over.
        Hold,
    };
    // Runs every message waiting now and returns; false when there was none.
    bool ProcessMessages(QuitRequest quit = QuitRequest::Repost);
    // The exit code of a quit request that ProcessMessages held, and forgets it. Whoever takes
    // it posts it again (Terminate) when the main loop should end.
    std::optional<int> TakeHeldQuit();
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
    std::optional<int> heldQuit_;
};

TApplication& Application();
