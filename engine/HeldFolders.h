#pragma once
// The folders a run writes into, each held open from its first file to the end of the run.
// A folder is reached from its root one name at a time, each opened inside the one before it
// and refused when it is a junction or a link, missing ones made there: a user who may write
// a parent cannot swap it for a junction and lead the run elsewhere, neither before the first
// file nor between two.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "PathParts.h"
#include "SystemServices.h"

class HeldFolders {
  public:
    explicit HeldFolders(SystemServices& sys) : sys_(sys) {}

    // Where the file `fileName` of the folder `folder` goes: the folder held open and the
    // file's name inside it. `folder` is nullptr when one of the folders on the way is a
    // reparse point or cannot be opened or made; a later call tries again.
    struct Place {
        SysFolder* folder = nullptr;
        std::string name;
    };
    Place Open(const std::string& folder, const std::string& fileName);

  private:
    SysFolder* Held(const std::string& path) const;
    std::optional<PathParts> PartsFor(const std::string& path);
    bool InSystemFolder(const PathParts& parts);
    // The folder `opened` held whole by its path, once `folder` is made as a call by path would
    // make it, and `name` inside it as it stands.
    Place ByPath(const std::string& folder, const std::string& opened, const std::string& name,
                 bool namesAFolder);

    SystemServices& sys_;
    std::map<std::string, std::unique_ptr<SysFolder>> held_;
    // The system folder taken apart, once asked; an empty inner value when it cannot be.
    std::optional<std::optional<PathParts>> systemFolder_;  // by the path they were reached by
};
