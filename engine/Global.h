#pragma once
// Shared state of the update and the path helpers. Texts are UTF-8; paths use backslashes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class SystemServices;
struct FoundEntry;

// The folder of the running program and the product's install folder, both without
// trailing backslashes (a drive root is "C:").
extern std::string SourceDir;
extern std::string InstallDir;
// The gauge's maximum (the archive's size) and the sum of the stored sizes handled so far.
extern int32_t BytesTotal;
extern int32_t BytesDone;

// One archive index entry.
struct TFileItem {
    std::string Name;  // the stored name, decoded to UTF-8
    int32_t Offset = 0;
};

// The report of one run.
struct TMessages {
    std::string Warning;
    std::string Text2;
    std::string Error;
    std::string Text4;
    std::string Text5;
};

inline constexpr const char* kArchiveName = "ProgramFiles.dt";

std::string StripTrailingBackslashes(std::string text);
// Folder part and file-name part around the last backslash.
std::pair<std::string, std::string> SplitFilePath(const std::string& name);
std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement);
// The text between straight double quotes, as the messages name paths.
std::string Quoted(const std::string& text);

int32_t FileSizeOf(SystemServices& sys, const std::string& path);
std::string GetWindowsDir(SystemServices& sys);
std::string GetSystemDir(SystemServices& sys);
// Throws PlatformError on a registry value of another type than text.
std::string GetShellFolder(SystemServices& sys, const std::string& name);
std::string ExpandPathMacros(SystemServices& sys, const std::string& folder);
bool DirExistsQuiet(SystemServices& sys, const std::string& path);
bool FileExistsQuiet(SystemServices& sys, const std::string& path);
// What a directory search finds under the path, without any critical-error prompt.
std::optional<FoundEntry> FindQuiet(SystemServices& sys, const std::string& path);
// Throws PlatformError ("Unable to create directory") on an empty text; callers swallow it.
bool ForceFolders(SystemServices& sys, const std::string& folder);
// Makes the folder with its parents as far as it can; true when it is there afterwards. A
// folder that is there already costs one look and nothing more.
bool EnsureFolder(SystemServices& sys, const std::string& folder);
