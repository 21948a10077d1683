#pragma once
// Where the product is probably installed: the folder the settings page offers first.
// Portable: it sees the machine only through SystemServices.

#include <string>
#include <utility>
#include <vector>

class SystemServices;

inline constexpr const char* kDefaultInstallFolder = "C:\\Program Files\\Polvane\\Quenlar";

// True when a file (not a folder) of that name exists. No wildcard is expanded, and the
// critical-error prompts stay as the system has them.
bool PlainFileExists(SystemServices& sys, const std::string& path);

// Where the proposal came from, for a caller that has to say why it took the folder.
struct ProposalTrail {
    enum class Origin { Default, Probe, Entry };
    Origin origin = Origin::Default;
    std::string found;  // the probe's file, or the installed-programs entry's name
    // Entries whose value the caller's filter refused: the entry's name and the value.
    std::vector<std::pair<std::string, std::string>> refused;
    std::string brokenEntry;  // the entry whose value was not text, when the scan threw
    // Every folder seen holding quenlar.exe, in the order looked at: the default (tested only
    // for a trail, since the proposal offers it anyway), then the usual folders. A caller
    // that cannot show the proposal to anyone needs to know when it is one guess of several.
    std::vector<std::string> holding;
};

// Whether an entry's InstallLocation may be taken. The wizard takes every value, since a
// person sees it and can correct it.
using LocationFilter = bool (*)(const std::string& value);

// Fills `field` with the proposal: the default, then each usual install folder that holds
// quenlar.exe, then the InstallLocation of every installed-programs entry whose name begins
// with "Квенлар"; each stage overwrites the one before and the last match wins. A subkey
// without a value, with an empty one or with one that `accept` refuses changes nothing.
// Throws PlatformError("Invalid data type for 'InstallLocation'") on a value that is not
// text; `field` then holds what the stages before that subkey found.
void ProposeInstallFolder(SystemServices& sys, std::string& field, ProposalTrail* trail = nullptr,
                          LocationFilter accept = nullptr);
