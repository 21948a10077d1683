// Signed archives: keys and signatures come from the openssl command line at test time, so
// the engine is checked against a signer it shares no code with, and the packer's signatures
// are checked by openssl.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "ArchiveBuilder.h"
#include "Invoke.h"
#include "ArchiveSignature.h"
#include "ArchiveWriter.h"
#include "MemorySystem.h"
#include "OpenSslCrypto.h"
#include "RecordingHost.h"
#include "SignatureDer.h"
#include "TempTree.h"
#include "UpdateRun.h"

namespace {

const std::string kVersion = "1.4.210500";
const std::string kArchive = "D:\\upd\\ProgramFiles.dt";
const std::string kInstall = "C:\\Program Files\\Polvane\\Quenlar";
// Built from kInstall, which must be defined above it: globals of one source file are initialized
// in the order they are written.
const std::string kProgram = kInstall + "\\quenlar.exe";
const std::vector<ArchiveEntry> kEntries = {{"%InstallDir%\\quenlar.exe", "MZ new program"},
                                            {"%InstallDir%\\Данные\\база.dat", "0123456789"}};

// Binary mode keeps key, signature and archive bytes as they are. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A failed ASSERT here leaves this helper and not its caller, so the test runs on with the failure
// recorded. The tool's output is thrown away, and the message shows the arguments instead.
void Openssl(const std::string& arguments) {
    ASSERT_EQ(std::system(("openssl " + arguments + " >/dev/null 2>&1").c_str()), 0) << arguments;
}

// Two vendors' keys, made the two ways the README names.
class Keys {
  public:
    // Both commands give a key on the same curve, as prime256v1 is another name for P-256. The two
    // keys thus differ in value but not in kind, which is what the wrong-key cases need.
    Keys() {
        Openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Key("vendor"));
        Openssl("ecparam -name prime256v1 -genkey -noout -out " + Key("other"));
        for (const char* name : {"vendor", "other"}) {
            Openssl("pkey -in " + Key(name) + " -pubout -out " + Pub(name));
        }
    }
    std::string Key(const std::string& name) const { return dir_.Path(name + ".key"); }
    std::string Pub(const std::string& name) const { return dir_.Path(name + ".pub"); }
    // A PEM that cannot be parsed becomes an empty string, so callers that depend on the key
    // should check its length.
    std::string PublicDer(const std::string& name) const {
        return archive::PublicKeyFromPem(ReadAll(Pub(name))).value_or("");
    }

    // The body (declared, not yet sealed) followed by a record signed by openssl dgst.
    std::string Signed(const std::string& body, const std::string& name,
                       const std::string& version) const {
        // The head carries the SHA-256 of the public key and the version. SignedHead can refuse,
        // so its result is checked.
        std::string head;
        EXPECT_TRUE(archive::SignedHead(archive::Sha256Of(crypto_, PublicDer(name)).value(),
                                        version, head));
        // The signed message is the body followed by the head, so the signature covers the key id
        // and the version as well as the entries.
        dir_.Write("message", body + head);
        Openssl("dgst -sha256 -sign " + Key(name) + " -out " + dir_.Path("sig") + " " +
                dir_.Path("message"));
        // The openssl tool writes the signature as DER, whose length varies, while the record
        // holds r and s as 64 raw bytes.
        const archive::RawSignature raw = RawFromDer(ReadAll(dir_.Path("sig")));
        return body + head + std::string(raw.begin(), raw.end());
    }

  private:
    TempTree dir_;
    archive::OpenSslCrypto crypto_;
};

// The keys are made on first use and then shared by the tests in this program, since each pair
// costs several openssl processes. Their files live in the object's own temporary tree and stay
// until the program ends.
const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

// The sealed archive without its trailer: what a signature record is appended to.
std::string Body() {
    // Sealed first and then cut by the 32-byte trailer, so the bytes that get signed are the very
    // ones that stand before the trailer in the finished archive.
    const std::string sealed = SealArchive(BuildArchive(kEntries));
    return sealed.substr(0, sealed.size() - 32);
}

// Seals `bodyAndRecord` again: the integrity record always matches what the case changed.
std::string Resealed(const std::string& bodyAndRecord) {
    return SealArchive(bodyAndRecord);
}

// Flipping one bit guarantees a byte that differs from the old one, and an offset past the end
// throws instead of changing nothing.
std::string Changed(std::string bytes, size_t at) {
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x40);
    return bytes;
}

// A whole update run done by the constructor; the test then looks at the file system, the host's
// lines and the result. The run takes its folders from the globals SourceDir and InstallDir, so
// they are set anew for each run. The scene is called after both files are in place and before the
// update starts, so it can change how they are served.
struct SignedRun {
    MemorySystem sys;
    RecordingHost host;
    bool result = false;

    SignedRun(const std::string& archive, const archive::SignatureRequirement* requirement,
              const std::function<void(MemorySystem&)>& scene = nullptr) {
        SourceDir = "D:\\upd";
        InstallDir = kInstall;
        sys.AddFile(kProgram, "OLD");
        sys.AddFile(kArchive, archive);
        if (scene)
            scene(sys);
        result = RunUpdate(host, sys, true, requirement);
    }
};

// One archive that must be refused. The text is the start of the message, and the loop adds the
// quoted archive path.
struct Refusal {
    const char* what;
    std::string archive;
    const char* text;
};

TEST(SignedRunTest, EveryArchiveTheKeyDidNotSignForThisVersionIsRefusedBeforeAnyWrite) {
    const Keys& keys = TheKeys();
    const archive::OpenSslCrypto crypto;
    const archive::SignatureRequirement requirement{keys.PublicDer("vendor"), kVersion, &crypto};
    // A P-256 public key in DER is 91 bytes long: 26 of fixed header and 65 for the uncompressed
    // point. The check also catches the empty string that PublicDer gives for an unreadable key.
    ASSERT_EQ(requirement.publicKey.size(), 91u);
    const std::string body = Body();
    const std::string good = keys.Signed(body, "vendor", kVersion);
    // Offsets inside the 128-byte record: the mark takes 0 to 15, the key id 16 to 47, the version
    // 48 to 63, r 64 to 95 and s 96 to 127. The cases below hit each of these fields once, with
    // 127 being the last byte of s.
    const size_t record = body.size();
    const char* notSigned = "Подпись архива не подтверждена: ";
    const char* otherVersion = "Архив подписан для другой версии программы: ";
    // Resealing makes the integrity check pass, so the refusal must come from the signature. The
    // damaged case is sealed first and changed afterwards, which must be reported as damage. A
    // version the vendor did sign gets its own message, but one altered after signing does not.
    // The padded case signs 1.4.210500, a zero byte and an x, which shows that the version field
    // is compared beyond its first zero.
    const std::vector<Refusal> cases = {
        {"plain", BuildArchive(kEntries), notSigned},
        {"sealed, unsigned", SealArchive(BuildArchive(kEntries)), notSigned},
        {"other key", Resealed(keys.Signed(body, "other", kVersion)), notSigned},
        {"other version", Resealed(keys.Signed(body, "vendor", "1.4.210499")), otherVersion},
        {"other version padded differently",
         Resealed(keys.Signed(body, "vendor", kVersion + std::string(1, '\0') + "x")),
         otherVersion},
        {"content byte changed", Resealed(Changed(good, 40)), notSigned},
        {"record cut short", Resealed(good.substr(0, good.size() - 1)), notSigned},
        {"mark changed", Resealed(Changed(good, record + 3)), notSigned},
        {"key id changed", Resealed(Changed(good, record + 20)), notSigned},
        {"version changed after signing", Resealed(Changed(good, record + 50)), notSigned},
        {"r changed", Resealed(Changed(good, record + 64)), notSigned},
        {"s changed", Resealed(Changed(good, record + 127)), notSigned},
        {"damaged", Changed(Resealed(good), 40), "Архив повреждён: "},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        SignedRun run(c.archive, &requirement);
        EXPECT_FALSE(run.result);
        // The error must be the last thing the host was told, so nothing may follow a refusal.
        EXPECT_EQ(run.host.lines.back(),
                  std::string("ShowError\tОшибка\t") + c.text + "\"" + kArchive + "\".");
        EXPECT_EQ(run.sys.Content(kProgram), "OLD");
        // The log's first line is read only when the check fails, so front() is not called on an
        // empty log.
        EXPECT_TRUE(run.sys.log.empty()) << run.sys.log.front();
    }

    // The unaltered archive the changed cases start from is accepted, so their refusals come from
    // the change and not from the setup.
    SignedRun accepted(Resealed(good), &requirement);
    EXPECT_TRUE(accepted.result) << accepted.host.Trace();
    EXPECT_EQ(accepted.sys.Content(kProgram), "MZ new program");
}

// Storage that serves the signed archive to the check and other bytes of the same size
// afterwards (a file server that keeps no lock, or lies): wherever it switches, the run
// writes the vendor's bytes or nothing.
TEST(SignedRunTest, BytesServedAfterTheCheckNeverReachATarget) {
    const Keys& keys = TheKeys();
    const archive::OpenSslCrypto crypto;
    const archive::SignatureRequirement requirement{keys.PublicDer("vendor"), kVersion, &crypto};
    const std::string good = Resealed(keys.Signed(Body(), "vendor", kVersion));
    // The names and contents have the same byte lengths as those in kEntries: evilbin.exe for
    // quenlar.exe, and 14 bytes of program for 14.
    const std::vector<ArchiveEntry> forgedEntries = {
        {"%InstallDir%\\evilbin.exe", "MZ bad program"},
        {"%InstallDir%\\Данные\\злой.dat", "9876543210"}};
    const std::string forgedBody = SealArchive(BuildArchive(forgedEntries));
    // The forged archive is sealed and properly signed, but with the other key, so its form alone
    // does not give it away.
    const std::string forged =
        Resealed(keys.Signed(forgedBody.substr(0, forgedBody.size() - 32), "other", kVersion));
    // With equal sizes a switch cannot be noticed from the length of the file.
    ASSERT_EQ(forged.size(), good.size());
    const std::string data = kInstall + "\\Данные\\база.dat";
    int applied = 0;
    for (int64_t after = 0; after <= 4 * static_cast<int64_t>(good.size()); ++after) {
        SCOPED_TRACE(after);
        SignedRun run(good, &requirement, [&](MemorySystem& sys) {
            sys.ServeOtherBytesAfter(kArchive, forged, after);
        });
        // Old or new content is fine, a mixture is not. The data file did not exist before the
        // run, so for it the old state is no file.
        EXPECT_THAT(run.sys.Content(kProgram), testing::AnyOf("OLD", "MZ new program"));
        EXPECT_THAT(run.sys.Content(data),
                    testing::AnyOf(std::nullopt, std::optional<std::string>("0123456789")));
        // Nor an index read where the check did not read: the forged one names other files.
        for (const std::string& line : run.sys.Listing()) {
            EXPECT_EQ(line.find("evilbin"), std::string::npos) << line;
            EXPECT_EQ(line.find("злой"), std::string::npos) << line;
        }
        if (run.result) {
            ++applied;
            EXPECT_EQ(run.sys.Content(kProgram), "MZ new program");
        }
        // Refused and applied runs alike must have closed their files.
        EXPECT_EQ(run.sys.openFiles, 0);
    }
    // A switch after the check is over no longer matters: the run reads its own copy.
    EXPECT_GT(applied, static_cast<int>(2 * good.size()));
}

TEST(SignedRunTest, WithoutRoomForTheCheckedCopyNothingIsWritten) {
    const Keys& keys = TheKeys();
    const archive::OpenSslCrypto crypto;
    const archive::SignatureRequirement requirement{keys.PublicDer("vendor"), kVersion, &crypto};
    const std::string good = Resealed(keys.Signed(Body(), "vendor", kVersion));
    SignedRun run(good, &requirement, [&](MemorySystem& sys) {
        // One byte less than the archive needs, the tightest case in which the copy cannot fit.
        // The run must end with a read error and not go on with the file it has just checked.
        sys.SetFreeSpace(static_cast<int64_t>(good.size()) - 1);
    });
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.host.lines.back(),
              "ShowError\tОшибка\tОшибка чтения архива: \"" + kArchive + "\".");
    EXPECT_EQ(run.sys.Content(kProgram), "OLD");
    EXPECT_TRUE(run.sys.log.empty()) << run.sys.log.front();
}

// The copy the run applies is the file its index is read from: a read of it that fails leaves
// the index short, and a short index of a checked archive is a read error, not an update.
TEST(SignedRunTest, AnIndexReadOfTheCheckedCopyThatFailsWritesNothing) {
    const Keys& keys = TheKeys();
    const archive::OpenSslCrypto crypto;
    const archive::SignatureRequirement requirement{keys.PublicDer("vendor"), kVersion, &crypto};
    const std::string good = Resealed(keys.Signed(Body(), "vendor", kVersion));
    // With 0 the copy fails from the start; with 10 some reads succeed first, so the failure comes
    // at a later point. Both must end in the same error.
    for (int64_t readsFirst : {0, 10}) {
        SCOPED_TRACE(readsFirst);
        SignedRun run(good, &requirement,
                      [&](MemorySystem& sys) { sys.FailPrivateReadsAfter(readsFirst); });
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.host.lines.back(),
                  "ShowError\tОшибка\tОшибка чтения архива: \"" + kArchive + "\".");
        EXPECT_EQ(run.sys.Content(kProgram), "OLD");
        EXPECT_TRUE(run.sys.log.empty()) << run.sys.log.front();
        EXPECT_EQ(run.sys.openFiles, 0);
    }
}

TEST(SignedRunTest, WithoutAKeyASignedArchiveAppliesAsAnyOther) {
    // Neither the key nor the version would satisfy the requirement used in the other tests. With
    // a null requirement the record is not judged and the update goes ahead.
    SignedRun run(Resealed(TheKeys().Signed(Body(), "other", "9.9")), nullptr);
    EXPECT_TRUE(run.result) << run.host.Trace();
    EXPECT_EQ(run.sys.Content(kProgram), "MZ new program");
}

TEST(PublicKeyTest, OnlyP256KeysInPemOrDerAreTaken) {
    const std::string pem = ReadAll(TheKeys().Pub("vendor"));
    const std::optional<std::string> der = archive::PublicKeyFromPem(pem);
    ASSERT_TRUE(der);
    // Despite its name the function also takes DER, and hands it back unchanged.
    EXPECT_EQ(archive::PublicKeyFromPem(*der), der);
    TempTree dir;
    Openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out " + dir.Path("p384"));
    Openssl("pkey -in " + dir.Path("p384") + " -pubout -out " + dir.Path("p384.pub"));
    // The refused inputs are a public key on another curve, a private key where a public one
    // belongs, and a PEM cut in half.
    EXPECT_FALSE(archive::PublicKeyFromPem(ReadAll(dir.Path("p384.pub"))));
    EXPECT_FALSE(archive::PublicKeyFromPem(ReadAll(TheKeys().Key("vendor"))));
    EXPECT_FALSE(archive::PublicKeyFromPem(pem.substr(0, pem.size() / 2)));
}

// The packer's record, checked by openssl alone, as docs/archive-format.md shows by hand.
TEST(SignedPackTest, OpensslVerifiesThePackersSignatureOverTheDocumentedMessage) {
    const Keys& keys = TheKeys();
    std::string error;
    const auto signer = archive::OpenSslSigner(ReadAll(keys.Key("vendor")), error);
    ASSERT_TRUE(signer) << error;
    TempTree dir;
    dir.Write("app/a.txt", "hello");
    archive::PackOptions options;
    options.format = 1;
    options.sources = {{"%InstallDir%", dir.Path("app")}};
    options.output = dir.Path("signed.dt");
    options.signer = signer.get();
    options.version = kVersion;
    ASSERT_TRUE(archive::PackArchive(options).written);
    const std::string bytes = ReadAll(options.output);
    // The same one-file archive takes 72 bytes unsigned, and the signature record adds 128.
    ASSERT_EQ(bytes.size(), 72u + 128u);
    // Sealing the packer's bytes again must give the same trailer, so the packer and the test's
    // own builder agree on it.
    EXPECT_EQ(SealArchive(bytes.substr(0, bytes.size() - 32)), bytes);
    // The record ends where the 32-byte trailer begins, so it starts 160 bytes before the end: at
    // 40 in this 200-byte archive.
    const size_t record = bytes.size() - 160;
    EXPECT_EQ(bytes.substr(record, 16), "QNLR-SIG-P256-v1");
    // The version is 10 characters long and is padded with 6 zero bytes to fill its 16-byte field.
    EXPECT_EQ(bytes.substr(record + 48, 16), kVersion + std::string(6, '\0'));

    // r || s back to DER for openssl dgst -verify.
    dir.Write("message", bytes.substr(0, record + 64));
    std::string der;
    for (int half = 0; half < 2; ++half) {
        std::string value = bytes.substr(record + 64 + 32 * half, 32);
        // A DER integer is signed and as short as possible. Leading zeros go, and a zero byte is
        // put in front when the top bit is set, as the number would otherwise read as negative: a
        // half starting with 0x80 takes 33 bytes, one starting 00 7F takes 31. A valid r or s is
        // not zero, so a nonzero byte is found.
        value.erase(0, value.find_first_not_of('\0'));
        if (static_cast<unsigned char>(value[0]) & 0x80)
            value.insert(0, 1, '\0');
        der += '\x02';
        der += static_cast<char>(value.size());
        der += value;
    }
    // One length byte is enough: two integers of at most 33 bytes with 2 bytes of header each make
    // 70, below the 128 at which DER needs a longer form.
    dir.Write("sig", std::string("\x30", 1) + static_cast<char>(der.size()) + der);
    Openssl("dgst -sha256 -verify " + keys.Pub("vendor") + " -signature " + dir.Path("sig") + " " +
            dir.Path("message"));
    dir.Write("key.der", "");
    Openssl("pkey -pubin -in " + keys.Pub("vendor") + " -outform DER -out " + dir.Path("key.der"));
    const archive::OpenSslCrypto crypto;
    // The key id is recomputed from the DER that openssl writes, not from the engine's own PEM
    // reader, so a mistake shared by packer and engine would show.
    const archive::Sha256Digest keyId =
        archive::Sha256Of(crypto, ReadAll(dir.Path("key.der"))).value();
    EXPECT_EQ(bytes.substr(record + 16, 32), std::string(keyId.begin(), keyId.end()));

    const archive::SignatureRequirement requirement{keys.PublicDer("vendor"), kVersion, &crypto};
    archive::SignatureCheck check(requirement, static_cast<int64_t>(bytes.size()));
    // Pieces that split the record, as the run's chunks may.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The first piece ends 7 bytes into the record and the second goes on from there: 47 and 153
    // bytes of the 200. The check must put the record together across the gap.
    check.Take(data, 0, static_cast<int64_t>(record + 7));
    check.Take(data + record + 7, static_cast<int64_t>(record + 7),
               static_cast<int64_t>(bytes.size() - record - 7));
    EXPECT_EQ(check.Verdict(), archive::SignatureVerdict::Verified);
}

TEST(SignedPackTest, KeysThatCannotSignAreRefused) {
    TempTree dir;
    Openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out " + dir.Path("p384"));
    Openssl("genpkey -algorithm ED25519 -out " + dir.Path("ed"));
    // A key on another curve, a key of another algorithm, the public half alone, and text that is
    // no key. Each must give no signer and a reason.
    for (const std::string& text : {ReadAll(dir.Path("p384")), ReadAll(dir.Path("ed")),
                                    ReadAll(TheKeys().Pub("vendor")), std::string("junk")}) {
        std::string error;
        EXPECT_FALSE(archive::OpenSslSigner(text, error));
        EXPECT_FALSE(error.empty());
    }
}

// The author's commands: a key that cannot sign writes nothing; list and verify tell what
// the update will make of the archive.
TEST(SignCommandTest, UnusableKeysAreUsageErrorsAndNothingIsWritten) {
    const Keys& keys = TheKeys();
    TempTree dir;
    dir.Write("app/a.txt", "hello");
    dir.Write("p384.key", "");
    Openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out " + dir.Path("p384.key"));
    const std::string out = dir.Path("out.dt");
    const std::string source = "%InstallDir%=" + dir.Path("app");
    struct Case {
        Args args;
        const char* message;
    };
    // The long version is 18 bytes against a limit of 16. The last three cases leave out
    // --for-version, and the complaint must still be about the key.
    const std::vector<Case> cases = {
        {{"-o", out, "--plain", "--sign", keys.Key("vendor"), source}, "--sign needs"},
        {{"-o", out, "--for-version", "1.0", source}, "--for-version goes with --sign"},
        {{"-o", out, "--sign", keys.Key("vendor"), "--for-version", "1.4.210500-beta.77", source},
         "at most 16 bytes"},
        {{"-o", out, "--sign", dir.Path("missing.key"), source}, "cannot be read"},
        {{"-o", out, "--sign", keys.Pub("vendor"), source}, "no unencrypted PEM private key"},
        {{"-o", out, "--sign", dir.Path("p384.key"), source}, "not an ECDSA key on curve P-256"},
    };
    for (const Case& c : cases) {
        const Captured r = Invoke(PackCommand, c.args);
        // Status 2 stands for wrong use of the command, as opposed to 1 for a problem found in an
        // archive. The missing output file shows that the key was judged before anything was
        // written.
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_THAT(r.err, testing::HasSubstr(c.message));
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    }
}

TEST(SignCommandTest, AKeyFromStandardInputSignsAndListAndVerifyTellTheRecord) {
    const Keys& keys = TheKeys();
    TempTree dir;
    dir.Write("app/a.txt", "hello");
    const std::string out = dir.Path("out.dt");
    std::FILE* key = std::fopen(keys.Key("vendor").c_str(), "rb");
    ASSERT_TRUE(key);
    const Captured packed = Invoke(
        PackCommand,
        {"-o", out, "--format", "1", "--sign", "-", "--for-version", "2.0",
         "%InstallDir%=" + dir.Path("app")},
        false, key);
    // The command reads the key from this stream in place of standard input, so it is closed here,
    // after Invoke has returned.
    std::fclose(key);
    ASSERT_EQ(packed.status, 0) << packed.err;

    const archive::OpenSslCrypto crypto;
    const archive::Sha256Digest id = archive::Sha256Of(crypto, keys.PublicDer("vendor")).value();
    const Captured listed = Invoke(ListCommand, {out});
    EXPECT_THAT(listed.out,
                testing::HasSubstr("signature record: ECDSA P-256, key id " +
                                   archive::Hex(id.data(), id.size()) + ", version 2.0\n"));
    dir.Write("plain/a.txt", "x");
    ASSERT_EQ(
        Invoke(PackCommand, {"-o", dir.Path("unsigned.dt"), "--format", "1",
                             "%InstallDir%=" + dir.Path("plain")})
            .status,
        0);
    EXPECT_THAT(Invoke(ListCommand, {dir.Path("unsigned.dt")}).out,
                testing::HasSubstr("signature record: none\n"));

    struct Case {
        Args args;
        int status;
        const char* said;
    };
    // Without --for-version the check expects 1.4.210500, so the archive signed for 2.0 fails with
    // status 1. The last two cases are mistakes in the command line and give 2.
    const std::vector<Case> cases = {
        {{"--key", keys.Pub("vendor"), "--for-version", "2.0", out}, 0, "no problems"},
        {{"--key", keys.Pub("vendor"), out}, 1, "signed for version 2.0, not 1.4.210500"},
        {{"--key", keys.Pub("other"), "--for-version", "2.0", out}, 1, "signed with another key"},
        {{"--key", keys.Pub("vendor"), dir.Path("unsigned.dt")}, 1, "no signature record"},
        {{"--json", "--key", keys.Pub("vendor"), dir.Path("unsigned.dt")},
         1,
         "\"kind\": \"signature\""},
        {{"--key", keys.Key("vendor"), out}, 2, "no PEM public key"},
        {{"--for-version", "2.0", out}, 2, "--for-version goes with --key"},
    };
    for (const Case& c : cases) {
        const Captured r = Invoke(VerifyCommand, c.args);
        EXPECT_EQ(r.status, c.status) << c.said;
        // Problems with an archive and usage errors may go to different streams, so both are
        // searched together.
        EXPECT_THAT(r.out + r.err, testing::HasSubstr(c.said));
    }
    // A changed signature byte with a new integrity record: only the key can tell.
    std::string bytes = ReadAll(out);
    // After the trailer is cut, the last byte left is the last one of s, at size - 33 of the whole
    // file. Resealing then makes the integrity record match the changed byte.
    bytes = Resealed(Changed(bytes.substr(0, bytes.size() - 32), bytes.size() - 32 - 1));
    dir.Write("forged.dt", bytes);
    const Captured forged = Invoke(VerifyCommand, {"--key", keys.Pub("vendor"), "--for-version",
                                                   "2.0", dir.Path("forged.dt")});
    EXPECT_EQ(forged.status, 1);
    EXPECT_THAT(forged.out, testing::HasSubstr("signature does not verify"));
    // Without a key the same file passes, as its integrity record matches its bytes.
    EXPECT_EQ(Invoke(VerifyCommand, {dir.Path("forged.dt")}).status, 0);
}

}  // namespace
