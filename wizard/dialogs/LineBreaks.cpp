/*
 * Copies text in one pass, rewriting its line breaks.
 */
#include "LineBreaks.h"

std::string NormalizeLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // Skips the LF of a pair, so "\r\n" stays one break while "\n\r" becomes two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}
