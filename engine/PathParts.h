#pragma once
// An absolute path taken apart into the single names that Windows resolves it to, so that a
// name opened inside a folder's handle is the one a call by path would have reached: the
// kernel takes a name inside a handle as it is, Win32 cleans a path first.

#include <optional>
#include <string>
#include <vector>

struct PathParts {
    std::string root;  // "C:" (a drive's root as the run holds it) or "\\server\share"
    std::vector<std::string> names;  // each a single name, none of them "." or ".."
    // The path ends in a separator, which the system keeps: it names a folder, never a file.
    // A last name of dots and blanks alone ("...", ". ") is cleaned away and leaves one too.
    bool namesAFolder = false;
};

// As GetFullPathNameW cleans an absolute path: "/" is a separator, runs of separators count as
// one, "." goes and ".." takes the name before it, a name inside the path loses one trailing
// dot and the last name all trailing dots and blanks. nullopt for a path that is not
// absolute (relative, "C:name", "\\?\..." which Win32 leaves as it is).
std::optional<PathParts> PartsOf(const std::string& path);

// A path the system takes as it stands, never cleaned: "\\?\...", "\\.\...", "\??\...", or two
// separators with no share after them.
bool IsDevicePath(const std::string& path);

// The drive ("D:") whose current folder a path such as "D:rel" starts from; empty for a path
// that starts from the current folder or its root.
std::string DriveOf(const std::string& path);

// A path that is not absolute ("rel\x", "D:rel", "\x") taken apart as the system takes it:
// from `start`, the folder it starts from now (the current folder, or that drive's), whose
// names are kept as they stand, being cleaned already; or from that folder's root when the
// path starts with a separator. nullopt when `start` is not absolute or `path` is, or is a
// device path ("\\?\...").
std::optional<PathParts> PartsFrom(const std::string& start, const std::string& path);

// Where a path that starts with a name ("rel\x", not "D:rel", "\x", ".\x" or "..\x") puts
// that name when taken apart from `start` by PartsFrom: the count of `start`'s names. Such a
// first name is never made, as a call by path never makes it: made, it would land in
// whatever folder the program happens to start from. nullopt for any other path.
std::optional<size_t> FirstNameLevel(const std::string& start, const std::string& path);

// root, then the first `count` names, each after a backslash.
std::string JoinParts(const PathParts& parts, size_t count);
