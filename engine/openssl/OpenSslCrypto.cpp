/*
 * Hashes with SHA-256 and makes and checks ECDSA P-256 signatures through libcrypto. Callers see a
 * signature as raw bytes, r and then s, each 32 bytes big-endian, while the EVP calls work with
 * DER, so Sign and Verify each convert in their own direction. OpenSslSigner parses the key,
 * checks its curve and computes its id once, and the signer keeps both. Verify parses the public
 * key anew on each call.
 */
#include "OpenSslCrypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <new>

namespace archive {

namespace {

// The free function is a template argument, so the deleter holds no state and cannot be paired
// with the wrong type.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG, ECDSA_SIG_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

class OpenSslSha256 final : public Sha256 {
  public:
    OpenSslSha256() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    // A failure is remembered, since this method returns nothing; Result then reports it instead
    // of a digest with data left out.
    void Update(const void* data, size_t size) override {
        failed_ = failed_ || EVP_DigestUpdate(ctx_.get(), data, size) != 1;
    }
    // Finalising closes the context, so no Update may follow this call.
    std::optional<Sha256Digest> Result() override {
        Sha256Digest digest{};
        if (failed_ || EVP_DigestFinal_ex(ctx_.get(), digest.data(), nullptr) != 1)
            return std::nullopt;
        return digest;
    }

  private:
    MdCtxPtr ctx_;
    bool failed_ = false;
};

// The key type is tested first, so an RSA key stops there. OpenSSL names P-256 "prime256v1"; a
// P-384 key gives "secp384r1" and is refused.
bool IsP256(EVP_PKEY* key) {
    char group[32] = {};
    return EVP_PKEY_is_a(key, "EC") &&
           EVP_PKEY_get_group_name(key, group, sizeof group, nullptr) == 1 &&
           std::strcmp(group, "prime256v1") == 0;
}

class OpenSslSignerImpl final : public SignatureSigner {
  public:
    OpenSslSignerImpl(PkeyPtr key, const Sha256Digest& keyId)
        : key_(std::move(key)), keyId_(keyId) {}
    std::unique_ptr<Sha256> NewSha256() const override { return std::make_unique<OpenSslSha256>(); }
    Sha256Digest KeyId() const override { return keyId_; }
    std::optional<RawSignature> Sign(const Sha256Digest& digest) const override {
        const PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
        // The longest DER signature for P-256 takes 72 bytes: two integers of 2 + 33 bytes and a
        // 2-byte sequence header. derSize goes in as the capacity and comes back as the length
        // written.
        unsigned char der[80];
        size_t derSize = sizeof der;
        // The input is already a digest and is not hashed again; naming SHA-256 tells libcrypto
        // which digest it is.
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
            EVP_PKEY_sign(ctx.get(), der, &derSize, digest.data(), digest.size()) != 1) {
            return std::nullopt;
        }
        const unsigned char* in = der;
        const SigPtr sig(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(derSize)));
        RawSignature raw{};
        // The padding keeps r and s at fixed places: an r that fits in 31 bytes gets a leading
        // zero. Both numbers still belong to sig.
        if (!sig || BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), 32) != 32 ||
            BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + 32, 32) != 32) {
            return std::nullopt;
        }
        return raw;
    }

  private:
    PkeyPtr key_;
    Sha256Digest keyId_;
};

}  // namespace

std::unique_ptr<Sha256> OpenSslCrypto::NewSha256() const {
    return std::make_unique<OpenSslSha256>();
}

bool OpenSslCrypto::Verify(std::string_view publicKey, const Sha256Digest& digest,
                           const RawSignature& signature) const {
    const auto* in = reinterpret_cast<const unsigned char*>(publicKey.data());
    const PkeyPtr key(d2i_PUBKEY(nullptr, &in, static_cast<long>(publicKey.size())));
    if (!key || !IsP256(key.get()))
        return false;
    SigPtr sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes over r and s only when it succeeds. On every path into this branch they
    // are still owned here, and BN_free accepts null.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which is released below once the
    // result is known.
    unsigned char* der = nullptr;
    const int derSize = i2d_ECDSA_SIG(sig.get(), &der);
    if (derSize <= 0)
        return false;
    const PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // Only 1 means a match; 0 for a wrong signature and negative values for errors both give
    // false.
    const bool verified = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
                          EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
                          EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derSize),
                                          digest.data(), digest.size()) == 1;
    OPENSSL_free(der);
    return verified;
}

std::unique_ptr<SignatureSigner> OpenSslSigner(std::string_view pem, std::string& error) {
    const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) {
        error = "no unencrypted PEM private key";
        return nullptr;
    }
    if (!IsP256(key.get())) {
        error = "the key is not an ECDSA key on curve P-256";
        return nullptr;
    }
    unsigned char* der = nullptr;
    const int derSize = i2d_PUBKEY(key.get(), &der);
    if (derSize <= 0) {
        error = "the key's public half cannot be written";
        return nullptr;
    }
    // The copy lets the libcrypto buffer be freed before the steps that can fail.
    const std::string publicKey(reinterpret_cast<const char*>(der), static_cast<size_t>(derSize));
    OPENSSL_free(der);
    // The id is the SHA-256 of the public key in DER, the same encoding that Verify parses.
    const std::optional<Sha256Digest> keyId = Sha256Of(OpenSslCrypto(), publicKey);
    if (!keyId) {
        error = "the key's id cannot be computed";
        return nullptr;
    }
    return std::make_unique<OpenSslSignerImpl>(std::move(key), *keyId);
}

}  // namespace archive
