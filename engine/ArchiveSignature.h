#pragma once
// The signature record of a sealed update archive: 128 bytes that no index record points at,
// lying just before the integrity trailer (whose hash covers them).
//
//   0    16  "QNLR-SIG-P256-v1"
//   16   32  key id: SHA-256 of the public key's DER SubjectPublicKeyInfo
//   48   16  product version the archive is made for, ASCII, zero padded
//   64   64  ECDSA P-256 / SHA-256 signature, r then s, 32 bytes each, big-endian
//
// The signed message is every archive byte before the record followed by the record's first
// 64 bytes. The crypto itself comes from the platform through SignatureCrypto.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "SystemServices.h"

namespace archive {

inline constexpr int64_t kSignatureRecordSize = 128;
inline constexpr int64_t kSignedHeadSize = 64;  // the record's part inside the message
inline constexpr std::string_view kSignatureMark = "QNLR-SIG-P256-v1";
inline constexpr size_t kVersionFieldSize = 16;

using Sha256Digest = std::array<unsigned char, 32>;
using RawSignature = std::array<unsigned char, 64>;  // r || s

class Sha256 {
  public:
    virtual ~Sha256() = default;
    virtual void Update(const void* data, size_t size) = 0;
    // Nothing when any step of the hash failed: a digest that was not computed must never
    // reach a signature check.
    virtual std::optional<Sha256Digest> Result() = 0;
};

// SHA-256 and ECDSA P-256 verification from the platform's library.
class SignatureCrypto {
  public:
    virtual ~SignatureCrypto() = default;
    virtual std::unique_ptr<Sha256> NewSha256() const = 0;
    // `publicKey` is a DER SubjectPublicKeyInfo that PublicKeyFromPem accepted.
    virtual bool Verify(std::string_view publicKey, const Sha256Digest& digest,
                        const RawSignature& signature) const = 0;
};

// The author's side: a private key that signs digests.
class SignatureSigner {
  public:
    virtual ~SignatureSigner() = default;
    virtual std::unique_ptr<Sha256> NewSha256() const = 0;
    virtual Sha256Digest KeyId() const = 0;
    virtual std::optional<RawSignature> Sign(const Sha256Digest& digest) const = 0;
};

std::optional<Sha256Digest> Sha256Of(const SignatureCrypto& crypto, std::string_view bytes);

// The DER SubjectPublicKeyInfo of a PEM "PUBLIC KEY" (or the DER itself) when it is a P-256
// key in uncompressed form; nothing otherwise.
std::optional<std::string> PublicKeyFromPem(std::string_view text);

struct SignatureRecord {
    Sha256Digest keyId{};
    std::string version;  // the field up to its first zero byte
    std::array<unsigned char, kVersionFieldSize> versionField{};
    RawSignature signature{};
};

// The record's first 64 bytes; false when `version` does not fit the field.
bool SignedHead(const Sha256Digest& keyId, std::string_view version, std::string& head);

// The 128 bytes at `record`, when they carry the mark.
std::optional<SignatureRecord> ParseSignatureRecord(const unsigned char* record);

// What a program that carries a key asks of every archive.
struct SignatureRequirement {
    std::string publicKey;  // DER SubjectPublicKeyInfo
    std::string version;    // the program's own version text
    const SignatureCrypto* crypto = nullptr;
};

enum class SignatureVerdict { Verified, NotVerified, OtherVersion };

// Fed with the archive's bytes in order, piece by piece, while the integrity record is
// checked, so that the archive is read once.
class SignatureCheck {
  public:
    SignatureCheck(const SignatureRequirement& requirement, int64_t archiveSize);
    void Take(const unsigned char* bytes, int64_t at, int64_t n);
    SignatureVerdict Verdict();

  private:
    const SignatureRequirement& requirement_;
    int64_t recordAt_;
    std::unique_ptr<Sha256> hash_;
    std::array<unsigned char, kSignatureRecordSize> record_{};
};

// The record of a sealed archive, read from where it lies; nothing when there is none.
std::optional<SignatureRecord> ReadSignatureRecord(SysFile& archive);

std::string Hex(const unsigned char* bytes, size_t size);

}  // namespace archive
