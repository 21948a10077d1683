/*
 * Checks one archive and prints its findings as lines or as JSON. VerifyCommand first turns --key
 * into a SignatureRequirement, then has InspectArchivePath read the archive with it, and puts a
 * signature problem into the inspection's own findings. Output, counts and exit status are all
 * taken from that list afterwards, so a problem has to be in it before printing starts. Where a
 * helper fails, the exit status is left in status and VerifyCommand returns that.
 */
#include "ArchiveCommands.h"
#include "ArchiveInput.h"
#include "Crypto.h"
#include "FindingText.h"
#include "StdFile.h"

namespace {

constexpr const char* kUsage =
    "usage: dtool verify [--json] [--key PUBFILE [--for-version V]] FILE\n"
    "\n"
    "Checks an update archive for everything the update's reader could trip on and every rule\n"
    "a writer has to keep (in format 2 also decoding every entry against its size and hash),\n"
    "and prints one line per problem with the entry's index (from 0) and stored name. Warnings (a "
    "%...% that is no macro, two entries with the same target,\n"
    "a name Windows cannot create) count as problems too.\n"
    "\n"
    "  --json      print the findings as one JSON document\n"
    "  --key PUBFILE    also check the signature with this PEM P-256 public key: an error\n"
    "                   (kind \"signature\") when it is missing, another key's, does not\n"
    "                   verify, or is for another version\n"
    "  --for-version V  the version the signature must name (default: " QU_VERSION
    ")\n"
    "  -h, --help  this text\n"
    "\n"
    "Exit status: 0 no problem, 1 problems found, 2 usage error or unreadable file.\n";

std::string Plural(int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    const auto file = OpenStdFileForReading(path);
    // A file that did not open counts as size -1 and so fails the same test as one over 1 MiB; an
    // empty file passes and gives an empty text.
    const int64_t size = file ? file->Size() : -1;
    if (size < 0 || size > (1 << 20))
        return std::nullopt;
    std::string text(static_cast<size_t>(size), '\0');
    // A short read is a failure, as the rest of text would be zero bytes.
    if (size > 0 && file->Read(text.data(), size) != size)
        return std::nullopt;
    return text;
}

// What the signature check adds to the findings; empty when the key signed the archive.
std::string SignatureProblem(const archive::ArchiveInspection& r,
                             const archive::SignatureRequirement& requirement) {
    // The order of the checks matters, since the later ones need what the earlier ones found: a
    // record, the key's id, a matching id, then a verdict.
    if (!r.signature)
        return "no signature record: an update built with the key refuses the archive";
    const std::optional<archive::Sha256Digest> keyId =
        archive::Sha256Of(*requirement.crypto, requirement.publicKey);
    if (!keyId)
        return "the key's id cannot be computed: the signature cannot be checked";
    // The ids are compared before the verdict is looked at, so that the message can name the key
    // id in the record instead of just saying that the check failed.
    if (r.signature->keyId != *keyId) {
        return "signed with another key (key id " +
               archive::Hex(r.signature->keyId.data(), r.signature->keyId.size()) + ")";
    }
    // The record names the right key, yet the inspection reached no verdict on it.
    if (!r.signatureVerdict)
        return "damaged: the signature cannot be trusted";
    switch (*r.signatureVerdict) {
        case archive::SignatureVerdict::NotVerified:
            return "the signature does not verify with the key";
        case archive::SignatureVerdict::OtherVersion:
            return "signed for version " + r.signature->version + ", not " + requirement.version;
        case archive::SignatureVerdict::Verified:
            break;
    }
    return {};
}

// The key asked for with --key; nullopt, status 2, when it cannot be used.
std::optional<archive::SignatureRequirement> RequirementOf(const ParsedArgs& parsed,
                                                           Console& console, int& status) {
    const std::string keyFile = parsed.Value("--key");
    const std::optional<std::string> text = ReadSmallFile(keyFile);
    if (!text) {
        std::fprintf(console.err, "dtool verify: %s: cannot be read\n", keyFile.c_str());
        status = 2;
        return std::nullopt;
    }
    std::optional<std::string> key = archive::PublicKeyFromPem(*text);
    if (!key) {
        std::fprintf(console.err, "dtool verify: %s: no PEM public key on curve P-256\n",
                     keyFile.c_str());
        status = 2;
        return std::nullopt;
    }
    // Only the address of the crypto object is stored, so VerifyingCrypto has to return one that
    // outlives the requirement.
    return archive::SignatureRequirement{
        std::move(*key), parsed.Has("--for-version") ? parsed.Value("--for-version") : QU_VERSION,
        &VerifyingCrypto()};
}

}  // namespace

int VerifyCommand(const Args& args, Console& console) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseArchiveArgs("verify", args,
                          {{"--json", nullptr, false},
                           {"--key", nullptr, true},
                           {"--for-version", nullptr, true}},
                          kUsage, console, parsed, status))
        return status;
    std::optional<archive::SignatureRequirement> requirement;
    if (parsed.Has("--key")) {
        if (!(requirement = RequirementOf(parsed, console, status)))
            return status;
    } else if (parsed.Has("--for-version")) {
        return UsageError(console, "verify", "--for-version goes with --key", kUsage);
    }
    // The signature is checked in the same read as the integrity record.
    const std::string& path = parsed.operands[0];
    // A null requirement means that no signature is asked for; the crypto object goes along in
    // either case. The pointer leads into the local optional, which is still needed after the
    // call.
    auto inspection = InspectArchivePath("verify", path, console, status,
                                         requirement ? &*requirement : nullptr, &VerifyingCrypto());
    if (!inspection)
        return status;
    archive::ArchiveInspection& r = *inspection;
    if (requirement) {
        std::string problem = SignatureProblem(r, *requirement);
        // This replaces the problem found above, or sets one where the signature was fine: a valid
        // signature does not help when a keyed reader refuses the hash kind.
        if (r.hashKind && !archive::format2::KeyedReaderAccepts(*r.hashKind)) {
            problem =
                "its entries carry XXH3-128 hashes, which no signature covers: an update "
                "built with the key refuses it";
        }
        if (!problem.empty()) {
            // Put first, ahead of what the inspection found. Index -1 and the empty name stand for
            // the archive as a whole, as the problem belongs to no entry.
            r.findings.insert(r.findings.begin(),
                              {-1, "", archive::Severity::Error, archive::FindingKind::Signature,
                               "signature: " + std::move(problem)});
        }
    }
    if (parsed.Has("--json")) {
        std::fputs(InspectionJson(path, r).c_str(), console.out);
    } else {
        for (const archive::Finding& f : r.findings) {
            std::fprintf(console.out, "%s\n", FindingLine(f).c_str());
        }
        if (r.findings.empty()) {
            std::fprintf(console.out, "%s: %zu entries, no problems\n", path.c_str(),
                         r.EntryCount());
        } else {
            // Counted after the insertion, so a missing signature in an archive with two warnings
            // gives "1 error, 2 warnings".
            std::fprintf(console.out, "%s: %s, %s\n", path.c_str(),
                         Plural(r.Errors(), "error").c_str(),
                         Plural(r.Warnings(), "warning").c_str());
        }
    }
    // Warnings count too: an archive with one warning and no error ends with 1, with --json or
    // without.
    return r.findings.empty() ? 0 : 1;
}

int RunVerify(const Args& args) {
    Console console = ProcessConsole();
    return VerifyCommand(args, console);
}
