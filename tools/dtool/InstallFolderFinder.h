#pragma once
// dtool apply without --install-dir: the wizard's proposal, taken by a run that no one
// watches, so a registry value that names no folder is passed over instead of shown.

#include <string>
#include <vector>

class SystemServices;

struct FoundInstallFolder {
    std::string folder;              // without trailing backslashes; empty when none was taken
    std::string how;                 // why this folder, or why none, for the admin
    std::vector<std::string> notes;  // registry values not taken, and why
    // Two or more when no installed-programs entry names the folder and quenlar.exe lies in
    // several: the wizard's pick among them would be a guess that anyone able to make a
    // folder under C:\ could steer, so no folder is taken.
    std::vector<std::string> several;
};

// Empty when an InstallLocation value names a folder that an unattended run may use, else
// why it does not. The current folder of a start-up script is no place for the product, and
// nobody is there to expand a %...% reference the way the product's installer meant it.
std::string UnusableLocation(const std::string& value);

FoundInstallFolder FindInstallFolder(SystemServices& sys);
