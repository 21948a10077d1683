/*
 * Folds names to lower case sequence by sequence, then compares the folded forms byte by byte, so
 * that two spellings of one path differing only in case come out equal.
 */
#include "TargetKey.h"

#include <algorithm>

namespace archive {

namespace {

// Lower case of the letters Windows folds in file names of this code page: Latin A-Z and
// the Cyrillic capitals (U+0400..U+042F, Ґ U+0490).
void AppendFolded(std::string& out, std::string_view ch) {
    if (ch.size() == 1) {
        char c = ch[0];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        out += c;
        return;
    }
    if (ch.size() == 2) {
        const auto b0 = static_cast<unsigned char>(ch[0]);
        const auto b1 = static_cast<unsigned char>(ch[1]);
        // Only a lead byte with a proper continuation is decoded; anything else is copied
        // unchanged below. Я (D0 AF, U+042F) gains 0x20 and leaves as D1 8F, still two bytes.
        if ((b0 & 0xE0) == 0xC0 && (b1 & 0xC0) == 0x80) {
            char32_t c = char32_t(b0 & 0x1F) << 6 | char32_t(b1 & 0x3F);
            if (c >= 0x0400 && c <= 0x040F)
                c += 0x50;
            else if (c >= 0x0410 && c <= 0x042F)
                c += 0x20;
            else if (c == 0x0490)
                c = 0x0491;
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            return;
        }
    }
    out += ch;
}

}  // namespace

std::string TargetKey(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        // A sequence cut off by the end of the name shrinks to the bytes left.
        const size_t len =
            std::min(Utf8SequenceLength(static_cast<unsigned char>(name[pos])), name.size() - pos);
        AppendFolded(key, name.substr(pos, len));
        pos += len;
    }
    return key;
}

bool SameOrBelow(std::string_view path, std::string_view file) {
    const std::string p = TargetKey(path);
    const std::string f = TargetKey(file);
    // The backslash check keeps c:\xy from counting as below c:\x, while c:\x\y does.
    return p.size() >= f.size() && p.compare(0, f.size(), f) == 0 &&
           (p.size() == f.size() || p[f.size()] == '\\');
}

}  // namespace archive
