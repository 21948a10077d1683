#include "InstallFolderFinder.h"

#include <string_view>

#include "Global.h"
#include "InstallProposal.h"
#include "SystemServices.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool FullPath(const std::string& value) {
    const bool drive =
        value.size() >= 3 &&
        ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')) &&
        value[1] == ':' && IsSeparator(value[2]);
    const bool share = value.size() >= 3 && IsSeparator(value[0]) && IsSeparator(value[1]) &&
                       !IsSeparator(value[2]);
    return drive || share;
}

// "%NAME%" with a name between the signs; a lone sign or one in a folder name refers to nothing.
bool HasReference(const std::string& value) {
    for (size_t open = value.find('%'); open != std::string::npos;) {
        const size_t close = value.find('%', open + 1);
        if (close == std::string::npos)
            return false;
        const std::string_view name = std::string_view(value).substr(open + 1, close - open - 1);
        if (!name.empty() && name.find('\\') == std::string_view::npos)
            return true;
        open = close;
    }
    return false;
}

bool Usable(const std::string& value) {
    return UnusableLocation(value).empty();
}

}  // namespace

std::string UnusableLocation(const std::string& value) {
    if (HasReference(value))
        return "it holds an unexpanded %...% reference";
    if (!FullPath(value))
        return "it is not a full path (a drive with a backslash, or \\\\server\\share)";
    return {};
}

FoundInstallFolder FindInstallFolder(SystemServices& sys) {
    FoundInstallFolder found;
    ProposalTrail trail;
    std::string field;
    std::string broken;
    try {
        ProposeInstallFolder(sys, field, &trail, Usable);
    } catch (const PlatformError& e) {
        // The wizard reports this and offers what stood before the entry; so does the run.
        broken = "installed-programs entry " + Quoted(trail.brokenEntry) + ": " + e.what() +
                 "; the entries after it were not read";
    }
    for (const auto& [name, value] : trail.refused) {
        found.notes.push_back("installed-programs entry " + Quoted(name) + ": InstallLocation " +
                              Quoted(value) + " not used: " + UnusableLocation(value));
    }
    if (!broken.empty())
        found.notes.push_back(broken);
    found.folder = StripTrailingBackslashes(field);
    switch (trail.origin) {
        case ProposalTrail::Origin::Default:
            found.how =
                "the default: no quenlar.exe in the usual folders and no "
                "installed-programs entry naming a folder";
            break;
        case ProposalTrail::Origin::Probe:
            found.how = "found " + trail.found;
            break;
        case ProposalTrail::Origin::Entry:
            found.how = "InstallLocation of the installed-programs entry " + Quoted(trail.found);
            break;
    }
    return found;
}
