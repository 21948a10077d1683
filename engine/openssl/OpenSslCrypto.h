#pragma once
// SHA-256 and ECDSA P-256 from OpenSSL's libcrypto, for the Linux dtool and the native tests.

#include <memory>
#include <string>
#include <string_view>

#include "ArchiveSignature.h"

namespace archive {

class OpenSslCrypto final : public SignatureCrypto {
  public:
    std::unique_ptr<Sha256> NewSha256() const override;
    bool Verify(std::string_view publicKey, const Sha256Digest& digest,
                const RawSignature& signature) const override;
};

// A signer from an unencrypted PEM private key (PKCS#8 or SEC1); nullptr with `error` set
// when the text holds no such key or the key is not on P-256.
std::unique_ptr<SignatureSigner> OpenSslSigner(std::string_view pem, std::string& error);

}  // namespace archive
