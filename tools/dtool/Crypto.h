#pragma once
// dtool's crypto: libcrypto on Linux, CNG on Windows. Signing runs on the author's Linux build
// server only.

#include <memory>
#include <string>
#include <string_view>

#include "ArchiveSignature.h"

// nullptr with `error` set when the PEM text holds no usable P-256 private key, or when this
// build of dtool does not sign.
std::unique_ptr<archive::SignatureSigner> LoadSigner(std::string_view pem, std::string& error);

const archive::SignatureCrypto& VerifyingCrypto();
