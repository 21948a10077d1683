/*
 * Holds the option table of apply, in the form ParseArgs takes, and its help text. The two are not
 * tied together in code, so an option added to one has to be added to the other by hand.
 */
#pragma once
// dtool apply's options and usage. Every build reads them for --help; the usage says that the
// command itself runs on Windows only.

#include <vector>

#include "Console.h"

// The last field says whether a value follows: "--log FILE" and "--log=FILE" both work, while
// "--yes=1" is a usage error. No option has a short name here. ParseArgs keeps repeated options in
// the order given, which "--answer" depends on: Value would return only the last one, so the list
// itself has to be walked to see them all.
inline const std::vector<OptionSpec> kApplyOptions = {
    {"--source", nullptr, true},
    {"--install-dir", nullptr, true},
    {"--yes", nullptr, false},
    {"--log", nullptr, true},
    {"--keep-existing", nullptr, false},
    {"--answer", nullptr, true},
    {"--abort-after", nullptr, true},
    {"--trace", nullptr, false},
    {"--key", nullptr, true},
};

// UsageError prints its usage text only up to the first line break, so the first line has to make
// sense alone; here it ends after "[--log FILE]".
inline constexpr const char* kApplyUsage =
    "usage: dtool apply [--install-dir DIR | --yes] [--source DIR] [--log FILE]\n"
    "                   [--keep-existing] [--answer abort|retry|ignore|close]...\n"
    "                   [--abort-after N] [--trace] [--key PUBFILE]\n"
    "\n"
    "Applies ProgramFiles.dt from the source folder to the installed product. Runs on\n"
    "Windows only (dtool.exe): it writes into Windows folders and reads the registry.\n"
    "\n"
    "  --source DIR        folder holding ProgramFiles.dt (default: dtool's own folder)\n"
    "  --install-dir DIR   the product's install folder, the value of %InstallDir%;\n"
    "                      without it the folder is found as Setup.exe finds it, and the\n"
    "                      choice is told on standard error\n"
    "  --yes               update the found folder even when it holds no quenlar.exe\n"
    "                      (a folder given with --install-dir is taken as it is)\n"
    "  --log FILE          append what was done to FILE (UTF-8, one line per event)\n"
    "  --keep-existing     leave target files that exist untouched\n"
    "  --answer A          answer to the next question when a target cannot be written;\n"
    "                      repeat for later questions; when none is left: abort\n"
    "  --abort-after N     cancel as the user would, at the N-th event round\n"
    "  --trace             print one line per host call and the result, nothing else\n"
    "  --key PUBFILE       apply only an archive this PEM P-256 public key signed for\n"
    "                      this version (a dtool.exe built with a key always asks for it;\n"
    "                      another key is then a usage error)\n"
    "\n"
    "Exit status: 0 the update completed, 1 it did not, 2 usage error.\n";
