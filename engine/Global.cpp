#include "Global.h"

#include <string_view>
#include <vector>

#include "ArchiveFormat.h"
#include "SystemServices.h"

std::string SourceDir;
std::string InstallDir;
int32_t BytesTotal = 0;
int32_t BytesDone = 0;

namespace {

constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Critical-error prompts (such as "insert a disk") stay off while one existence test runs.
class QuietErrorMode {
  public:
    explicit QuietErrorMode(SystemServices& sys)
        : sys_(sys), previous_(sys.SetErrorMode(kFailCriticalErrors)) {}
    ~QuietErrorMode() { sys_.SetErrorMode(previous_); }
    QuietErrorMode(const QuietErrorMode&) = delete;
    QuietErrorMode& operator=(const QuietErrorMode&) = delete;

  private:
    SystemServices& sys_;
    unsigned previous_;
};

// Windows handles no path longer than this many UTF-16 units: such a folder neither exists
// nor can be made.
constexpr size_t kMaxPathUnits = 32767;

// Characters as the system counts them (UTF-16 units), not bytes.
size_t Utf16Units(std::string_view text) {
    size_t count = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) {
            count += b >= 0xF0 ? 2 : 1;
        }
    }
    return count;
}

std::string ReadShellFolderValue(SystemServices& sys, RegRoot root, const std::string& name) {
    const RegText value = sys.ReadRegText(root, kShellFoldersKey, name);
    if (value.status == RegText::WrongType) {
        throw PlatformError("Invalid data type for '" + name + "'");
    }
    return value.status == RegText::Ok ? value.value : std::string();
}

}  // namespace

std::string StripTrailingBackslashes(std::string text) {
    while (!text.empty() && text.back() == '\\') {
        text.pop_back();
    }
    return text;
}

std::pair<std::string, std::string> SplitFilePath(const std::string& name) {
    const size_t slash = name.rfind('\\');
    if (slash == std::string::npos) {
        return {std::string(), name};
    }
    return {name.substr(0, slash), name.substr(slash + 1)};
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement) {
    if (pattern.empty()) {
        return text;
    }
    std::string result;
    size_t from = 0;
    for (size_t hit; (hit = text.find(pattern, from)) != std::string::npos;
         from = hit + pattern.size()) {
        result.append(text, from, hit - from);
        result += replacement;
    }
    result.append(text, from, std::string::npos);
    return result;
}

int32_t FileSizeOf(SystemServices& sys, const std::string& path) {
    // The archive may sit on removable media; no "insert a disk" prompt here either.
    QuietErrorMode quiet(sys);
    const auto found = sys.FindFirst(path);
    if (!found) {
        return 0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(found->size));
}

std::string GetWindowsDir(SystemServices& sys) {
    return StripTrailingBackslashes(sys.WindowsFolder());
}

std::string GetSystemDir(SystemServices& sys) {
    return StripTrailingBackslashes(sys.SystemFolder());
}

std::string GetShellFolder(SystemServices& sys, const std::string& name) {
    std::string result = ReadShellFolderValue(sys, RegRoot::CurrentUser, name);
    if (result.empty()) {
        result = ReadShellFolderValue(sys, RegRoot::LocalMachine, "Common " + name);
    }
    if (!result.empty()) {
        return result;
    }
    if (name == "Programs") {
        return "C:\\Documents and Settings\\All Users\\Главное меню\\Программы";
    }
    if (name == "Desktop") {
        return "C:\\Documents and Settings\\All Users\\Рабочий стол";
    }
    if (name == "AppData") {
        return "C:\\Documents and Settings\\All Users\\Application Data";
    }
    if (name == "Fonts") {
        return GetWindowsDir(sys) + "\\Fonts";
    }
    return std::string();
}

std::string ExpandPathMacros(SystemServices& sys, const std::string& folder) {
    // Every value is looked up on each call, so that a registry fault shows on every entry.
    std::string text = ReplaceAll(folder, std::string(archive::kMacros[0]), InstallDir);
    text = ReplaceAll(text, std::string(archive::kMacros[1]), GetWindowsDir(sys));
    text = ReplaceAll(text, std::string(archive::kMacros[2]), GetShellFolder(sys, "Fonts"));
    return ReplaceAll(text, std::string(archive::kMacros[3]), GetSystemDir(sys));
}

bool DirExistsQuiet(SystemServices& sys, const std::string& path) {
    QuietErrorMode quiet(sys);
    return sys.IsFolder(path);
}

bool FileExistsQuiet(SystemServices& sys, const std::string& path) {
    const auto found = FindQuiet(sys, path);
    return found && !found->isFolder;
}

std::optional<FoundEntry> FindQuiet(SystemServices& sys, const std::string& path) {
    QuietErrorMode quiet(sys);
    return sys.FindFirst(path);
}

bool ForceFolders(SystemServices& sys, const std::string& folder) {
    // Walk up to the first level that exists or needs nothing, then create the missing ones top
    // down. A loop, not recursion: a damaged archive can name a path of many thousand levels.
    struct Level {
        size_t length;
        size_t units;
    };
    std::vector<Level> missing;  // the levels to create, deepest first
    std::string_view text = folder;
    size_t units = Utf16Units(text);
    for (;;) {
        if (text.empty()) {
            throw PlatformError("Unable to create directory");
        }
        if (text.back() == '\\') {
            text.remove_suffix(1);
            --units;
        }
        if (units < 3) {
            break;
        }
        if (units <= kMaxPathUnits && DirExistsQuiet(sys, std::string(text))) {
            break;
        }
        const size_t cut = text.find_last_of("\\:");
        const size_t parentLength = cut == std::string_view::npos ? 0 : cut + 1;
        if (parentLength == text.size()) {
            break;
        }
        missing.push_back({text.size(), units});
        units -= Utf16Units(text.substr(parentLength));
        text = text.substr(0, parentLength);
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        if (level->units > kMaxPathUnits || !sys.CreateFolder(folder.substr(0, level->length))) {
            return false;
        }
    }
    return true;
}

bool EnsureFolder(SystemServices& sys, const std::string& folder) {
    if (DirExistsQuiet(sys, folder)) {
        return true;
    }
    try {
        ForceFolders(sys, folder);
    } catch (const std::exception&) {
        // Whether the folder is there is decided just below.
    }
    return DirExistsQuiet(sys, folder);
}
