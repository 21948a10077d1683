/*
 * Copies the text byte by byte, putting '?' for control characters, DEL included.
 */
#include "Printable.h"

std::string Printable(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080 to U+009F take two bytes, 0xC2 and a second one; ++i skips that, so one '?'
            // stands for both.
            out += '?';
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}
