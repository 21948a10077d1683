#pragma once
// Which stored names and paths reach the same file: Windows compares file names without
// letter case.

#include <cstddef>
#include <string>
#include <string_view>

namespace archive {

// Lead byte of a UTF-8 sequence and how many bytes the sequence takes (1 for a stray byte).
inline size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Names (UTF-8) that reach the same file on Windows give the same key.
std::string TargetKey(std::string_view name);

// True when `path` is `file` or lies below it, as Windows compares paths.
bool SameOrBelow(std::string_view path, std::string_view file);

}  // namespace archive
