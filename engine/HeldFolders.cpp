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

bool HeldFolders::InSystemFolder(const PathParts& parts) {
    if (!systemFolder_) {
        systemFolder_ = PartsOf(sys_.SystemFolder());
    }
    const auto& system = *systemFolder_;
    if (!system || !SameName(parts.root, system->root) ||
        parts.names.size() < system->names.size()) {
        return false;
    }
    for (size_t i = 0; i < system->names.size(); ++i) {
        if (!SameName(parts.names[i], system->names[i]))
            return false;
    }
    return true;
}

std::optional<PathParts> HeldFolders::PartsFor(const std::string& path) {
    if (auto parts = PartsOf(path)) {
        return parts;
    }
    // Win32 takes the names of a "\\?\" path as they stand, and so does a handle.
    if (path.rfind("\\\\?\\", 0) == 0) {
        return std::nullopt;
    }
    // Relative, or on a drive's current folder: where the system takes it now.
    return PartsOf(sys_.FullPath(path));
}

HeldFolders::Place HeldFolders::ByPath(const std::string& folder, const std::string& name,
                                       bool namesAFolder) {
    SysFolder* held = Held(folder);
    if (!held) {
        EnsureFolder(sys_, folder);
        if (auto opened = sys_.OpenFolder(folder)) {
            held = opened.get();
            held_[folder] = std::move(opened);
        }
    }
    return {namesAFolder ? nullptr : held, name};
}

HeldFolders::Place HeldFolders::Open(const std::string& folder, const std::string& fileName) {
    const std::string path = folder + "\\" + fileName;
    // Win32 keeps a separator at the end of a path, and no file is opened by such a name: the
    // folders are made as that call would have made them, yet no file has a place there.
    const bool namesAFolder = path.back() == '\\' || path.back() == '/';
    // A name without a folder has no place, whatever the current folder.
    const auto parts = folder.empty() ? std::nullopt : PartsFor(path);
    if (!parts || parts->names.empty()) {
        // Nothing to take apart: the folder as a whole, by its path.
        return ByPath(folder, fileName, namesAFolder);
    }
    const size_t depth = parts->names.size() - (namesAFolder ? 0 : 1);
    if (InSystemFolder(*parts)) {
        // A 32-bit program on 64-bit Windows has its paths in the system folder redirected,
        // some subfolders excepted, which no walk name by name can follow; only administrators
        // write there.
        return ByPath(JoinParts(*parts, depth), parts->names.back(), namesAFolder);
    }
    // Missing folders are made only as far as `folder` goes, as a call by path would make
    // them: a "/" in the file's own name reaches into a folder that must be there already.
    // Its last name is cleaned as a last one, as the call that made it would have: where that
    // differs from the name inside the path ("a..", "a "), the file has no folder, as by path.
    const auto own = PartsFor(folder);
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
