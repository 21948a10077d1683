#pragma once
// The console in the window's place: shows the run's progress and messages on the standard
// streams, answers the write-failure questions from a prepared list, and can play the user
// who cancels after a number of event rounds.

#include <cstdint>
#include <deque>
#include <string>

#include "UpdateHost.h"

class ConsoleHost final : public UpdateHost {
  public:
    enum class Display {
        Trace,     // one line per host call on stdout, nothing else
        Terminal,  // one progress line redrawn in place
        Lines,     // a plain line per file, for logs and pipes
    };

    // abortAfter: the ProcessEvents call that sets Aborted (0: never).
    ConsoleHost(Display display, std::deque<int> answers, int64_t abortAfter);

    // Ends the display with the run's outcome (the trace's last line).
    void Finish(bool completed);

    void SetFileCaption(const std::string& text) override;
    void SetGaugeMax(int32_t value) override;
    void SetGaugeVisible(bool visible) override;
    void SetGaugePosition(int32_t value) override;
    void ProcessEvents() override;
    bool IsPaused() override { return false; }
    bool IsAborted() override { return aborted_; }
    int AskUser(const std::string& text, ButtonSet buttons) override;
    void ShowWarning(const std::string& text) override;
    void ShowError(const std::string& caption, const std::string& text) override;

    // Whether standard output is a console window (the progress line needs one).
    static bool StdoutIsConsole();

  private:
    void TraceLine(const std::string& line);
    void DrawProgress();
    void EndProgressLine();
    void Message(const std::string& text);

    Display display_;
    std::deque<int> answers_;
    int64_t abortAfter_;
    int64_t eventRounds_ = 0;
    bool aborted_ = false;
    int32_t max_ = 0;
    int32_t position_ = 0;
    std::string caption_;
    size_t drawnWidth_ = 0;  // characters of the progress line on screen, 0 when none
};

// The name of an answer number as --answer spells it.
const char* AnswerName(int answer);

// One message line on standard error, written as the host writes its own: UTF-8 with a bare
// line feed on a pipe, whatever the console, controls shown as '?'.
void ErrorLine(const std::string& text);
