#pragma once
// What else a file opened by name may be: a run with more rights than the folder's users must
// not write through a name that leads elsewhere, a hard link to a file outside the folder or
// a reparse point.

#include <windows.h>

enum class FileLinks {
    OneName,       // a plain file that this name alone reaches
    HardLinked,    // another name reaches the same file
    ReparsePoint,  // the name itself is a link or mount point, opened without following it
    Unknown,       // the system would not say
};

// Open the handle with FILE_FLAG_OPEN_REPARSE_POINT so that a reparse point shows as itself.
// Hard links are told on any handle; a reparse point only with FILE_READ_ATTRIBUTES (without
// it the name was still opened as itself, and whatever is written stays in it).
FileLinks LinksOf(HANDLE file);
