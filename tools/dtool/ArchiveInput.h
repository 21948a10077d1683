#pragma once
// The command line shared by list and verify: options, then one archive FILE to inspect.

#include <optional>

#include "ArchiveCheck.h"
#include "Commands.h"
#include "Console.h"

// Parses the arguments; false when the command ends here: after --help (status 0) or a usage
// error (status 2).
bool ParseArchiveArgs(const char* command, const Args& args, const std::vector<OptionSpec>& specs,
                      const char* usage, Console& console, ParsedArgs& parsed, int& status);

// Inspects the archive at `path` (checking its signature when a key is given, decoding a
// format-2 archive's entries with `decodeWith`); nullopt, status 2, when it cannot be opened.
std::optional<archive::ArchiveInspection> InspectArchivePath(
    const char* command, const std::string& path, Console& console, int& status,
    const archive::SignatureRequirement* signature = nullptr,
    const archive::SignatureCrypto* decodeWith = nullptr);

// Both of the above.
std::optional<archive::ArchiveInspection> InspectArchiveArg(const char* command, const Args& args,
                                                            const std::vector<OptionSpec>& specs,
                                                            const char* usage, Console& console,
                                                            ParsedArgs& parsed, int& status);
