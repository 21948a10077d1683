#include "HeldFolders.h"

#include "Global.h"
#include "PathParts.h"

SysFolder* HeldFolders::Held(const std::string& path) const {
    const auto it = held_.find(path);
    return it == held_.end() ? nullptr : it->second.get();
}

HeldFolders::Place HeldFolders::Open(const std::string& folder, const std::string& fileName) {
    const std::string path = folder + "\\" + fileName;
    // Win32 keeps a separator at the end of a path, and no file is opened by such a name: the
    // folders are made as that call would have made them, yet no file has a place there.
    const bool namesAFolder = path.back() == '\\' || path.back() == '/';
    const auto parts = PartsOf(path);
    if (!parts || parts->names.empty()) {
        // Nothing to take apart: the folder as a whole, by its path.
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
