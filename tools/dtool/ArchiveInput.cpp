/*
 * Turns a command line into an inspected archive in two steps, parsing and inspecting, which can
 * be called apart or through InspectArchiveArg. A step that ends the command sets status and
 * returns false or nullopt; on success status is left untouched, so it means something only after
 * a failure.
 */
#include "ArchiveInput.h"

#include "StdFile.h"

bool ParseArchiveArgs(const char* command, const Args& args, const std::vector<OptionSpec>& specs,
                      const char* usage, Console& console, ParsedArgs& parsed, int& status) {
    parsed = ParseArgs(args, specs);
    if (!parsed.error.empty()) {
        status = UsageError(console, command, parsed.error, usage);
        return false;
    }
    // Tested before the operand count, so "--help" works without a FILE, but after the error, so
    // "--help --bogus" is still a usage error.
    if (parsed.help) {
        std::fputs(usage, console.out);
        status = 0;
        return false;
    }
    if (parsed.operands.size() != 1) {
        status = UsageError(console, command, "one archive FILE expected", usage);
        return false;
    }
    return true;
}

std::optional<archive::ArchiveInspection> InspectArchivePath(
    const char* command, const std::string& path, Console& console, int& status,
    const archive::SignatureRequirement* signature, const archive::SignatureCrypto* decodeWith) {
    // Only a failed open ends the command here; what is wrong inside the file is for the
    // inspection to tell.
    const auto file = OpenStdFileForReading(path);
    if (!file) {
        std::fprintf(console.err, "dtool %s: %s: cannot be opened for reading\n", command,
                     path.c_str());
        status = 2;
        return std::nullopt;
    }
    return archive::InspectArchive(*file, signature, decodeWith);
}

std::optional<archive::ArchiveInspection> InspectArchiveArg(const char* command, const Args& args,
                                                            const std::vector<OptionSpec>& specs,
                                                            const char* usage, Console& console,
                                                            ParsedArgs& parsed, int& status) {
    if (!ParseArchiveArgs(command, args, specs, usage, console, parsed, status))
        return std::nullopt;
    // The first operand exists because ParseArchiveArgs lets exactly one through.
    return InspectArchivePath(command, parsed.operands[0], console, status);
}
