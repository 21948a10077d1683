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
    // As Open, the file `path` (a relative one from the folder it starts from), with no folder
    // made: a missing one leaves no place, as does a device path ("\\?\...") or a path in the
    // system folder, which only a call by path could open.
    Place Reach(const std::string& path);

  private:
    SysFolder* Held(const std::string& path) const;
    std::optional<PathParts> PartsFor(const std::string& path);
    bool InSystemFolder(const PathParts& parts);
    // The folder `opened` held whole by its path, once `*makeUpTo` is made (when given) as a call
    // by path would make it, and `name` inside it as it stands.
    Place ByPath(const std::string* makeUpTo, const std::string& opened, const std::string& name,
                 bool namesAFolder);
    // The place of the file whose path `parts` took apart, from the root one name at a time;
    // missing folders are made only as far as `*makeUpTo` goes, none without it. `fileName` is the
    // name given back when `parts` leaves no place.
    Place Walk(const std::optional<PathParts>& parts, const std::string& fileName,
               const std::string* makeUpTo);

    SystemServices& sys_;
    std::map<std::string, std::unique_ptr<SysFolder>> held_;
    // The system folder taken apart, once asked; an empty inner value when it cannot be.
    std::optional<std::optional<PathParts>> systemFolder_;  // by the path they were reached by
};
