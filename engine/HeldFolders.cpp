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
    // Relative, on a drive's current folder ("D:name") or on the current drive's root: from
    // the folder it starts from now.
    return PartsFrom(sys_.CurrentFolder(DriveOf(path)), path);
}

HeldFolders::Place HeldFolders::ByPath(const std::string* makeUpTo, const std::string& opened,
                                       const std::string& name, bool namesAFolder) {
    SysFolder* held = Held(opened);
    if (!held) {
        if (makeUpTo) {
            EnsureFolder(sys_, *makeUpTo);
        }
        if (auto made = sys_.OpenFolder(opened)) {
            held = made.get();
            held_[opened] = std::move(made);
        }
    }
    return {namesAFolder ? nullptr : held, name};
}

HeldFolders::Place HeldFolders::Open(const std::string& folder, const std::string& fileName) {
    const std::string path = folder + "\\" + fileName;
    // A device path is taken as it stands, by Win32 too: the folder as a whole, by its path.
    if (IsDevicePath(path)) {
        return ByPath(&folder, folder, fileName, path.back() == '\\' || path.back() == '/');
    }
    // A name without a folder has no place, whatever the current folder.
    return Walk(folder.empty() ? std::nullopt : PartsFor(path), fileName, &folder);
}

HeldFolders::Place HeldFolders::Reach(const std::string& path) {
    const auto parts = IsDevicePath(path) ? std::nullopt : PartsFor(path);
    // Folders of the system folder are opened whole by their path, which follows a junction on
    // the way, and users may make folders in some of them: nothing reached is there.
    if (!parts || InSystemFolder(*parts)) {
        return {nullptr, path};
    }
    return Walk(parts, path, nullptr);
}

HeldFolders::Place HeldFolders::Walk(const std::optional<PathParts>& parts,
                                     const std::string& fileName, const std::string* makeUpTo) {
    // A path whose start cannot be told has no place, nor has one that names a root.
    if (!parts || parts->names.empty()) {
        return {nullptr, fileName};
    }
    // Win32 keeps a separator at the end of a path, and no file is opened by such a name: the
    // folders are made as that call would have made them, yet no file has a place there.
    const bool namesAFolder = parts->namesAFolder;
    const size_t depth = parts->names.size() - (namesAFolder ? 0 : 1);
    // "..." inside a path is cleaned to the name "..", which the system refuses to open: no
    // walk may take it for the parent.
    if (std::find(parts->names.begin(), parts->names.end(), "..") != parts->names.end()) {
        return {nullptr, parts->names.back()};
    }
    if (InSystemFolder(*parts)) {
        // A 32-bit program on 64-bit Windows has its paths in the system folder redirected,
        // some subfolders excepted, which no walk name by name can follow; only administrators
        // write there. The file's folder is opened by its cleaned path, which must read the same
        // when the system cleans it again ("a." inside a path is "a", as a last name too); it
        // is made only as far as `*makeUpTo` goes, as a call by path would make it.
        const std::string cleaned = JoinParts(*parts, depth);
        const auto again = PartsOf(cleaned);
        if (!again || again->names.size() != depth ||
            !std::equal(again->names.begin(), again->names.end(), parts->names.begin())) {
            return {nullptr, parts->names.back()};
        }
        return ByPath(makeUpTo, cleaned, parts->names.back(), namesAFolder);
    }
    // Missing folders are made only as far as `*makeUpTo` goes, as a call by path would make
    // them: a "/" in the file's own name reaches into a folder that must be there already.
    // Its last name is cleaned as a last one, as the call that made it would have: where that
    // differs from the name inside the path ("a..", "a "), the file has no folder, as by path.
    const auto own = makeUpTo ? PartsFor(*makeUpTo) : std::nullopt;
    size_t makeable = 0;
    while (own && makeable < own->names.size() && makeable < depth &&
           own->names[makeable] == parts->names[makeable]) {
        ++makeable;
    }
    // A relative folder is made only below its first name, which must be there already.
    const auto firstName =
        makeUpTo ? FirstNameLevel(sys_.CurrentFolder(""), *makeUpTo) : std::nullopt;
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
        if (!sub && level < makeable && (!firstName || level > *firstName) &&
            sys_.CreateFolderIn(*parent, name)) {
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
