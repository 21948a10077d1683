#pragma once

#include <string>

// The program's texts break lines with a lone carriage return; DrawText wants CR LF.
// Every CR, LF and CR LF becomes CR LF.
std::string NormalizeLineBreaks(const std::string& text);
