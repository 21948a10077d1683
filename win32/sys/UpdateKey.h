#pragma once
// The vendor's public key that a build made with UPDATE_KEY carries as a resource, and the
// signature that such a program asks of every archive.

#include <optional>
#include <string>

#include "ArchiveSignature.h"

// The resource's PEM text; nothing in a build without a key.
std::optional<std::string> BuiltInKeyText();

// CNG's SHA-256, which also checks the files of archives hashed with it when no key is built in.
const archive::SignatureCrypto& PlatformCrypto();

// What the program asks of an archive signed with `publicKey` (DER), checked with CNG.
archive::SignatureRequirement RequirementFor(std::string publicKey);

// The requirement of the built-in key, if there is one. A resource that holds no P-256 key
// makes a requirement no archive meets: a program built with a key never applies unsigned.
std::optional<archive::SignatureRequirement> BuiltInRequirement();
