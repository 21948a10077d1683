/*
 * Reads the key resource from the running program and packs the key with QU_VERSION and the CNG
 * checker into a requirement. A missing resource stays nullopt all the way up, while an unusable
 * one becomes an empty key.
 */
#include "UpdateKey.h"

#include <windows.h>

#include "CngCrypto.h"

namespace {

// Matches the resource name that cmake/UpdateKey.cmake writes.
constexpr const wchar_t* kKeyResource = L"UPDATE_KEY";

}  // namespace

std::optional<std::string> BuiltInKeyText() {
    const HMODULE self = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceW(self, kKeyResource, MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (!found)
        return std::nullopt;
    const HGLOBAL loaded = ::LoadResource(self, found);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    // Found but unreadable is not nullopt, which would pass for a build without a key.
    if (!bytes)
        return std::string();
    return std::string(static_cast<const char*>(bytes), ::SizeofResource(self, found));
}

const archive::SignatureCrypto& PlatformCrypto() {
    // Static because requirements keep a pointer to it.
    static const CngCrypto crypto;
    return crypto;
}

archive::SignatureRequirement RequirementFor(std::string publicKey) {
    return {std::move(publicKey), QU_VERSION, &PlatformCrypto()};
}

std::optional<archive::SignatureRequirement> BuiltInRequirement() {
    const std::optional<std::string> text = BuiltInKeyText();
    if (!text)
        return std::nullopt;
    return RequirementFor(archive::PublicKeyFromPem(*text).value_or(std::string()));
}
