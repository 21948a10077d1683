#include "PathParts.h"

namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsSlash(char c) {
    return c == '\\' || c == '/';
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !IsSlash(text[end])) {
            ++end;
        }
        if (end > start) {
            names.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

// The root of an absolute path and what follows it; nullopt when it is not absolute.
std::optional<std::pair<std::string, std::string>> RootOf(const std::string& text) {
    if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':' &&
        (text.size() == 2 || IsSlash(text[2]))) {
        return std::make_pair(text.substr(0, 2), text.substr(2));
    }
    if (text.size() > 2 && IsSlash(text[0]) && IsSlash(text[1]) && text[2] != '?' &&
        text[2] != '.') {
        // A share's root is its server and share names, which ".." never climbs above.
        const std::vector<std::string> names = Split(text.substr(2));
        if (names.size() < 2) {
            return std::nullopt;
        }
        size_t at = 2;
        for (int skipped = 0; skipped < 2; ++skipped) {
            while (at < text.size() && IsSlash(text[at])) ++at;
            while (at < text.size() && !IsSlash(text[at])) ++at;
        }
        return std::make_pair("\\\\" + names[0] + "\\" + names[1], text.substr(at));
    }
    return std::nullopt;
}

// `rest`'s names put on top of `parts`, cleaned as Win32 cleans a path.
PathParts Walked(PathParts parts, const std::string& rest) {
    const bool endsInSeparator = !rest.empty() && IsSlash(rest.back());
    const std::vector<std::string> names = Split(rest);
    parts.namesAFolder = endsInSeparator;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            if (!parts.names.empty()) {
                parts.names.pop_back();
            }
            continue;
        }
        if (i + 1 < names.size() || endsInSeparator) {
            if (name.back() == '.') {
                name.pop_back();
            }
        } else {
            name.erase(name.find_last_not_of(". ") + 1);
            // A last name of dots and blanks alone goes, and the separator before it stays.
            parts.namesAFolder = name.empty();
        }
        if (!name.empty()) {
            parts.names.push_back(std::move(name));
        }
    }
    return parts;
}

}  // namespace

std::optional<PathParts> PartsOf(const std::string& path) {
    const auto root = RootOf(path);
    if (!root) {
        return std::nullopt;
    }
    PathParts parts;
    parts.root = root->first;
    return Walked(std::move(parts), root->second);
}

bool IsDevicePath(const std::string& path) {
    return (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1]) && !RootOf(path)) ||
           path.rfind("\\??\\", 0) == 0;
}

std::string DriveOf(const std::string& path) {
    return path.size() >= 2 && !IsSlash(path[0]) && path[1] == ':' ? path.substr(0, 2)
                                                                    : std::string();
}

std::optional<PathParts> PartsFrom(const std::string& start, const std::string& path) {
    const auto root = RootOf(start);
    if (!root || RootOf(path) || IsDevicePath(path)) {
        return std::nullopt;
    }
    PathParts base;
    base.root = root->first;
    const std::string rest = path.substr(DriveOf(path).size());
    // From the drive's or share's root, or from the start folder's names as they stand: the
    // system cleaned them already, and cleaning them again could change them.
    if (rest.empty() || !IsSlash(rest[0])) {
        base.names = Split(root->second);
    }
    return Walked(std::move(base), rest);
}

std::optional<size_t> FirstNameLevel(const std::string& start, const std::string& path) {
    const auto root = RootOf(start);
    if (!root || path.empty() || IsSlash(path[0]) || !DriveOf(path).empty() || RootOf(path) ||
        IsDevicePath(path)) {
        return std::nullopt;
    }
    const std::vector<std::string> names = Split(path);
    if (names.empty() || names[0] == "." || names[0] == "..") {
        return std::nullopt;
    }
    return Split(root->second).size();
}

std::string JoinParts(const PathParts& parts, size_t count) {
    std::string path = parts.root;
    for (size_t i = 0; i < count && i < parts.names.size(); ++i) {
        path += "\\" + parts.names[i];
    }
    return path;
}
