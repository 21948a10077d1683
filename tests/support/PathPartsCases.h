#pragma once
// Paths and what Windows resolves them to: the native test checks PartsOf against the table,
// the Wine test checks the table against GetFullPathNameW.

struct PathPartsCase {
    const char* path;
    const char* resolved;  // JoinParts of PartsOf; nullptr: not an absolute path
};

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
    {"C:\\..\\..\\data.bin", "C:\\data.bin"},
    {"c:\\Квенлар\\данные.dat", "c:\\Квенлар\\данные.dat"},
    {"\\\\server\\share\\P\\data.bin.", "\\\\server\\share\\P\\data.bin"},
    {"\\\\server\\share\\..\\data.bin", "\\\\server\\share\\data.bin"},
    {"P\\data.bin", nullptr},
    {"C:data.bin", nullptr},
    {"\\data.bin", nullptr},
    {"\\\\?\\C:\\P\\data.bin.", nullptr},
    {"\\\\server", nullptr},
};
