#pragma once
// What an update run needs from whoever shows it: the wizard window or the console host.

#include <cstdint>
#include <string>

// A set of question buttons: bit n is the kind n in this order.
enum class ButtonKind : int {
    Yes,
    No,
    OK,
    Cancel,
    Abort,
    Retry,
    Ignore,
    All,
    NoToAll,
    YesToAll,
    Help
};
using ButtonSet = uint16_t;
constexpr ButtonSet Buttons(ButtonKind kind) {
    return ButtonSet(1u << static_cast<int>(kind));
}
inline constexpr ButtonSet kYesCancel =
    Buttons(ButtonKind::Yes) | Buttons(ButtonKind::Cancel);                                    // 9
inline constexpr ButtonSet kOkCancel = Buttons(ButtonKind::OK) | Buttons(ButtonKind::Cancel);  // 12
inline constexpr ButtonSet kAbortRetryIgnore =
    Buttons(ButtonKind::Abort) | Buttons(ButtonKind::Retry) | Buttons(ButtonKind::Ignore);  // 112

// Answers: the system's dialog command numbers.
enum Answer : int {
    kAnswerOk = 1,
    kAnswerCancel = 2,
    kAnswerAbort = 3,
    kAnswerRetry = 4,
    kAnswerIgnore = 5,
    kAnswerYes = 6
};

// How the run ended with one entry.
enum class EntryOutcome { Written, KeptExisting, WriteIgnored, Failed };

class UpdateHost {
  public:
    virtual ~UpdateHost() = default;
    virtual void SetFileCaption(const std::string& text) = 0;
    virtual void SetGaugeMax(int32_t value) = 0;
    virtual void SetGaugeVisible(bool visible) = 0;
    virtual void SetGaugePosition(int32_t value) = 0;
    // Runs every pending window event to completion, then returns.
    virtual void ProcessEvents() = 0;
    // Between two pieces of a large file (every MiB), far more often than ProcessEvents: a
    // host that can tell cheaply that a caller waits (a screen reader calls from another
    // process, one call after the other) may answer it here. The run looks at IsPaused and
    // IsAborted where it always does. Nothing by default.
    virtual void BetweenPieces() {}
    virtual bool IsPaused() = 0;
    virtual bool IsAborted() = 0;
    // Returns the answer number, or one that is none of the set's when closed without a button.
    virtual int AskUser(const std::string& text, ButtonSet buttons) = 0;
    virtual void ShowWarning(const std::string& text) = 0;
    virtual void ShowError(const std::string& caption, const std::string& text) = 0;
    // Once per entry handled, for a host that keeps a record of the run (the window keeps
    // none): the target path, or the stored name when no target could be worked out, and for
    // a failure the run's error text.
    virtual void EntryDone(const std::string& /*target*/, EntryOutcome /*outcome*/,
                           const std::string& /*error*/) {}
};
