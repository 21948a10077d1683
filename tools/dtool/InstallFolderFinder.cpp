/*
 * Runs the wizard's proposal with a filter for unusable locations, then turns the trail it leaves
 * into one folder and a reason, or into several candidates and no folder. The trail is read even
 * after a PlatformError, so what was recorded before the failure still counts. A folder named by
 * an installed-programs entry is taken without looking for rivals; otherwise two or more distinct
 * folders holding quenlar.exe end the search. Callers must be ready for an empty folder.
 */
#include "InstallFolderFinder.h"

#include <algorithm>
#include <string_view>

#include "Global.h"
#include "InstallProposal.h"
#include "SystemServices.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// "C:\App", "C:/App" and "\\server\share" pass; "C:App" and "\App" do not, since they depend on
// the current folder or drive.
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
    // The closing sign of one pair is tried as the opening sign of the next. In "50%\%TEMP%" the
    // first pair encloses only a backslash and is passed over, then the second encloses TEMP and
    // counts.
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

// Windows names ignore case. Latin letters are all that is folded: the Cyrillic name stands
// in the proposal's folders one way only, so no folder is told apart from itself.
bool SameFolder(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const std::string x = StripTrailingBackslashes(a);
    const std::string y = StripTrailingBackslashes(b);
    // Given both ends, std::equal also compares the lengths, so "C:\App" and "C:\Apps" differ,
    // while "C:\App\" and "c:\app" match.
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [&](char p, char q) { return lower(p) == lower(q); });
}

// Keeps the order and the first spelling: "C:\App\" followed by "c:\app" leaves just "C:\App".
std::vector<std::string> DistinctFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> distinct;
    for (const std::string& folder : folders) {
        bool seen = false;
        for (const std::string& kept : distinct) seen = seen || SameFolder(kept, folder);
        if (!seen)
            distinct.push_back(StripTrailingBackslashes(folder));
    }
    return distinct;
}

}  // namespace

std::string UnusableLocation(const std::string& value) {
    // Asked first because "%ProgramFiles%\App" is no full path either, and the reference is the
    // more useful reason.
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
        // Usable only says yes or no, so the reason for each refused value is worked out again
        // when the notes are written.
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
    // An entry names the folder outright; without one, the proposal's pick is only a guess.
    if (trail.origin != ProposalTrail::Origin::Entry) {
        // The same folder may be listed in two spellings, which must not count as a choice between
        // two.
        std::vector<std::string> holding = DistinctFolders(trail.holding);
        if (holding.size() > 1) {
            std::string list;
            for (const std::string& folder : holding)
                list += (list.empty() ? "" : ", ") + Quoted(folder);
            found.how = "quenlar.exe is in several folders, " + list +
                        ", and no installed-programs entry names one";
            // Moved only after the message has been built from it. The folder stays empty here,
            // but the notes gathered above are still returned.
            found.several = std::move(holding);
            return found;
        }
    }
    // Reached with an entry's folder, or with at most one distinct folder holding the program. The
    // origin then decides only the wording of the reason, not the folder.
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
