#include <cinttypes>

#include "ArchiveCommands.h"
#include "ArchiveInput.h"
#include "FindingText.h"
#include "Printable.h"

namespace {

constexpr const char* kUsage =
    "usage: dtool list FILE\n"
    "\n"
    "Lists the entries of an update archive in index order: index (from 0), data offset,\n"
    "stored size and stored name, then a summary line and whether the archive carries an\n"
    "integrity record and matches it, and its signature record (key id and version; dtool\n"
    "verify --key checks the signature). A damaged archive is listed as far as the update's\n"
    "reader gets, followed by what is wrong with it (as dtool verify says).\n"
    "\n"
    "  -h, --help  this text\n"
    "\n"
    "Exit status: 0 listed, 1 the archive has errors, 2 usage error or unreadable file.\n";

const char* IntegrityLine(archive::Integrity integrity) {
    switch (integrity) {
        case archive::Integrity::Intact:
            return "integrity record: XXH3-128, matches";
        case archive::Integrity::Damaged:
            return "integrity record: XXH3-128, does not match (damaged or cut)";
        case archive::Integrity::None:
            break;
    }
    return "integrity record: none (plain archive, not checked before the update)";
}

}  // namespace

int ListCommand(const Args& args, Console& console) {
    ParsedArgs parsed;
    int status = 0;
    const auto inspection = InspectArchiveArg("list", args, {}, kUsage, console, parsed, status);
    if (!inspection)
        return status;
    const archive::ArchiveInspection& r = *inspection;

    std::fprintf(console.out, "%5s %10s %10s  %s\n", "index", "offset", "size", "name");
    for (const archive::InspectedEntry& e : r.entries) {
        const std::string size = e.storedSize ? std::to_string(*e.storedSize) : "-";
        std::fprintf(console.out, "%5d %10" PRId32 " %10s  %s\n", e.index, e.offset, size.c_str(),
                     Printable(e.name).c_str());
    }
    std::fprintf(console.out, "%zu entries, %" PRId64 " content bytes, archive %" PRId64 " bytes\n",
                 r.entries.size(), r.contentBytes, r.fileSize);
    std::fprintf(console.out, "%s\n", IntegrityLine(r.integrity));
    if (r.signature) {
        std::fprintf(console.out, "signature record: ECDSA P-256, key id %s, version %s\n",
                     archive::Hex(r.signature->keyId.data(), r.signature->keyId.size()).c_str(),
                     Printable(r.signature->version).c_str());
    } else {
        std::fprintf(console.out, "signature record: none\n");
    }
    for (const archive::Finding& f : r.findings) {
        std::fprintf(console.out, "%s\n", FindingLine(f).c_str());
    }
    return r.Errors() > 0 ? 1 : 0;
}

int RunList(const Args& args) {
    Console console = ProcessConsole();
    return ListCommand(args, console);
}
