#pragma once
// Stored names come from whoever wrote the archive and may hold control characters: on a
// terminal an escape sequence in a name would drive the terminal. Every text output that
// shows a name goes through this.

#include <string>

// The UTF-8 text with each C0 and C1 control character shown as '?'.
std::string Printable(const std::string& utf8);
