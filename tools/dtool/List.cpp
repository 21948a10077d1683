/*
 * Prints what the inspection of one archive found. ListCommand has InspectArchiveArg parse the
 * arguments and open the file, prints the entries in one of two tables depending on the format,
 * then the totals, the integrity and signature lines and the findings. The listing goes to the
 * given console's out, and the exit status follows from the number of errors. RunList does the
 * same with the process's own console.
 */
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
    "stored size and stored name (format 2 also the file's size, the method and the hash,\n"
    "under a line naming the format), then a summary line and whether the archive carries an\n"
    "integrity record and matches it, and its signature record (key id and version; dtool\n"
    "verify --key checks the signature). A damaged archive is listed as far as the update's\n"
    "reader gets, followed by what is wrong with it (as dtool verify says).\n"
    "\n"
    "  -h, --help  this text\n"
    "\n"
    "Exit status: 0 listed, 1 the archive has errors, 2 usage error or unreadable file.\n";

// The switch has no default, so a compiler can warn when an enumerator is added and not handled;
// None leaves it for the last return.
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

// Format 2's records: where each block lies, how it is stored, the file it makes.
void PrintFormat2(const archive::ArchiveInspection& r, Console& console) {
    namespace f2 = archive::format2;
    // hashKind is optional, and an empty one compares unequal to any kind. The flag is then false,
    // the heading shows "-" and the hash column gets the narrower width.
    const bool sha256 = r.hashKind == f2::HashKind::Sha256;
    std::fprintf(console.out, "format 2, hashes: %s\n",
                 !r.hashKind ? "-"
                 : sha256    ? "SHA-256"
                             : "XXH3-128");
    // The star takes the column width from the arguments. Hex needs two digits a byte: 64 for the
    // 32 bytes of SHA-256, 32 for the 16 bytes of XXH3-128.
    std::fprintf(console.out, "%5s %12s %12s %12s %-6s %-*s  %s\n", "index", "offset", "stored",
                 "size", "method", sha256 ? 64 : 32, "hash", "name");
    for (size_t i = 0; i < r.records.size(); ++i) {
        const f2::Record& e = r.records[i];
        const char* method = e.method == uint8_t(f2::Method::Zstd) ? "zstd" : "stored";
        // Reads hashKind without a test, so it relies on there being no records when the kind is
        // unset. HashSize limits the output to the bytes that this kind uses.
        const std::string hash = archive::Hex(e.hash.data(), f2::HashSize(uint32_t(*r.hashKind)));
        std::fprintf(console.out, "%5zu %12" PRIu64 " %12" PRIu64 " %12" PRIu64 " %-6s %s  %s\n", i,
                     e.offset, e.storedSize, e.size, method, hash.c_str(),
                     Printable(e.name).c_str());
    }
}

}  // namespace

int ListCommand(const Args& args, Console& console) {
    ParsedArgs parsed;
    int status = 0;
    // The empty option list leaves only the help options; anything else that starts with a dash,
    // apart from "-" and "--", is a usage error. status is read only when no inspection comes
    // back.
    const auto inspection = InspectArchiveArg("list", args, {}, kUsage, console, parsed, status);
    if (!inspection)
        return status;
    const archive::ArchiveInspection& r = *inspection;

    if (r.format == 2) {
        PrintFormat2(r, console);
    } else {
        std::fprintf(console.out, "%5s %10s %10s  %s\n", "index", "offset", "size", "name");
        for (const archive::InspectedEntry& e : r.entries) {
            // Made into text first so that an entry without a known size can show "-" in the same
            // right-aligned column.
            const std::string size = e.storedSize ? std::to_string(*e.storedSize) : "-";
            std::fprintf(console.out, "%5d %10" PRId32 " %10s  %s\n", e.index, e.offset,
                         size.c_str(), Printable(e.name).c_str());
        }
    }
    std::fprintf(console.out, "%zu entries, %" PRId64 " content bytes, archive %" PRId64 " bytes\n",
                 r.EntryCount(), r.contentBytes, r.fileSize);
    std::fprintf(console.out, "%s\n", IntegrityLine(r.integrity));
    if (r.signature) {
        std::fprintf(console.out, "signature record: ECDSA P-256, key id %s, version %s\n",
                     archive::Hex(r.signature->keyId.data(), r.signature->keyId.size()).c_str(),
                     Printable(r.signature->version).c_str());
    } else {
        std::fprintf(console.out, "signature record: none\n");
    }
    // Warnings are printed here as well, but only errors turn the exit status into 1.
    for (const archive::Finding& f : r.findings) {
        std::fprintf(console.out, "%s\n", FindingLine(f).c_str());
    }
    return r.Errors() > 0 ? 1 : 0;
}

int RunList(const Args& args) {
    // Needs a name because ListCommand takes the console by non-const reference, which a temporary
    // cannot bind to.
    Console console = ProcessConsole();
    return ListCommand(args, console);
}
