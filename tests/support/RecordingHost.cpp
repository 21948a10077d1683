/*
 * Formats the recorded calls through host_trace and appends them to one list, so the trace keeps
 * the order of the calls. A test fills the script fields beforehand, and the calls consume them as
 * the run asks. The pause and abort queries leave no line, so how often a run polls does not
 * change its trace.
 */
#include "RecordingHost.h"

#include "HostTrace.h"

std::string RecordingHost::Trace() const {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

std::vector<std::string> RecordingHost::Lines(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        // The tab stops a name from matching a longer one: "SetGauge" does not pick up
        // "SetGaugeMax".
        if (line == name || line.rfind(name + "\t", 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

void RecordingHost::SetFileCaption(const std::string& text) {
    lines.push_back(host_trace::SetFileCaption(text));
    if (onFileCaption)
        onFileCaption(text);
}

void RecordingHost::SetGaugeMax(int32_t value) {
    lines.push_back(host_trace::SetGaugeMax(value));
}

void RecordingHost::SetGaugeVisible(bool visible) {
    lines.push_back(host_trace::SetGaugeVisible(visible));
}

void RecordingHost::SetGaugePosition(int32_t value) {
    lines.push_back(host_trace::SetGaugePosition(value));
}

void RecordingHost::ProcessEvents() {
    lines.push_back(host_trace::ProcessEvents());
    ++processEventsCalls;
    // Counted before the comparison, so 1 aborts at the first call; the callback below already
    // sees the abort.
    if (processEventsCalls == abortOnProcessEvents) {
        aborted = true;
    }
    if (onProcessEvents) {
        onProcessEvents(processEventsCalls);
    }
}

bool RecordingHost::IsPaused() {
    ++pausedQueries;
    if (pausedPolls > 0) {
        --pausedPolls;
        return true;
    }
    return false;
}

bool RecordingHost::IsAborted() {
    return aborted;
}

int RecordingHost::AskUser(const std::string& text, ButtonSet buttons) {
    // Runs before the queue is read, so the callback can still add the answer to this question.
    if (onAskUser) {
        onAskUser();
    }
    int answer = kAnswerAbort;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    lines.push_back(host_trace::AskUser(buttons, text, answer));
    return answer;
}

void RecordingHost::ShowWarning(const std::string& text) {
    lines.push_back(host_trace::ShowWarning(text));
}

void RecordingHost::ShowError(const std::string& caption, const std::string& text) {
    lines.push_back(host_trace::ShowError(caption, text));
}
