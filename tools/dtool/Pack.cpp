/*
 * Turns the command line of `dtool pack` into archive::PackOptions, hands them to
 * archive::PackArchive and reports what came back. PackCommand judges the options in an order that
 * matters: the format is settled before the options that depend on it. Bad options and unusable
 * keys end with status 2 before PackArchive is called; after that the status is 0 or 1 by
 * result.written alone, whatever warnings came. Progress, warnings and errors go to console.err,
 * so they do not mix with the result on console.out.
 */
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ArchiveCommands.h"
#include "ArchiveWriter.h"
#include "Crypto.h"
#include "ProgressLine.h"

namespace {

// kUsage holds the 19 as typed text, since a string literal cannot take in the constant; a changed
// default stops the build here until the text follows.
static_assert(archive::kDefaultLevel == 19, "the usage below names the default level");

// QU_VERSION is joined in by literal concatenation, so it has to be a macro that expands to a
// string literal.
constexpr const char* kUsage =
    "usage: dtool pack -o FILE [--format 1|2] [--level N] [--dedupe] [--plain]\n"
    "                  [--sign KEYFILE|-] [--for-version V] FOLDER=DIR...\n"
    "\n"
    "Builds an update archive. Every regular file under the local directory DIR becomes one\n"
    "entry stored as FOLDER\\<path below DIR>; FOLDER is written as given, usually a macro:\n"
    "%InstallDir%, %InstallDir%\\plugins, %WinDir%, %Fonts%, %System32%.\n"
    "\n"
    "  -o, --output FILE  the archive to write (replaced only when complete)\n"
    "  --format 2         the default: compressed, 64-bit, UTF-8 names, every entry hashed;\n"
    "                     older Setup.exe builds refuse it with their format error\n"
    "  --format 1         the layout every Setup.exe reads: stored, code page 1251, below\n"
    "                     2 GiB and 1024 files\n"
    "  --level N          format 2's zstd level (default 19; 1 is fast, 22 the smallest)\n"
    "  --dedupe           store identical contents once; entries share the block (format 2\n"
    "                     always does)\n"
    "  --plain            leave out the integrity record (format 1 only, which it implies)\n"
    "  --sign KEYFILE     sign with this unencrypted PEM P-256 private key; - reads it from\n"
    "                     standard input (Linux dtool only)\n"
    "  --for-version V    the program version the signature is for (default: " QU_VERSION
    ")\n"
    "  -h, --help         this text\n"
    "\n"
    "Entries are sorted by name, so the same unsigned trees always give the same bytes (an\n"
    "ECDSA signature differs on every run). Nothing is\n"
    "written when a file breaks a rule of the format (macro in the wrong letter case; in\n"
    "format 1 also an empty file, a name outside code page 1251, more than 1024 files,\n"
    "2 GiB or more).\n"
    "The archive carries an integrity record (XXH3-128 of every byte) that the update checks\n"
    "before it writes anything, so a damaged or cut archive is refused; format-1 readers that\n"
    "do not know the record apply a format-1 archive just the same.\n"
    "Exit status: 0 written, 1 refused or failed, 2 usage error.\n"
    "\n"
    "example: dtool pack -o ProgramFiles.dt %InstallDir%=build/app %Fonts%=fonts\n";

// "-" is standard input, so that a build server's key never lands on disk.
bool ReadKeyText(const std::string& file, Console& console, std::string& text) {
    std::FILE* f = file == "-" ? console.in : std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    char buffer[4096];
    size_t n = 0;
    // The size test bounds what an endless pipe can make the tool hold: the loop ends once text
    // has 1 MiB. A read of 0 bytes means end of input or an error, and only ferror below tells
    // them apart.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1 << 20)) {
        text.append(buffer, n);
    }
    const bool ok = !std::ferror(f);
    // console.in belongs to the caller, so only a stream opened here is closed. ferror has to be
    // asked before fclose, after which the stream is gone.
    if (f != console.in)
        std::fclose(f);
    return ok;
}

// A message that concerns no single file has an empty m.file and is printed without the name and
// its colon.
void Print(std::FILE* f, const char* label, const archive::PackMessage& m) {
    if (m.file.empty()) {
        std::fprintf(f, "dtool pack: %s%s\n", label, m.text.c_str());
    } else {
        std::fprintf(f, "dtool pack: %s%s: %s\n", label, m.file.c_str(), m.text.c_str());
    }
}

}  // namespace

int PackCommand(const Args& args, Console& console) {
    const ParsedArgs parsed = ParseArgs(args, {{"--output", "-o", true},
                                               {"--format", nullptr, true},
                                               {"--level", nullptr, true},
                                               {"--dedupe", nullptr, false},
                                               {"--plain", nullptr, false},
                                               {"--sign", nullptr, true},
                                               {"--for-version", nullptr, true}});
    if (!parsed.error.empty())
        return UsageError(console, "pack", parsed.error, kUsage);
    if (parsed.help) {
        std::fputs(kUsage, console.out);
        return 0;
    }
    archive::PackOptions options;
    options.output = parsed.Value("--output");
    options.dedupe = parsed.Has("--dedupe");
    options.integrity = !parsed.Has("--plain");
    // No plain format 2 exists: --plain alone asks for the only plain layout there is.
    if (parsed.Has("--format")) {
        const std::string format = parsed.Value("--format");
        if (format != "1" && format != "2")
            return UsageError(console, "pack", "--format takes 1 or 2", kUsage);
        options.format = format[0] - '0';
    } else if (!options.integrity) {
        options.format = 1;
    }
    // --plain without --format has become format 1 by now, so this refuses just an explicit
    // --format 2 next to --plain.
    if (options.format == 2 && !options.integrity) {
        return UsageError(console, "pack",
                          "--plain goes with --format 1: format 2 always carries its integrity "
                          "record",
                          kUsage);
    }
    if (parsed.Has("--level")) {
        // Tested after the format is settled, so `--plain --level 5` is refused as well: --plain
        // has chosen format 1.
        if (options.format != 2)
            return UsageError(console, "pack", "--level goes with format 2", kUsage);
        const std::string level = parsed.Value("--level");
        char* end = nullptr;
        // strtol reports overflow through errno and does not clear it on success, so an old value
        // would look like a failure.
        errno = 0;
        const long value = std::strtol(level.c_str(), &end, 10);
        // '19' leaves end at the terminator; '19x' leaves it at the x and is refused. The INT32
        // bounds matter where long has 64 bits: 4294967315 would otherwise become 19 in the cast
        // below.
        if (level.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
            return UsageError(console, "pack", "--level takes a number, not '" + level + "'",
                              kUsage);
        }
        options.level = static_cast<int>(value);
    }
    if (options.output.empty()) {
        return UsageError(console, "pack", "no output file (-o FILE)", kUsage);
    }
    if (parsed.operands.empty()) {
        return UsageError(console, "pack", "nothing to pack (FOLDER=DIR)", kUsage);
    }
    // Declared outside the block because options.signer is a plain pointer to it: the signer has
    // to live until PackArchive has returned.
    std::unique_ptr<archive::SignatureSigner> signer;
    if (parsed.Has("--sign")) {
        if (!options.integrity) {
            return UsageError(console, "pack", "--sign needs the integrity record (no --plain)",
                              kUsage);
        }
        const std::string keyFile = parsed.Value("--sign");
        std::string pem;
        if (!ReadKeyText(keyFile, console, pem)) {
            std::fprintf(console.err, "dtool pack: %s: cannot be read\n", keyFile.c_str());
            return 2;
        }
        std::string error;
        signer = LoadSigner(pem, error);
        if (!signer) {
            std::fprintf(console.err, "dtool pack: %s: %s\n", keyFile.c_str(), error.c_str());
            return 2;
        }
        options.signer = signer.get();
        options.version = parsed.Has("--for-version") ? parsed.Value("--for-version") : QU_VERSION;
        std::string head;
        // A trial run with an empty first argument: head is thrown away, and only the refusal of a
        // version that is too long counts. It comes before any packing starts.
        if (!archive::SignedHead({}, options.version, head)) {
            return UsageError(console, "pack", "--for-version takes at most 16 bytes", kUsage);
        }
    } else if (parsed.Has("--for-version")) {
        return UsageError(console, "pack", "--for-version goes with --sign", kUsage);
    }
    for (const std::string& operand : parsed.operands) {
        // The first '=' splits, so DIR may hold more of them and FOLDER none: '%Fonts%=a=b' gives
        // '%Fonts%' and 'a=b'. A lone '=' is caught by the first test, as its DIR is empty too.
        const size_t eq = operand.find('=');
        if (eq == std::string::npos || eq + 1 == operand.size()) {
            return UsageError(console, "pack", "'" + operand + "' is not FOLDER=DIR", kUsage);
        }
        if (eq == 0) {
            return UsageError(console, "pack",
                              "'" + operand + "' has no FOLDER: files need a target folder",
                              kUsage);
        }
        options.sources.push_back({operand.substr(0, eq), operand.substr(eq + 1)});
    }

    ProgressLine line(console.err, console.terminal);
    // The callback holds line by reference, so line has to outlive the PackArchive call.
    options.progress = [&](const archive::PackProgress& p) { line.Update(p); };
    const archive::PackResult result = archive::PackArchive(options);
    // The progress line shares console.err with the messages below; left standing, it would have
    // the first of them printed onto its end.
    line.Clear();

    for (const auto& w : result.warnings) Print(console.err, "warning: ", w);
    for (const auto& e : result.errors) Print(console.err, "", e);
    if (!result.written) {
        std::fprintf(console.err, "dtool pack: nothing written to %s\n", options.output.c_str());
        return 1;
    }
    std::fprintf(console.out,
                 "%s: %d entries, %" PRId64 " content bytes, archive %" PRId64 " bytes\n",
                 options.output.c_str(), result.entries, result.contentBytes, result.archiveBytes);
    // Format 2 always shares blocks; it says so when some were shared.
    if (options.dedupe || result.blocks < result.entries) {
        // With 10 entries in 7 blocks this says 3 of 10. An explicit --dedupe prints the line even
        // when the count is 0.
        std::fprintf(console.out,
                     "dedupe: %d of %d entries share an earlier block, %" PRId64 " bytes saved\n",
                     result.entries - result.blocks, result.entries, result.savedBytes);
    }
    return 0;
}

int RunPack(const Args& args) {
    Console console = ProcessConsole();
    return PackCommand(args, console);
}
