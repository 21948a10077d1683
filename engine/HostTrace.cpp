/*
 * Builds the trace lines as plain strings, the call's name first and its values after it; nothing
 * is printed or stored here. Free texts go through Field, while numbers and flags are written
 * directly, since they cannot contain a control character.
 */
#include "HostTrace.h"

namespace host_trace {
namespace {

// Works byte by byte: a tab (0x09) becomes E2 90 89, which is U+2409, and DEL becomes E2 90 A1.
std::string Field(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // The unsigned value matters: bytes of multi-byte UTF-8 characters are 0x80 or more and
        // must pass unchanged, where a signed char would compare below 0x20.
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
            continue;
        }
        // U+2400 + c for C0 controls, U+2421 for DEL: always three UTF-8 bytes E2 90 xx.
        const unsigned picture = c == 0x7F ? 0x21 : c;
        out += '\xE2';
        out += '\x90';
        out += static_cast<char>(0x80 | picture);
    }
    return out;
}

}  // namespace

std::string SetGaugeMax(int32_t value) {
    return "SetGaugeMax\t" + std::to_string(value);
}

std::string SetGaugeVisible(bool visible) {
    return std::string("SetGaugeVisible\t") + (visible ? "1" : "0");
}

std::string SetFileCaption(const std::string& text) {
    return "SetFileCaption\t" + Field(text);
}

std::string SetGaugePosition(int32_t value) {
    return "SetGaugePosition\t" + std::to_string(value);
}

std::string ProcessEvents() {
    return "ProcessEvents";
}

std::string AskUser(ButtonSet buttons, const std::string& text, int answer) {
    return "AskUser\t" + std::to_string(buttons) + "\t" + Field(text) + "\t" +
           std::to_string(answer);
}

std::string ShowWarning(const std::string& text) {
    return "ShowWarning\t" + Field(text);
}

std::string ShowError(const std::string& caption, const std::string& text) {
    return "ShowError\t" + Field(caption) + "\t" + Field(text);
}

std::string Result(bool completed) {
    return std::string("Result\t") + (completed ? "true" : "false");
}

}  // namespace host_trace
