#pragma once
// Where `dtool apply --log FILE` writes. The run may be SYSTEM's and the log's folders anyone's:
// a user who made a folder on the way a junction (to System32, or to an object directory whose
// link names any file) would have the run make or append to a file of the user's choosing.

#include <optional>
#include <string>

#include "SystemServices.h"

// The log `path` (a relative one from the current folder) opened for appending inside its
// folder, which is reached as a target's folder is, from the root one name at a time, each
// opened inside the one before it and refused when it is a link. No folder is made. nullopt
// when the folder cannot be reached that way.
std::optional<AppendFile> OpenLogFile(SystemServices& sys, const std::string& path);
