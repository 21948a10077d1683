// The signature check with the system's CNG: against a signature the openssl command line made,
// and through dtool.exe apply on real files. Keys come from make-signing-keys at test time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ArchiveBuilder.h"
#include "ArchiveSignature.h"
#include "CngCrypto.h"
#include "SignatureDer.h"
#include "WineFiles.h"

#include <windows.h>

#include "Handles.h"

namespace {

// The Unix folder of the keys, as Wine's drive Z: shows it.
std::string KeyFile(const std::string& name) {
    const char* dir = std::getenv("QU_SIGNING_KEYS");
    std::string path = std::string("Z:") + (dir ? dir : "/missing") + "/" + name;
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
}

std::string PublicDer(const std::string& name) {
    return archive::PublicKeyFromPem(ReadFileBytes(KeyFile(name + ".pub"))).value_or("");
}

// Signs with CNG from the SEC1 form of the vendor's key: d at 7, the point's X and Y at 57.
archive::RawSignature CngSign(const archive::Sha256Digest& digest) {
    const std::string sec1 = ReadFileBytes(KeyFile("vendor.sec1"));
    EXPECT_EQ(sec1.size(), 121u);
    std::string blob(sizeof(BCRYPT_ECCKEY_BLOB), '\0');
    const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof header);
    blob += sec1.substr(57, 64) + sec1.substr(7, 32);
    BCRYPT_ALG_HANDLE a = nullptr;
    EXPECT_EQ(0, ::BCryptOpenAlgorithmProvider(&a, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0));
    const CngAlgorithm alg(a);
    BCRYPT_KEY_HANDLE k = nullptr;
    EXPECT_EQ(0,
              ::BCryptImportKeyPair(alg.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, &k,
                                    reinterpret_cast<PUCHAR>(blob.data()), ULONG(blob.size()), 0));
    const CngKey key(k);
    archive::Sha256Digest hash = digest;
    archive::RawSignature raw{};
    ULONG n = 0;
    EXPECT_EQ(0, ::BCryptSignHash(key.get(), nullptr, hash.data(), 32, raw.data(), 64, &n, 0));
    return raw;
}

TEST(CngSignatureTest, VerifiesWhatOpensslSignedAndNothingElse) {
    const CngCrypto crypto;
    const std::string message = ReadFileBytes(KeyFile("message"));
    const archive::Sha256Digest digest = archive::Sha256Of(crypto, message);
    EXPECT_EQ(std::string(digest.begin(), digest.end()), ReadFileBytes(KeyFile("message.sha256")));
    const archive::RawSignature signature = RawFromDer(ReadFileBytes(KeyFile("message.sig")));
    const std::string vendor = PublicDer("vendor");
    ASSERT_EQ(vendor.size(), 91u);
    EXPECT_TRUE(crypto.Verify(vendor, digest, signature));

    archive::Sha256Digest otherDigest = digest;
    otherDigest[31] ^= 1;
    archive::RawSignature otherSignature = signature;
    otherSignature[0] ^= 0x80;
    EXPECT_FALSE(crypto.Verify(vendor, otherDigest, signature));
    EXPECT_FALSE(crypto.Verify(vendor, digest, otherSignature));
    EXPECT_FALSE(crypto.Verify(PublicDer("other"), digest, signature));
    EXPECT_FALSE(crypto.Verify("", digest, signature));
}

// A system without CNG (bcrypt.dll gone, or no such algorithm) can confirm no signature: the
// archive is refused as not signed, not as a lack of memory, and nothing throws.
TEST(CngSignatureTest, WithoutCngNoSignatureIsConfirmed) {
    const BcryptDll missing{};
    const CngCrypto crypto(missing);
    const std::string message = ReadFileBytes(KeyFile("message"));
    const archive::Sha256Digest digest = archive::Sha256Of(crypto, message);
    EXPECT_EQ(digest, archive::Sha256Digest{});
    const archive::RawSignature signature = RawFromDer(ReadFileBytes(KeyFile("message.sig")));
    EXPECT_FALSE(crypto.Verify(PublicDer("vendor"), archive::Sha256Of(CngCrypto(), message),
                               signature));
}

// What the packer writes: the sealed body without its trailer, the record, then the trailer.
std::string Signed(const std::string& body, const std::string& keyName,
                   const std::string& version) {
    const CngCrypto crypto;
    std::string head;
    EXPECT_TRUE(archive::SignedHead(archive::Sha256Of(crypto, PublicDer(keyName)), version, head));
    const archive::RawSignature raw = CngSign(archive::Sha256Of(crypto, body + head));
    return body + head + std::string(raw.begin(), raw.end());
}

std::string Changed(std::string bytes, size_t at) {
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x40);
    return bytes;
}

TEST(SignedApplyTest, DtoolApplyWithAKeyRefusesWhatTheKeyDidNotSignAndWritesNothing) {
    ScratchFolder scratch;
    const std::string source = scratch / "source";
    const std::string install = scratch / "Квенлар";
    MakeFolders(source);
    MakeFolders(install);
    const std::string archive = source + "\\ProgramFiles.dt";
    const std::string target = install + "\\quenlar.exe";
    const std::string sealed = SealArchive(BuildArchive({{"%InstallDir%\\quenlar.exe", "new"}}));
    const std::string body = sealed.substr(0, sealed.size() - 32);
    const std::string good = Signed(body, "vendor", "1.4.210500");
    const size_t record = body.size();
    const std::string notSigned = "Подпись архива не подтверждена: \"" + archive + "\".";
    const std::string otherVersion =
        "Архив подписан для другой версии программы: \"" + archive + "\".";
    struct Case {
        const char* what;
        std::string bytes;
        const std::string& error;
    };
    const Case cases[] = {
        {"unsigned", sealed, notSigned},
        {"other version", SealArchive(Signed(body, "vendor", "1.4.210501")), otherVersion},
        {"changed byte, record made anew", SealArchive(Changed(good, 20)), notSigned},
        {"record cut short", SealArchive(good.substr(0, good.size() - 1)), notSigned},
        {"signature changed", SealArchive(Changed(good, record + 100)), notSigned},
        {"key id changed", SealArchive(Changed(good, record + 16)), notSigned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(target, "old");
        WriteFileBytes(archive, c.bytes);
        const ProcessResult r = RunProgram(OwnFolder() + "\\dtool.exe",
                                           {"apply", "--source", source, "--install-dir", install,
                                            "--trace", "--key", KeyFile("vendor.pub")});
        EXPECT_EQ(1, r.exitCode) << r.out << r.err;
        EXPECT_NE(r.out.find("ShowError\tОшибка\t" + c.error), std::string::npos) << r.out;
        EXPECT_EQ("old", ReadFileBytes(target));
        EXPECT_EQ(std::vector<std::string>{"quenlar.exe"}, ListFolder(install));
    }
    WriteFileBytes(archive, SealArchive(good));
    const ProcessResult accepted = RunProgram(
        OwnFolder() + "\\dtool.exe",
        {"apply", "--source", source, "--install-dir", install, "--key", KeyFile("vendor.pub")});
    EXPECT_EQ(0, accepted.exitCode) << accepted.out << accepted.err;
    EXPECT_EQ("new", ReadFileBytes(target));

    // Without a key the same signed archive applies as a sealed one; a bad --key is a usage
    // error before anything is done.
    WriteFileBytes(target, "old");
    EXPECT_EQ(0, RunProgram(OwnFolder() + "\\dtool.exe",
                            {"apply", "--source", source, "--install-dir", install})
                     .exitCode);
    EXPECT_EQ("new", ReadFileBytes(target));
    EXPECT_EQ(2,
              RunProgram(OwnFolder() + "\\dtool.exe", {"apply", "--source", source, "--install-dir",
                                                       install, "--key", KeyFile("vendor.key")})
                  .exitCode);
}

}  // namespace
