#include "CngCrypto.h"

#include <cstring>
#include <vector>

#include "Handles.h"

namespace {

CngAlgorithm OpenAlgorithm(const BcryptDll& cng, const wchar_t* name) {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!cng.OpenAlgorithmProvider ||
        !BCRYPT_SUCCESS(cng.OpenAlgorithmProvider(&h, name, nullptr, 0)))
        return CngAlgorithm();
    return CngAlgorithm(h);
}

// Any step that fails leaves no digest: zeros, or a digest of part of the bytes, would meet a
// signature made over them without the private key.
class CngSha256 final : public archive::Sha256 {
  public:
    explicit CngSha256(const BcryptDll& cng)
        : cng_(cng), alg_(OpenAlgorithm(cng, BCRYPT_SHA256_ALGORITHM)) {
        // Vista and Server 2008 allocate no hash object themselves: it is ours, of the size
        // the provider asks for.
        DWORD size = 0;
        ULONG got = 0;
        if (!alg_ ||
            !BCRYPT_SUCCESS(cng_.GetProperty(alg_.get(), BCRYPT_OBJECT_LENGTH,
                                             reinterpret_cast<PUCHAR>(&size), sizeof size, &got,
                                             0)) ||
            got != sizeof size || size == 0) {
            return;
        }
        object_.resize(size);
        BCRYPT_HASH_HANDLE h = nullptr;
        if (BCRYPT_SUCCESS(cng_.CreateHash(alg_.get(), &h, object_.data(), size, nullptr, 0, 0)) &&
            h) {
            hash_.reset(h);
        }
    }
    void Update(const void* data, size_t size) override {
        auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
        // ULONG counts: a piece at a time.
        while (hash_ && size > 0) {
            const ULONG n = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
            if (!BCRYPT_SUCCESS(cng_.HashData(hash_.get(), bytes, n, 0)))
                hash_.reset();
            bytes += n;
            size -= n;
        }
    }
    std::optional<archive::Sha256Digest> Result() override {
        archive::Sha256Digest digest{};
        if (!hash_ || !BCRYPT_SUCCESS(cng_.FinishHash(hash_.get(), digest.data(),
                                                      static_cast<ULONG>(digest.size()), 0))) {
            return std::nullopt;
        }
        return digest;
    }

  private:
    const BcryptDll& cng_;
    CngAlgorithm alg_;
    // Declared before the handle, which uses it until it is destroyed.
    std::vector<UCHAR> object_;
    CngHash hash_;
};

}  // namespace

std::unique_ptr<archive::Sha256> CngCrypto::NewSha256() const {
    return std::make_unique<CngSha256>(cng_);
}

bool CngCrypto::Verify(std::string_view publicKey, const archive::Sha256Digest& digest,
                       const archive::RawSignature& signature) const {
    // PublicKeyFromPem accepted it: the point's X and Y are its last 64 bytes.
    if (publicKey.size() < 64)
        return false;
    std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, publicKey.data() + publicKey.size() - 64, 64);
    const CngAlgorithm alg = OpenAlgorithm(cng_, BCRYPT_ECDSA_P256_ALGORITHM);
    BCRYPT_KEY_HANDLE h = nullptr;
    if (!alg ||
        !BCRYPT_SUCCESS(cng_.ImportKeyPair(alg.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &h,
                                           blob.data(), static_cast<ULONG>(blob.size()), 0))) {
        return false;
    }
    const CngKey key(h);
    archive::Sha256Digest hash = digest;
    archive::RawSignature sig = signature;
    return BCRYPT_SUCCESS(cng_.VerifySignature(key.get(), nullptr, hash.data(),
                                               static_cast<ULONG>(hash.size()), sig.data(),
                                               static_cast<ULONG>(sig.size()), 0));
}
