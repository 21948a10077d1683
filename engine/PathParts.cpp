#include "PathParts.h"

namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\\', start), text.size());
        if (end > start) {
            names.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

}  // namespace

std::optional<PathParts> PartsOf(const std::string& path) {
    std::string text = path;
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    PathParts parts;
    std::string rest;
    if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':' &&
        (text.size() == 2 || text[2] == '\\')) {
        parts.root = text.substr(0, 2);
        rest = text.substr(2);
    } else if (text.size() > 2 && text[0] == '\\' && text[1] == '\\' && text[2] != '?' &&
               text[2] != '.') {
        // A share's root is its server and share names, which ".." never climbs above.
        const std::vector<std::string> names = Split(text.substr(2));
        if (names.size() < 2) {
            return std::nullopt;
        }
        parts.root = "\\\\" + names[0] + "\\" + names[1];
        const size_t server = text.find_first_not_of('\\', 2);
        const size_t share = text.find_first_not_of('\\', text.find('\\', server));
        const size_t after = text.find('\\', share);
        rest = after == std::string::npos ? std::string() : text.substr(after);
    } else {
        return std::nullopt;
    }
    const bool endsInSeparator = !rest.empty() && rest.back() == '\\';
    const std::vector<std::string> names = Split(rest);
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
        }
        if (!name.empty()) {
            parts.names.push_back(std::move(name));
        }
    }
    return parts;
}

std::string JoinParts(const PathParts& parts, size_t count) {
    std::string path = parts.root;
    for (size_t i = 0; i < count && i < parts.names.size(); ++i) {
        path += "\\" + parts.names[i];
    }
    return path;
}
