#include "ArchiveCommands.h"
#include "ArchiveInput.h"
#include "FindingText.h"

namespace {

constexpr const char* kUsage =
    "usage: dtool verify [--json] FILE\n"
    "\n"
    "Checks an update archive for everything the update's reader could trip on and every rule\n"
    "a writer has to keep, and prints one line per problem with the entry's index (from 0)\n"
    "and stored name. Warnings (a %...% that is no macro, two entries with the same target,\n"
    "a name Windows cannot create) count as problems too.\n"
    "\n"
    "  --json      print the findings as one JSON document\n"
    "  -h, --help  this text\n"
    "\n"
    "Exit status: 0 no problem, 1 problems found, 2 usage error or unreadable file.\n";

std::string Plural(int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

int VerifyCommand(const Args& args, Console& console) {
    ParsedArgs parsed;
    int status = 0;
    const auto inspection = InspectArchiveArg("verify", args, {{"--json", nullptr, false}}, kUsage,
                                              console, parsed, status);
    if (!inspection)
        return status;
    const archive::ArchiveInspection& r = *inspection;
    const std::string& path = parsed.operands[0];
    if (parsed.Has("--json")) {
        std::fputs(InspectionJson(path, r).c_str(), console.out);
    } else {
        for (const archive::Finding& f : r.findings) {
            std::fprintf(console.out, "%s\n", FindingLine(f).c_str());
        }
        if (r.findings.empty()) {
            std::fprintf(console.out, "%s: %zu entries, no problems\n", path.c_str(),
                         r.entries.size());
        } else {
            std::fprintf(console.out, "%s: %s, %s\n", path.c_str(),
                         Plural(r.Errors(), "error").c_str(),
                         Plural(r.Warnings(), "warning").c_str());
        }
    }
    return r.findings.empty() ? 0 : 1;
}

int RunVerify(const Args& args) {
    Console console = ProcessConsole();
    return VerifyCommand(args, console);
}
