// The signature check with the system's CNG: against a signature the openssl command line made,
// and through dtool.exe apply on real files. Keys come from make-signing-keys at test time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>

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
    const archive::Sha256Digest digest = archive::Sha256Of(crypto, message).value();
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
    EXPECT_FALSE(archive::Sha256Of(crypto, message));
    const archive::RawSignature signature = RawFromDer(ReadFileBytes(KeyFile("message.sig")));
    EXPECT_FALSE(crypto.Verify(PublicDer("vendor"), archive::Sha256Of(CngCrypto(), message).value(),
                               signature));
}

// What the packer writes: the sealed body without its trailer, the record, then the trailer.
std::string Signed(const std::string& body, const std::string& keyName,
                   const std::string& version) {
    const CngCrypto crypto;
    std::string head;
    EXPECT_TRUE(
        archive::SignedHead(archive::Sha256Of(crypto, PublicDer(keyName)).value(), version, head));
    const archive::RawSignature raw = CngSign(archive::Sha256Of(crypto, body + head).value());
    return body + head + std::string(raw.begin(), raw.end());
}

// CNG as Vista and Server 2008 have it, where the caller must give the hash object, with one
// kind of call made to fail as it may when resources run low. Every call is counted.
struct CngFault {
    const char* call;
    int nth;  // 0: every such call
};
CngFault g_fault{"", 0};
std::map<std::string, int> g_calls;
constexpr NTSTATUS kNoMemory = static_cast<NTSTATUS>(0xC0000017);

bool Fails(const char* call) {
    const int n = ++g_calls[call];
    return std::strcmp(g_fault.call, call) == 0 && (g_fault.nth == 0 || g_fault.nth == n);
}

NTSTATUS WINAPI OpenAlgorithmProvider(BCRYPT_ALG_HANDLE* alg, LPCWSTR id, LPCWSTR impl,
                                      ULONG flags) {
    if (std::wcscmp(id, BCRYPT_SHA256_ALGORITHM) == 0 && Fails("OpenAlgorithmProvider"))
        return kNoMemory;
    return Bcrypt().OpenAlgorithmProvider(alg, id, impl, flags);
}
NTSTATUS WINAPI GetProperty(BCRYPT_HANDLE h, LPCWSTR name, PUCHAR out, ULONG size, ULONG* got,
                            ULONG flags) {
    return Fails("GetProperty") ? kNoMemory : Bcrypt().GetProperty(h, name, out, size, got, flags);
}
NTSTATUS WINAPI CreateHash(BCRYPT_ALG_HANDLE alg, BCRYPT_HASH_HANDLE* hash, PUCHAR object,
                           ULONG objectSize, PUCHAR secret, ULONG secretSize, ULONG flags) {
    if (Fails("CreateHash") || !object)
        return kNoMemory;
    return Bcrypt().CreateHash(alg, hash, object, objectSize, secret, secretSize, flags);
}
NTSTATUS WINAPI HashData(BCRYPT_HASH_HANDLE hash, PUCHAR in, ULONG size, ULONG flags) {
    return Fails("HashData") ? kNoMemory : Bcrypt().HashData(hash, in, size, flags);
}
NTSTATUS WINAPI FinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR out, ULONG size, ULONG flags) {
    return Fails("FinishHash") ? kNoMemory : Bcrypt().FinishHash(hash, out, size, flags);
}
NTSTATUS WINAPI VerifySignature(BCRYPT_KEY_HANDLE key, VOID* padding, PUCHAR hash, ULONG hashSize,
                                PUCHAR sig, ULONG sigSize, ULONG flags) {
    ++g_calls["VerifySignature"];
    return Bcrypt().VerifySignature(key, padding, hash, hashSize, sig, sigSize, flags);
}

BcryptDll FaultyCng() {
    BcryptDll cng = Bcrypt();
    cng.OpenAlgorithmProvider = OpenAlgorithmProvider;
    cng.GetProperty = GetProperty;
    cng.CreateHash = CreateHash;
    cng.HashData = HashData;
    cng.FinishHash = FinishHash;
    cng.VerifySignature = VerifySignature;
    return cng;
}

// The check the run makes, over the archive in two pieces as a read may give it.
archive::SignatureVerdict Check(const BcryptDll& cng, const std::string& bytes,
                                const std::string& version) {
    const CngCrypto crypto(cng);
    const archive::SignatureRequirement requirement{PublicDer("vendor"), version, &crypto};
    archive::SignatureCheck check(requirement, static_cast<int64_t>(bytes.size()));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    check.Take(data, 0, 10);
    check.Take(data + 10, 10, static_cast<int64_t>(bytes.size()) - 10);
    return check.Verdict();
}

// A hash that fails gives no digest: with zeros in its place, a signature over zeros, which
// the public key alone lets anyone make, would pass for the vendor's on every archive.
TEST(CngSignatureTest, AHashThatFailsConfirmsNothingAndOnVistaHashesWork) {
    const std::string version = "1.4.210500";
    const std::string sealed = SealArchive(BuildArchive({{"%InstallDir%\\quenlar.exe", "new"}}));
    const std::string body = sealed.substr(0, sealed.size() - 32);
    const std::string good = SealArchive(Signed(body, "vendor", version));
    // Made here with the private key; a forger makes one the check cannot tell from it.
    std::string head;
    ASSERT_TRUE(archive::SignedHead(archive::Sha256Digest{}, version, head));
    const archive::RawSignature overZeros = CngSign(archive::Sha256Digest{});
    const std::string forged =
        SealArchive(body + head + std::string(overZeros.begin(), overZeros.end()));
    const BcryptDll cng = FaultyCng();

    g_fault = {"", 0};
    g_calls.clear();
    EXPECT_EQ(archive::SignatureVerdict::Verified, Check(cng, good, version));
    EXPECT_EQ(archive::SignatureVerdict::NotVerified, Check(cng, forged, version));

    // Calls in their order: the archive's hash is made first and fed in pieces (HashData 1 and
    // 2); the key id's hash is made and finished next (HashData 3, FinishHash 1); then the
    // record's head (HashData 4) and the archive's digest (FinishHash 2).
    const CngFault faults[] = {{"OpenAlgorithmProvider", 1},
                               {"OpenAlgorithmProvider", 2},
                               {"GetProperty", 1},
                               {"GetProperty", 2},
                               {"CreateHash", 1},
                               {"CreateHash", 2},
                               {"CreateHash", 0},
                               {"HashData", 1},
                               {"HashData", 2},
                               {"HashData", 3},
                               {"HashData", 4},
                               {"FinishHash", 1},
                               {"FinishHash", 2},
                               {"FinishHash", 0}};
    for (const CngFault& fault : faults) {
        SCOPED_TRACE(std::string(fault.call) + " " + std::to_string(fault.nth));
        for (const std::string* bytes : {&forged, &good}) {
            g_fault = fault;
            g_calls.clear();
            EXPECT_EQ(archive::SignatureVerdict::NotVerified, Check(cng, *bytes, version));
            EXPECT_EQ(0, g_calls["VerifySignature"]);
        }
        // The good archive, checked last, reaches every call: the fault did happen.
        EXPECT_GE(g_calls[fault.call], std::max(fault.nth, 1));
    }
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
