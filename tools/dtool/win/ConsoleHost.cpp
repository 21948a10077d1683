/*
 * Shows an update run on the standard streams in one of three displays chosen at construction. In
 * Trace, calls that have a trace form become lines on standard output and the drawing is skipped;
 * otherwise captions and gauge values are kept in members, from which DrawProgress builds its
 * line. Messages go to standard error after any open progress line has been ended, so drawnWidth_
 * has to follow what is on screen. Text leaves through Write, which picks the form the stream
 * needs.
 */
#include "ConsoleHost.h"

#include <windows.h>

#include <algorithm>

#include "HostTrace.h"
#include "Printable.h"
#include "WideText.h"

namespace {

// GetConsoleMode fails for a pipe or a file, which is what tells a console from a redirected
// stream.
bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode) != 0;
}

struct Stream {
    HANDLE handle;
    bool console;
};

// Asked once per stream: asking the console mode costs a call to the system per line.
const Stream& StdStream(DWORD which) {
    // Static, so handle and kind are fixed at the first call; a stream redirected later within the
    // process goes unnoticed here.
    static const Stream out{::GetStdHandle(STD_OUTPUT_HANDLE),
                            IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE))};
    static const Stream err{::GetStdHandle(STD_ERROR_HANDLE),
                            IsConsole(::GetStdHandle(STD_ERROR_HANDLE))};
    return which == STD_ERROR_HANDLE ? err : out;
}

// Straight to the handle: the C runtime's text mode would turn "\n" into "\r\n" on a pipe,
// and a console takes UTF-16 whatever its code page.
void Write(DWORD which, const std::string& text) {
    const Stream& stream = StdStream(which);
    // GetStdHandle returns null for a process that has no such stream; the text is then dropped
    // silently.
    if (stream.handle == INVALID_HANDLE_VALUE || stream.handle == nullptr || text.empty())
        return;
    DWORD done = 0;
    if (stream.console) {
        const std::wstring wide = Widen(text);
        ::WriteConsoleW(stream.handle, wide.data(), DWORD(wide.size()), &done, nullptr);
    } else {
        ::WriteFile(stream.handle, text.data(), DWORD(text.size()), &done, nullptr);
    }
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): two Cyrillic letters take 4
// bytes and count as 2.
size_t CodePoints(const std::string& utf8) {
    return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The first `limit` characters of a UTF-8 text.
std::string Head(const std::string& utf8, size_t limit) {
    size_t seen = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Cuts just before the lead byte of character limit + 1, so no sequence is split: three
        // Cyrillic letters with a limit of 2 are cut at byte 4.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && seen++ == limit)
            return utf8.substr(0, i);
    }
    return utf8;
}

int Percent(int32_t position, int32_t max) {
    // The maximum is 0 until SetGaugeMax has been called, so this also keeps the division below
    // from failing.
    if (max <= 0)
        return 0;
    // Multiplied in 64 bits: position 30,000,000 times 100 would not fit an int32_t. A position
    // beyond the maximum shows as 100.
    return int(std::clamp<int64_t>(int64_t{position} * 100 / max, 0, 100));
}

size_t ConsoleWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 80;
    // Both window edges are inclusive: columns 0 to 79 make a width of 80.
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    // A width of 20 or less is replaced as well, so the result less one column cannot wrap below
    // zero in DrawProgress.
    return width > 20 ? size_t(width) : 80;
}

constexpr size_t kBarCells = 30;

}  // namespace

void ErrorLine(const std::string& text) {
    Write(STD_ERROR_HANDLE, Printable(text) + "\n");
}

const char* AnswerName(int answer) {
    switch (answer) {
        case kAnswerAbort:
            return "abort";
        case kAnswerRetry:
            return "retry";
        case kAnswerIgnore:
            return "ignore";
        case kAnswerCancel:
            return "close";
        default:
            return "?";
    }
}

bool ConsoleHost::StdoutIsConsole() {
    return StdStream(STD_OUTPUT_HANDLE).console;
}

ConsoleHost::ConsoleHost(Display display, std::deque<int> answers, int64_t abortAfter)
    : display_(display), answers_(std::move(answers)), abortAfter_(abortAfter) {}

void ConsoleHost::TraceLine(const std::string& line) {
    Write(STD_OUTPUT_HANDLE, line + "\n");
}

void ConsoleHost::DrawProgress() {
    if (display_ != Display::Terminal)
        return;
    const int percent = Percent(position_, max_);
    // Rounded down: 50% fills 15 of the 30 cells and 99% fills 29, so the bar is full at 100% and
    // not before.
    const size_t filled = size_t(percent) * kBarCells / 100;
    std::string line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "] ";
    const std::string number = std::to_string(percent);
    // Pads the number to three places, so the caption keeps its column as the percentage grows.
    line += std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + "%  ";
    // One column short of the width: writing the last column wraps some consoles.
    const size_t room = ConsoleWidth() - 1;
    // The fixed part is 39 characters; on a console 80 wide that leaves 79 - 39 = 40 for the
    // caption.
    const size_t used = CodePoints(line);
    if (used < room)
        line += Head(caption_, room - used);
    const size_t width = CodePoints(line);
    // The line is redrawn over the old one after a carriage return, so blanks must cover what a
    // longer caption left behind. The width was measured before them, so drawnWidth_ holds the
    // text alone.
    if (width < drawnWidth_)
        line += std::string(drawnWidth_ - width, ' ');
    drawnWidth_ = width;
    Write(STD_OUTPUT_HANDLE, "\r" + line);
}

void ConsoleHost::EndProgressLine() {
    if (drawnWidth_ == 0)
        return;
    Write(STD_OUTPUT_HANDLE, "\n");
    drawnWidth_ = 0;
}

void ConsoleHost::Message(const std::string& text) {
    // Without this the message would start in the middle of the progress line when both streams
    // show on one console.
    EndProgressLine();
    Write(STD_ERROR_HANDLE, Printable(text) + "\n");
}

void ConsoleHost::SetFileCaption(const std::string& text) {
    if (display_ == Display::Trace)
        return TraceLine(host_trace::SetFileCaption(text));
    caption_ = Printable(text);
    // The percentage is that of the position reported so far. The DrawProgress call further down
    // returns at once in this display.
    if (display_ == Display::Lines) {
        const std::string number = std::to_string(Percent(position_, max_));
        Write(STD_OUTPUT_HANDLE, std::string(3 - std::min<size_t>(3, number.size()), ' ') + number +
                                     "%  " + caption_ + "\n");
    }
    DrawProgress();
}

void ConsoleHost::SetGaugeMax(int32_t value) {
    if (display_ == Display::Trace)
        return TraceLine(host_trace::SetGaugeMax(value));
    max_ = value;
}

void ConsoleHost::SetGaugeVisible(bool visible) {
    if (display_ == Display::Trace)
        return TraceLine(host_trace::SetGaugeVisible(visible));
    if (visible)
        DrawProgress();
}

void ConsoleHost::SetGaugePosition(int32_t value) {
    if (display_ == Display::Trace)
        return TraceLine(host_trace::SetGaugePosition(value));
    position_ = value;
    DrawProgress();
}

void ConsoleHost::ProcessEvents() {
    // Trace does not return here as in the other calls, so the abort count below works in every
    // display.
    if (display_ == Display::Trace)
        TraceLine(host_trace::ProcessEvents());
    // As if the user confirmed the cancel question during this round.
    if (abortAfter_ > 0 && ++eventRounds_ == abortAfter_)
        aborted_ = true;
}

int ConsoleHost::AskUser(const std::string& text, ButtonSet buttons) {
    // Prepared answers are used up from the front, one per question. Once none is left the answer
    // is abort, so a run with nobody watching is not kept retrying.
    int answer = kAnswerAbort;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    if (display_ == Display::Trace) {
        TraceLine(host_trace::AskUser(buttons, text, answer));
    } else {
        Message(text + " -> " + AnswerName(answer));
        // Message ended the progress line, so it is drawn anew below the question.
        DrawProgress();
    }
    return answer;
}

void ConsoleHost::ShowWarning(const std::string& text) {
    if (display_ == Display::Trace)
        return TraceLine(host_trace::ShowWarning(text));
    Message(text);
}

void ConsoleHost::ShowError(const std::string& caption, const std::string& text) {
    if (display_ == Display::Trace)
        return TraceLine(host_trace::ShowError(caption, text));
    Message(caption + ": " + text);
}

void ConsoleHost::Finish(bool completed) {
    if (display_ == Display::Trace)
        return TraceLine(host_trace::Result(completed));
    EndProgressLine();
    Write(STD_OUTPUT_HANDLE,
          std::string(completed ? "Обновление программы завершено." : "Обновление не завершено.") +
              "\n");
}
