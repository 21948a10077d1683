#pragma once
// The command line shared by list and verify: options, then one archive FILE to inspect.

#include <optional>

#include "ArchiveCheck.h"
#include "Commands.h"
#include "Console.h"

// Parses the arguments and inspects the archive they name. nullopt when the command ends
// here: after --help (status 0), a usage error or an unreadable file (status 2).
std::optional<archive::ArchiveInspection> InspectArchiveArg(const char* command, const Args& args,
                                                            const std::vector<OptionSpec>& specs,
                                                            const char* usage, Console& console,
                                                            ParsedArgs& parsed, int& status);
