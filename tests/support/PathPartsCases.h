#pragma once
// Paths and what Windows resolves them to: the native test checks PartsOf against the table,
// the Wine test checks the table against GetFullPathNameW.

#include <string>

#include "PathParts.h"

struct PathPartsCase {
    const char* path;
    const char* resolved;  // what GetFullPathNameW gives; nullptr: not an absolute path
};

// The parts as a path, as the system writes it: a root, or a path that names a folder by its
// closing separator, keeps that separator.
inline std::string AsSystemWritesIt(const PathParts& parts) {
    std::string path = JoinParts(parts, parts.names.size());
    if (parts.names.empty() || parts.namesAFolder)
        path += "\\";
    return path;
}

inline constexpr PathPartsCase kPathPartsCases[] = {
    {"C:\\P\\Q\\data.bin", "C:\\P\\Q\\data.bin"},
    // The last name loses every trailing dot and blank, a name inside one dot.
    {"C:\\P\\Q\\data.bin.", "C:\\P\\Q\\data.bin"},
    {"C:\\P\\Q\\data.bin . .", "C:\\P\\Q\\data.bin"},
    {"C:\\P\\Q.\\data.bin", "C:\\P\\Q\\data.bin"},
    {"C:\\P\\Q..\\data.bin", "C:\\P\\Q.\\data.bin"},
    {"C:\\P\\Q \\data.bin", "C:\\P\\Q \\data.bin"},
    {"C:\\P\\ Q\\ data.bin", "C:\\P\\ Q\\ data.bin"},
    // "/" separates as "\" does; runs of separators are one.
    {"C:\\P\\Q\\sub/data.bin", "C:\\P\\Q\\sub\\data.bin"},
    {"C:/P//Q\\\\data.bin", "C:\\P\\Q\\data.bin"},
    {"C:\\P\\.\\Q\\..\\R\\data.bin", "C:\\P\\R\\data.bin"},
    {"C:\\P\\Q\\..", "C:\\P"},
    {"C:\\P\\..", "C:\\"},
    {"C:\\P\\Q\\", "C:\\P\\Q\\"},
    {"C:\\P\\Q.\\", "C:\\P\\Q\\"},
    // A last name of dots and blanks alone goes; the separator before it stays. Inside a path
    // "..." is cleaned to the name "..", which stays a name.
    {"C:\\P\\...", "C:\\P\\"},
    {"C:\\P\\.. ", "C:\\P\\"},
    {"C:\\P\\Q\\. ", "C:\\P\\Q\\"},
    {"C:\\P\\...\\data.bin", "C:\\P\\..\\data.bin"},
    {"C:\\..\\..\\data.bin", "C:\\data.bin"},
    {"c:\\Квенлар\\данные.dat", "c:\\Квенлар\\данные.dat"},
    {"\\\\server\\share\\P\\data.bin.", "\\\\server\\share\\P\\data.bin"},
    {"\\\\server\\share\\..\\data.bin", "\\\\server\\share\\data.bin"},
    {"//server/share/P/", "\\\\server\\share\\P\\"},
    {"P\\data.bin", nullptr},
    {"C:data.bin", nullptr},
    {"\\data.bin", nullptr},
    {"\\\\?\\C:\\P\\data.bin.", nullptr},
    {"\\\\server", nullptr},
};
