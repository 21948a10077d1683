#pragma once
// One line of the host-call trace that tests and `dtool apply --trace` print: UTF-8, fields
// separated by one tab, no line end. Control characters inside texts are shown as their
// Unicode control pictures (U+2400...), so a stored name can never break or fake a line.

#include <cstdint>
#include <string>

#include "UpdateHost.h"

namespace host_trace {

std::string SetGaugeMax(int32_t value);
std::string SetGaugeVisible(bool visible);
std::string SetFileCaption(const std::string& text);
std::string SetGaugePosition(int32_t value);
std::string ProcessEvents();
std::string AskUser(ButtonSet buttons, const std::string& text, int answer);
std::string ShowWarning(const std::string& text);
std::string ShowError(const std::string& caption, const std::string& text);
std::string Result(bool completed);

}  // namespace host_trace
