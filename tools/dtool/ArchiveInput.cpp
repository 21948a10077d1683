#include "ArchiveInput.h"

#include "StdFile.h"

std::optional<archive::ArchiveInspection> InspectArchiveArg(const char* command, const Args& args,
                                                            const std::vector<OptionSpec>& specs,
                                                            const char* usage, Console& console,
                                                            ParsedArgs& parsed, int& status) {
    parsed = ParseArgs(args, specs);
    if (!parsed.error.empty()) {
        status = UsageError(console, command, parsed.error, usage);
        return std::nullopt;
    }
    if (parsed.help) {
        std::fputs(usage, console.out);
        status = 0;
        return std::nullopt;
    }
    if (parsed.operands.size() != 1) {
        status = UsageError(console, command, "one archive FILE expected", usage);
        return std::nullopt;
    }
    const std::string& path = parsed.operands[0];
    const auto file = OpenStdFileForReading(path);
    if (!file) {
        std::fprintf(console.err, "dtool %s: %s: cannot be opened for reading\n", command,
                     path.c_str());
        status = 2;
        return std::nullopt;
    }
    return archive::InspectArchive(*file);
}
