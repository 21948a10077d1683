#pragma once
// An UpdateHost that writes every call into a trace (the format of HostTrace.h) and plays the
// user from a script: answers to the questions, an abort during the run, a held pause.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "UpdateHost.h"

class RecordingHost : public UpdateHost {
  public:
    std::vector<std::string> lines;  // one per call; IsPaused/IsAborted are not recorded

    std::deque<int> answers;       // taken in order; abort (3) once they run out
    int abortOnProcessEvents = 0;  // the N-th ProcessEvents sets Aborted (0: never)
    int pausedPolls = 0;           // IsPaused answers true this many times before false
    // Runs inside each ProcessEvents, after it is recorded (a test may look at the disk).
    std::function<void(int call)> onProcessEvents;
    // Runs inside each SetFileCaption, after it is recorded (an entry begins).
    std::function<void(const std::string& text)> onFileCaption;
    // Runs inside each AskUser before it answers (the user may free space meanwhile).
    std::function<void()> onAskUser;

    bool aborted = false;
    int processEventsCalls = 0;
    int betweenPiecesCalls = 0;  // not in the trace, which the console's matches
    int pausedQueries = 0;

    // The trace, one line per call, each ended by a line feed.
    std::string Trace() const;
    // Only the lines that start with `name` followed by a tab, or equal it.
    std::vector<std::string> Lines(const std::string& name) const;

    void SetFileCaption(const std::string& text) override;
    void SetGaugeMax(int32_t value) override;
    void SetGaugeVisible(bool visible) override;
    void SetGaugePosition(int32_t value) override;
    void ProcessEvents() override;
    void BetweenPieces() override { ++betweenPiecesCalls; }
    bool IsPaused() override;
    bool IsAborted() override;
    int AskUser(const std::string& text, ButtonSet buttons) override;
    void ShowWarning(const std::string& text) override;
    void ShowError(const std::string& caption, const std::string& text) override;
};
