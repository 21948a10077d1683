/*
 * Builds, parses and checks the signature record that lies before the integrity trailer of an
 * archive. SignatureCheck hashes the archive's bytes as they stream past, sets the record aside,
 * and decides in Verdict once the whole archive has been handed over. SignedHead produces the
 * record's signed part for the writer and gives Verdict the version field to compare with, so both
 * sides share one layout. PublicKeyFromPem admits one key form only, and ReadSignatureRecord
 * fetches a record without judging its signature.
 */
#include "ArchiveSignature.h"

#include <algorithm>
#include <cstring>

#include "ArchiveIntegrity.h"
#include "ArchiveReader.h"

namespace archive {

namespace {

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING { 04 X Y } }: the one form
// openssl writes for a P-256 public key.
constexpr unsigned char kP256SpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
// 27 prefix bytes and 64 for the two coordinates: 91 bytes in all.
constexpr size_t kP256SpkiSize = sizeof kP256SpkiPrefix + 64;

constexpr std::string_view kPemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPemEnd = "-----END PUBLIC KEY-----";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    bool padded = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const int v = Base64Value(c);
        // Once a '=' was seen only more '=' or white space may follow, so data after the padding
        // is rejected.
        if (v < 0 || padded)
            return std::nullopt;
        bits = bits << 6 | static_cast<uint32_t>(v);
        if (++count == 4) {
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>(bits >> 8);
            out += static_cast<char>(bits);
            bits = 0;
            count = 0;
        }
    }
    // A single leftover character holds 6 bits, too few for a byte.
    if (count == 1)
        return std::nullopt;
    if (count == 2) {
        out += static_cast<char>(bits >> 4);
    } else if (count == 3) {
        // Three leftover characters hold 18 bits: two bytes and 2 bits that are dropped. "TWE="
        // gives 79236; shifted right by 10 that is 77, 'M', and by 2 its low byte is 97, 'a'.
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2);
    }
    return out;
}

}  // namespace

std::optional<Sha256Digest> Sha256Of(const SignatureCrypto& crypto, std::string_view bytes) {
    const std::unique_ptr<Sha256> hash = crypto.NewSha256();
    hash->Update(bytes.data(), bytes.size());
    return hash->Result();
}

std::optional<std::string> PublicKeyFromPem(std::string_view text) {
    std::string der;
    const size_t begin = text.find(kPemBegin);
    if (begin == std::string_view::npos) {
        // Without a PEM header the text is taken as the DER itself, and the size and prefix test
        // below decides.
        der = std::string(text);
    } else {
        const size_t from = begin + kPemBegin.size();
        const size_t end = text.find(kPemEnd, from);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::optional<std::string> decoded = Base64Decode(text.substr(from, end - from));
        if (!decoded)
            return std::nullopt;
        der = std::move(*decoded);
    }
    if (der.size() != kP256SpkiSize ||
        std::memcmp(der.data(), kP256SpkiPrefix, sizeof kP256SpkiPrefix) != 0) {
        return std::nullopt;
    }
    return der;
}

bool SignedHead(const Sha256Digest& keyId, std::string_view version, std::string& head) {
    if (version.size() > kVersionFieldSize)
        return false;
    // `head` is replaced, not extended: 16 bytes of mark, 32 of key id and 16 of padded version
    // make the 64 signed bytes.
    head.assign(kSignatureMark);
    head.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
    head += version;
    head.append(kVersionFieldSize - version.size(), '\0');
    return true;
}

// The caller must provide 128 readable bytes. A version that fills its field has no zero byte and
// is taken with all 16 characters.
std::optional<SignatureRecord> ParseSignatureRecord(const unsigned char* record) {
    if (std::memcmp(record, kSignatureMark.data(), kSignatureMark.size()) != 0)
        return std::nullopt;
    SignatureRecord r;
    const unsigned char* at = record + kSignatureMark.size();
    std::copy_n(at, r.keyId.size(), r.keyId.begin());
    at += r.keyId.size();
    std::copy_n(at, kVersionFieldSize, r.versionField.begin());
    const auto* field = reinterpret_cast<const char*>(at);
    r.version.assign(field, std::find(field, field + kVersionFieldSize, '\0'));
    at += kVersionFieldSize;
    std::copy_n(at, r.signature.size(), r.signature.begin());
    return r;
}

// `requirement` is kept by reference and must outlive the check; its `crypto` must be set. An
// archive too small for record and trailer gives a negative `recordAt_`, which Take ignores and
// Verdict refuses.
SignatureCheck::SignatureCheck(const SignatureRequirement& requirement, int64_t archiveSize)
    : requirement_(requirement),
      recordAt_(archiveSize - 32 - kSignatureRecordSize),
      hash_(requirement.crypto->NewSha256()) {}

void SignatureCheck::Take(const unsigned char* bytes, int64_t at, int64_t n) {
    if (recordAt_ < 0)
        return;
    // Only bytes before the record are hashed here. For an archive of 1000 bytes the record starts
    // at 840: a piece at 800 with 100 bytes gives 40 to the hash and 60 to `record_`, and the next
    // piece fills the other 68.
    const int64_t message = std::clamp<int64_t>(recordAt_ - at, 0, n);
    hash_->Update(bytes, static_cast<size_t>(message));
    // The record may straddle two pieces.
    for (int64_t pos = std::max(at, recordAt_);
         pos < std::min(at + n, recordAt_ + kSignatureRecordSize); ++pos) {
        record_[static_cast<size_t>(pos - recordAt_)] = bytes[pos - at];
    }
}

// Call it once, after the last Take: it adds the signed head to the running hash and then finishes
// it.
SignatureVerdict SignatureCheck::Verdict() {
    if (recordAt_ < 0)
        return SignatureVerdict::NotVerified;
    const std::optional<SignatureRecord> record = ParseSignatureRecord(record_.data());
    const SignatureCrypto& crypto = *requirement_.crypto;
    // A key id that cannot be computed matches no record.
    const std::optional<Sha256Digest> keyId = Sha256Of(crypto, requirement_.publicKey);
    if (!record || !keyId || record->keyId != *keyId)
        return SignatureVerdict::NotVerified;
    hash_->Update(record_.data(), kSignedHeadSize);
    const std::optional<Sha256Digest> digest = hash_->Result();
    if (!digest || !crypto.Verify(requirement_.publicKey, *digest, record->signature))
        return SignatureVerdict::NotVerified;
    std::string expected;
    // The version is compared only after the signature holds, so OtherVersion speaks of a
    // genuinely signed archive. Offset 48 skips the mark and the key id; comparing the whole
    // padded field also covers bytes after the first zero.
    if (!SignedHead(record->keyId, requirement_.version, expected) ||
        std::memcmp(expected.data() + 48, record->versionField.data(), kVersionFieldSize) != 0) {
        return SignatureVerdict::OtherVersion;
    }
    return SignatureVerdict::Verified;
}

std::optional<SignatureRecord> ReadSignatureRecord(SysFile& archive) {
    const int64_t at = archive.Size() - kTrailerSize - kSignatureRecordSize;
    unsigned char record[kSignatureRecordSize];
    // DeclaresIntegrity leaves the read position anywhere, so the seek has to come after it.
    if (at < 0 || DeclaresIntegrity(archive) != Declaration::Declared || !archive.Seek(at) ||
        !ReadFully(archive, record, kSignatureRecordSize)) {
        return std::nullopt;
    }
    return ParseSignatureRecord(record);
}

std::string Hex(const unsigned char* bytes, size_t size) {
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += "0123456789abcdef"[bytes[i] >> 4];
        hex += "0123456789abcdef"[bytes[i] & 15];
    }
    return hex;
}

}  // namespace archive
