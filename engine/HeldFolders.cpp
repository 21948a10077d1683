#include "HeldFolders.h"

#include <algorithm>

#include "Global.h"
#include "PathParts.h"

SysFolder* HeldFolders::Held(const std::string& path) const {
    const auto it = held_.find(path);
    return it == held_.end() ? nullptr : it->second.get();
}

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace

bool HeldFolders::InSystemFolder(const std::string& folder) {
    if (!systemFolder_) {
        systemFolder_ = PartsOf(sys_.SystemFolder());
    }
    const auto parts = PartsOf(folder);
    const auto& system = *systemFolder_;
    if (!parts || !system || !SameName(parts->root, system->root) ||
        parts->names.size() < system->names.size()) {
        return false;
    }
    for (size_t i = 0; i < system->names.size(); ++i) {
        if (!SameName(parts->names[i], system->names[i]))
            return false;
    }
    return true;
}

HeldFolders::Place HeldFolders::Open(const std::string& folder, const std::string& fileName) {
    const std::string path = folder + "\\" + fileName;
    // Win32 keeps a separator at the end of a path, and no file is opened by such a name: the
    // folders are made as that call would have made them, yet no file has a place there.
    const bool namesAFolder = path.back() == '\\' || path.back() == '/';
    const auto parts = PartsOf(path);
    if (!parts || parts->names.empty() || InSystemFolder(folder)) {
        // Nothing to take apart: the folder as a whole, by its path. The system folder too: a
        // 32-bit program on 64-bit Windows has its paths there redirected, some subfolders
        // excepted, which no walk name by name can follow; only administrators write there.
        if (SysFolder* held = Held(folder)) {
            return {namesAFolder ? nullptr : held, fileName};
        }
        EnsureFolder(sys_, folder);
        auto opened = sys_.OpenFolder(folder);
        SysFolder* result = opened.get();
        if (opened) {
            held_[folder] = std::move(opened);
        }
        return {namesAFolder ? nullptr : result, fileName};
    }
    const size_t depth = parts->names.size() - (namesAFolder ? 0 : 1);
    // Missing folders are made only as far as `folder` goes, as a call by path would make
    // them: a "/" in the file's own name reaches into a folder that must be there already.
    const auto own = PartsOf(folder);
    size_t makeable = 0;
    while (own && makeable < own->names.size() && makeable < depth &&
           own->names[makeable] == parts->names[makeable]) {
        ++makeable;
    }
    // From the deepest folder on the way that is held already, else from the root.
    size_t level = depth;
    SysFolder* parent = Held(JoinParts(*parts, level));
    while (!parent && level > 0) {
        parent = Held(JoinParts(*parts, --level));
    }
    if (!parent) {
        auto root = sys_.OpenFolder(parts->root);
        if (!root) {
            return {nullptr, parts->names.back()};
        }
        parent = root.get();
        held_[parts->root] = std::move(root);
    }
    while (level < depth) {
        const std::string& name = parts->names[level];
        auto sub = sys_.OpenFolderIn(*parent, name);
        if (!sub && level < makeable && sys_.CreateFolderIn(*parent, name)) {
            sub = sys_.OpenFolderIn(*parent, name);
        }
        if (!sub) {
            return {nullptr, parts->names.back()};
        }
        parent = sub.get();
        held_[JoinParts(*parts, ++level)] = std::move(sub);
    }
    if (namesAFolder) {
        return {nullptr, fileName};
    }
    return {parent, parts->names.back()};
}
