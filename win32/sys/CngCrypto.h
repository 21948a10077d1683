#pragma once
// SHA-256 and ECDSA P-256 verification from the system's CNG (bcrypt.dll): nothing to ship.

#include "ArchiveSignature.h"
#include "SystemDlls.h"

// Without CNG (bcrypt.dll missing, or without the algorithms) nothing verifies: every
// archive's signature is then "not confirmed", never taken as good.
class CngCrypto final : public archive::SignatureCrypto {
  public:
    CngCrypto() : CngCrypto(Bcrypt()) {}
    explicit CngCrypto(const BcryptDll& cng) : cng_(cng) {}
    std::unique_ptr<archive::Sha256> NewSha256() const override;
    bool Verify(std::string_view publicKey, const archive::Sha256Digest& digest,
                const archive::RawSignature& signature) const override;

  private:
    const BcryptDll& cng_;
};
