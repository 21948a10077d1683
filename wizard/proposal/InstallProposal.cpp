/*
 * Guesses the install folder by overwriting one field in stages, from the fixed default through a
 * table of usual paths to the registry's uninstall entries. PlainFileExists decides the file
 * stages; the registry stage takes the stored text without checking the disk. The trail is updated
 * along with the field, so its origin and found describe the value that stands at the end.
 */
#include "InstallProposal.h"

#include <array>
#include <string_view>

#include "SystemServices.h"

namespace {

struct Probe {
    const char* file;
    const char* folder;
};

// Later probes win: the newest layouts come last.
constexpr std::array<Probe, 5> kProbes = {{
    {"C:\\Program Files (x86)\\Polvane\\Quenlar\\quenlar.exe",
     "C:\\Program Files (x86)\\Polvane\\Quenlar"},
    {"C:\\Program Files\\Polvane\\Квенлар\\quenlar.exe", "C:\\Program Files\\Polvane\\Квенлар"},
    {"C:\\Program Files (x86)\\Polvane\\Квенлар\\quenlar.exe",
     "C:\\Program Files (x86)\\Polvane\\Квенлар"},
    {"C:\\Polvane\\Квенлар\\quenlar.exe", "C:\\Polvane\\Квенлар"},
    {"C:\\Polvane\\Quenlar\\quenlar.exe", "C:\\Polvane\\Quenlar"},
}};

constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kProductPrefix = "Квенлар";
constexpr const char* kLocationValue = "InstallLocation";

}  // namespace

bool PlainFileExists(SystemServices& sys, const std::string& path) {
    // A typed "C:\Q*" must not find C:\Quenlar\quenlar.exe through the search's wildcards.
    if (path.empty() || path.find_first_of("*?") != std::string::npos)
        return false;
    const auto found = sys.FindFirst(path);
    return found && !found->isFolder;
}

void ProposeInstallFolder(SystemServices& sys, std::string& field, ProposalTrail* trail,
                          LocationFilter accept) {
    // A local trail takes the writes when the caller passed none, so the stages below need no null
    // checks.
    ProposalTrail unused;
    ProposalTrail& said = trail ? *trail : unused;
    said = ProposalTrail{};
    field = kDefaultInstallFolder;
    if (trail && PlainFileExists(sys, std::string(kDefaultInstallFolder) + "\\quenlar.exe"))
        said.holding.emplace_back(kDefaultInstallFolder);
    // No break after a match: with both C:\Polvane\Квенлар and C:\Polvane\Quenlar present, the
    // field ends as the second, while holding lists both.
    for (const Probe& probe : kProbes) {
        if (PlainFileExists(sys, probe.file)) {
            field = probe.folder;
            said.origin = ProposalTrail::Origin::Probe;
            said.found = probe.file;
            said.holding.emplace_back(probe.folder);
        }
    }

    const auto names = sys.ListSubkeys(RegRoot::LocalMachine, std::string(kUninstallKey));
    // Without a key list the result of the file stages stands.
    if (!names)
        return;
    // The match is case-sensitive and anchored at the start: "Квенлар 2" passes, "квенлар" does
    // not.
    for (const std::string& name : *names) {
        // Byte prefix of UTF-8 is character prefix: the name must start with the whole word.
        if (!name.starts_with(kProductPrefix))
            continue;
        const RegText location = sys.ReadRegText(
            RegRoot::LocalMachine, std::string(kUninstallKey) + "\\" + name, kLocationValue);
        switch (location.status) {
            case RegText::Ok:
                // An empty value would only wipe a good guess.
                if (location.value.empty())
                    break;
                // A refused value leaves origin and found alone, so they still describe the folder
                // kept in the field.
                if (accept && !accept(location.value)) {
                    said.refused.emplace_back(name, location.value);
                    break;
                }
                field = location.value;
                said.origin = ProposalTrail::Origin::Entry;
                said.found = name;
                break;
            case RegText::WrongType:
                // Recorded before the throw, so a caller that catches the error can still read the
                // entry's name from its trail.
                said.brokenEntry = name;
                throw PlatformError(std::string("Invalid data type for '") + kLocationValue + "'");
            case RegText::KeyMissing:
            case RegText::ValueMissing:
                break;
        }
    }
}
