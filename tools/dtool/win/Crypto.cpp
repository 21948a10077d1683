/*
 * Supplies one shared CNG verifier, built on first use; asking for a signer here fails with a
 * reason in error.
 */
#include "Crypto.h"

#include "CngCrypto.h"

std::unique_ptr<archive::SignatureSigner> LoadSigner(std::string_view, std::string& error) {
    error = "signing is done with the Linux dtool (dist/dtool); this one checks signatures only";
    return nullptr;
}

const archive::SignatureCrypto& VerifyingCrypto() {
    static const CngCrypto crypto;
    return crypto;
}
