#pragma once
// Paths as the wide Win32 file functions take them, made at each call from the UTF-8 path
// that texts, captions and the log keep.

#include <string>
#include <string_view>

// An absolute path ("C:\...", "\\server\share\...") normalised as GetFullPathNameW does it
// (".", "..", "/", trailing dots and blanks) and given the "\\?\" prefix ("\\?\UNC\" for a
// share), so that no length limit applies. Relative paths, and paths that carry such a prefix
// already, go unchanged: the prefix would take the system's normalisation from them.
std::wstring SystemPath(std::string_view utf8);

// What GetFullPathNameW makes of the path (a relative one made absolute); the path itself when
// the system cannot tell.
std::wstring FullPath(const std::wstring& path);

// The same path in the kernel's own form ("\??\..."), which a rename by handle takes; a
// relative one is made absolute first.
std::wstring KernelPath(std::string_view utf8);
