/*
 * Hands each question, warning, error and entry outcome to the shown host first and then adds a
 * line to the log, so the user's display does not wait for a slow log.
 */
#include "LoggingHost.h"

#include "ConsoleHost.h"

int LoggingHost::AskUser(const std::string& text, ButtonSet buttons) {
    const int answer = shown_.AskUser(text, buttons);
    // The logged answer is the one the shown host gave, so the log tells what the run acted on.
    log_.Line({"question", text, AnswerName(answer)});
    return answer;
}

void LoggingHost::ShowWarning(const std::string& text) {
    shown_.ShowWarning(text);
    log_.Line({"warning", text});
}

void LoggingHost::ShowError(const std::string& caption, const std::string& text) {
    shown_.ShowError(caption, text);
    // The caption is shown but not logged; the event name takes its place.
    log_.Line({"error", text});
}

void LoggingHost::EntryDone(const std::string& target, EntryOutcome outcome,
                            const std::string& error) {
    shown_.EntryDone(target, outcome, error);
    // Both kept and ignored entries are logged as skipped; the third field tells them apart.
    switch (outcome) {
        case EntryOutcome::Written:
            return log_.Line({"written", target});
        case EntryOutcome::KeptExisting:
            return log_.Line({"skipped", target, "the existing file was kept"});
        case EntryOutcome::WriteIgnored:
            return log_.Line({"skipped", target, "could not be written and was passed over"});
        case EntryOutcome::Failed:
            return log_.Line({"failed", target, error});
    }
}
