/*
 * Signs and verifies through OpenSSL, with one verifying object shared by all callers.
 */
#include "Crypto.h"

#include "OpenSslCrypto.h"

std::unique_ptr<archive::SignatureSigner> LoadSigner(std::string_view pem, std::string& error) {
    return archive::OpenSslSigner(pem, error);
}

const archive::SignatureCrypto& VerifyingCrypto() {
    static const archive::OpenSslCrypto crypto;
    return crypto;
}
