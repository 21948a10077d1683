#pragma once
// SHA-256 and ECDSA P-256 verification from the system's CNG (bcrypt.dll): nothing to ship.

#include "ArchiveSignature.h"

class CngCrypto final : public archive::SignatureCrypto {
  public:
    std::unique_ptr<archive::Sha256> NewSha256() const override;
    bool Verify(std::string_view publicKey, const archive::Sha256Digest& digest,
                const archive::RawSignature& signature) const override;
};
