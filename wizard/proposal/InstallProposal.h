#pragma once
// Where the product is probably installed: the folder the settings page offers first.
// Portable: it sees the machine only through SystemServices.

#include <string>

class SystemServices;

inline constexpr const char* kDefaultInstallFolder = "C:\\Program Files\\Polvane\\Quenlar";

// True when a file (not a folder) of that name exists. No wildcard is expanded, and the
// critical-error prompts stay as the system has them.
bool PlainFileExists(SystemServices& sys, const std::string& path);

// Fills `field` with the proposal: the default, then each usual install folder that holds
// quenlar.exe, then the InstallLocation of every installed-programs entry whose name begins
// with "Квенлар"; each stage overwrites the one before and the last match wins. A subkey
// without a value, or with an empty one, changes nothing.
// Throws PlatformError("Invalid data type for 'InstallLocation'") on a value that is not
// text; `field` then holds what the stages before that subkey found.
void ProposeInstallFolder(SystemServices& sys, std::string& field);
