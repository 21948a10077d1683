// The packer's format 2 against the engine's own readers: what it writes reads back byte for
// byte with every size and hash matching, signed archives carry SHA-256 under the signature,
// and format 1 stays the bytes it always was.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "ArchiveIntegrity.h"
#include "ArchiveWriter.h"
#include "Format2EntryReader.h"
#include "Format2IndexReader.h"
#include "Invoke.h"
#include "OpenSslCrypto.h"
#include "StdFile.h"
#include "TempTree.h"

namespace {

namespace f2 = archive::format2;
using archive::PackArchive;
using archive::PackOptions;
using archive::PackResult;

// A 32-bit linear congruential generator: unsigned wrap-around gives the modulus, and the top byte
// is taken because the low bits of such a generator repeat after a short period. The same n and
// seed give the same bytes, and they hold no pattern for zstd to shorten, so tests use them for
// entries that must end up stored.
std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// The text starts over after 113 lines, so it compresses to a small fraction of its size. The last
// line is cut wherever n falls, which makes a shorter result a prefix of a longer one.
std::string Prose(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 113) + " of the manual\n";
    s.resize(n);
    return s;
}

// Joins the packer's errors into one text, used both to explain a failed assertion and to search
// for an expected message.
std::string Messages(const PackResult& r) {
    std::string all;
    for (const auto& e : r.errors) all += e.file + ": " + e.text + "\n";
    return all;
}

// The result of one Unpack call. The integrity verdict is filled in before the index is opened, so
// it is there even when error says the index was refused and the remaining fields kept their
// defaults.
struct Unpacked {
    f2::IndexError error = f2::IndexError::None;
    f2::Header header;
    bool isSigned = false;
    std::vector<f2::Record> records;
    std::map<std::string, std::string> files;  // stored name -> bytes, each ended by Done
    archive::Integrity integrity = archive::Integrity::None;
};

// Everything the engine's readers make of an archive on disk.
Unpacked Unpack(const std::string& path, const archive::SignatureCrypto* crypto = nullptr) {
    Unpacked u;
    const auto file = OpenStdFileForReading(path);
    // ASSERT macros return void and cannot be used in a function with a result, so the failure is
    // recorded here and an empty result goes back to the test.
    if (!file) {
        ADD_FAILURE() << path;
        return u;
    }
    u.integrity = archive::InspectIntegrity(*file);
    f2::Format2IndexReader index(*file);
    // The assignment inside the condition keeps the reason for the caller. Past this point error
    // is None until the walk below is over.
    if ((u.error = index.Open()) != f2::IndexError::None)
        return u;
    u.header = index.header();
    u.isSigned = index.Signed();
    f2::Format2EntryReader reader(crypto);
    f2::Record record;
    while (index.Next(record)) {
        u.records.push_back(record);
        // The archive's hash kind goes to the entry reader together with the record. For a signed
        // archive that kind is SHA-256, and the test then passes a crypto to Unpack.
        reader.Start(*file, record, u.header.kind);
        std::string bytes;
        f2::Format2EntryReader::Step step;
        // Chunks are gathered until the reader answers with anything else, and step keeps that
        // last answer for the check after the loop.
        while ((step = reader.Next()) == f2::Format2EntryReader::Step::Chunk) {
            bytes.append(reinterpret_cast<const char*>(reader.Chunk().data()),
                         reader.Chunk().size());
        }
        // Done is the one good ending. The casts make a failure print step numbers, and an EXPECT
        // lets the remaining records be read too.
        EXPECT_EQ(int(step), int(f2::Format2EntryReader::Step::Done)) << record.name;
        u.files[record.name] = bytes;
    }
    // Next returning false does not say why it stopped, so the index is asked again: a walk broken
    // off partway must not pass for a shorter archive.
    u.error = index.Error();
    return u;
}

class Format2PackTest : public testing::Test {
  protected:
    // Maps one folder of the tree to %InstallDir%. The output lies in a sibling folder, outside
    // the packed source, so packing twice does not take the first archive in as an entry. Tests
    // that write other files under out rely on the folder made here.
    PackOptions Options(const std::string& dir) {
        PackOptions o;
        o.sources = {{"%InstallDir%", tree.Path(dir)}};
        o.output = tree.Path("out/ProgramFiles.dt");
        tree.MakeFolder("out");
        return o;
    }
    TempTree tree;
};

TEST_F(Format2PackTest, EveryKindOfEntryReadsBackThroughTheEngine) {
    const std::map<std::string, std::string> files = {
        {"app/quenlar.exe", Prose(3 << 20)},       // compresses, crosses decoder chunks
        {"app/random.bin", Noise(70000, 1)},       // does not: stored
        {"app/empty.txt", ""},                     // an empty file has a place now
        {"app/copy/quenlar.exe", Prose(3 << 20)},  // shares the first one's block
        {"app/日本語/ファイル.txt", Prose(1000)},  // no 1251 form
        {"app/emoji 😀 ǅ.txt", "smile"},            // outside the BMP
        {"app/Довідка/Читай.txt", "Привіт"},
    };
    for (const auto& [path, content] : files) tree.Write(path, content);
    const PackResult r = PackArchive(Options("app"));
    ASSERT_TRUE(r.written) << Messages(r);
    // Seven files give seven records but six blocks: the two identical 3 MiB files share one,
    // while the empty file still counts as a block of its own.
    EXPECT_EQ(r.entries, 7);
    EXPECT_EQ(r.blocks, 6);

    const Unpacked u = Unpack(tree.Path("out/ProgramFiles.dt"));
    ASSERT_EQ(u.error, f2::IndexError::None) << f2::IndexErrorCode(u.error);
    EXPECT_EQ(u.integrity, archive::Integrity::Intact);
    EXPECT_EQ(u.header.kind, f2::HashKind::Xxh3);
    EXPECT_FALSE(u.isSigned);
    ASSERT_EQ(u.files.size(), files.size());
    for (const auto& [path, content] : files) {
        // Turns a tree path into its stored name: substr(4) drops "app/", so app/copy/quenlar.exe
        // becomes %InstallDir%\copy\quenlar.exe once the slashes are replaced.
        std::string name = "%InstallDir%\\" + path.substr(4);
        std::replace(name.begin(), name.end(), '/', '\\');
        ASSERT_TRUE(u.files.count(name)) << name;
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of content on a
        // mismatch.
        EXPECT_TRUE(u.files.at(name) == content) << name;
    }
    std::map<std::string, f2::Record> byName;
    for (const f2::Record& rec : u.records) byName[rec.name] = rec;
    const f2::Record& exe = byName.at("%InstallDir%\\quenlar.exe");
    EXPECT_EQ(exe.method, uint8_t(f2::Method::Zstd));
    EXPECT_LT(exe.storedSize, exe.size / 10);
    // Equal offsets show that both records point at one stored block, not at two equal copies.
    EXPECT_EQ(byName.at("%InstallDir%\\copy\\quenlar.exe").offset, exe.offset);
    const f2::Record& random = byName.at("%InstallDir%\\random.bin");
    EXPECT_EQ(random.method, uint8_t(f2::Method::Stored));
    // A stored block is as long as the file itself, with no frame around it.
    EXPECT_EQ(random.storedSize, 70000u);
    const f2::Record& empty = byName.at("%InstallDir%\\empty.txt");
    EXPECT_EQ(empty.method, uint8_t(f2::Method::Stored));
    EXPECT_EQ(empty.storedSize, 0u);
    // Names in byte order of their UTF-8.
    for (size_t i = 1; i < u.records.size(); ++i) {
        // std::string compares its bytes as unsigned values, so UTF-8 lead bytes sort after ASCII
        // as the order requires. The strict comparison also rules out a name listed twice.
        EXPECT_LT(u.records[i - 1].name, u.records[i].name);
    }
}

TEST_F(Format2PackTest, TheSameTreesGiveTheSameBytesWhicheverWorkerCompressedWhat) {
    // The files run from about 240000 bytes (i = 0) down to about 20000 (i = 11), so the
    // compression jobs differ in length and need not finish in the order they were started. The
    // number at the end of each file comes on top of the differing sizes, and no two share a
    // block.
    for (int i = 0; i < 12; ++i) {
        tree.Write("a/f" + std::to_string(i), Prose(size_t(20000) * (12 - i)) + std::to_string(i));
    }
    PackOptions o = Options("a");
    ASSERT_TRUE(PackArchive(o).written);
    const std::string first = tree.Read("out/ProgramFiles.dt");
    ASSERT_TRUE(PackArchive(o).written);
    EXPECT_TRUE(tree.Read("out/ProgramFiles.dt") == first);
}

TEST_F(Format2PackTest, SignedArchivesCarrySha256ThatTheKeyedCheckAccepts) {
    const std::string key = tree.Path("vendor.key");
    ASSERT_EQ(std::system(("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                           key + " >/dev/null 2>&1")
                              .c_str()),
              0);
    std::ifstream in(key);
    // The empty braces stand for the end-of-stream iterator, so the whole key file is read.
    const std::string pem((std::istreambuf_iterator<char>(in)), {});
    std::string error;
    const auto signer = archive::OpenSslSigner(pem, error);
    ASSERT_TRUE(signer) << error;
    tree.Write("app/a.txt", Prose(100000));
    tree.Write("app/b.bin", Noise(1000, 2));
    PackOptions o = Options("app");
    // The options hold a plain pointer, so the signer object must outlive the PackArchive calls
    // that use it. It stays owned by the smart pointer in this test.
    o.signer = signer.get();
    o.version = "1.4.210500";
    ASSERT_TRUE(PackArchive(o).written);

    const archive::OpenSslCrypto crypto;
    const Unpacked u = Unpack(o.output, &crypto);
    ASSERT_EQ(u.error, f2::IndexError::None) << f2::IndexErrorCode(u.error);
    EXPECT_EQ(u.header.kind, f2::HashKind::Sha256);
    // Asks the engine's own rule for keyed reading about the kind the packer chose, so the two
    // cannot drift apart unnoticed.
    EXPECT_TRUE(f2::KeyedReaderAccepts(u.header.kind));
    EXPECT_TRUE(u.isSigned);
    EXPECT_EQ(u.integrity, archive::Integrity::Intact);
    EXPECT_TRUE(u.files.at("%InstallDir%\\a.txt") == Prose(100000));

    // The signature check that format 1 uses serves format 2 unchanged.
    std::string pub;
    ASSERT_EQ(std::system(("openssl pkey -in " + key + " -pubout -out " + tree.Path("v.pub") +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    std::ifstream pubIn(tree.Path("v.pub"));
    pub.assign((std::istreambuf_iterator<char>(pubIn)), {});
    archive::SignatureRequirement requirement{archive::PublicKeyFromPem(pub).value(), "1.4.210500",
                                              &crypto};
    const auto file = OpenStdFileForReading(o.output);
    archive::SignatureCheck check(requirement, file->Size());
    // One pass over the file serves both checks: InspectIntegrity hashes the bytes and hands the
    // same pieces, with their offsets, to the signature check. The verdict is asked for after that
    // pass.
    EXPECT_EQ(archive::InspectIntegrity(*file, [&](const unsigned char* b, int64_t at,
                                                   int64_t n) { check.Take(b, at, n); }),
              archive::Integrity::Intact);
    EXPECT_EQ(check.Verdict(), archive::SignatureVerdict::Verified);

    // dtool verify --key: the signed archive passes; an unsigned one cannot, its hashes being
    // XXH3-128, which no signature covers.
    const Args keyed = {"--key", tree.Path("v.pub"), "--for-version", "1.4.210500"};
    Args args = keyed;
    args.push_back(o.output);
    const Captured signedVerify = Invoke(VerifyCommand, args);
    EXPECT_EQ(signedVerify.status, 0) << signedVerify.out;
    // Without a signer the pack is unsigned even though o.version is still set; the version alone
    // is not refused here.
    o.signer = nullptr;
    o.output = tree.Path("out/unsigned.dt");
    ASSERT_TRUE(PackArchive(o).written);
    args = keyed;
    args.push_back(o.output);
    const Captured unsignedVerify = Invoke(VerifyCommand, args);
    // Status 1 means the archive has a problem. Wrong use of the options would give 2, so this
    // also shows that the command line itself was accepted.
    EXPECT_EQ(unsignedVerify.status, 1);
    EXPECT_THAT(unsignedVerify.out, testing::HasSubstr("XXH3-128 hashes, which no signature"));
}

TEST_F(Format2PackTest, Format1IsTheDocumentedBytesStill) {
    // docs/archive-format.md's example, as every packer before format 2 wrote it.
    const unsigned char kHello[] = {
        0x01, 0x00, 0x00, 0x00, 0x1e, 0xa5, 0xc3, 0xd7, 0x25, 0x49, 0x6e, 0x73, 0x74, 0x61, 0x6c,
        0x6c, 0x44, 0x69, 0x72, 0x25, 0x5c, 0x61, 0x2e, 0x74, 0x78, 0x74, 0x00, 0x1f, 0x00, 0x00,
        0x00, 0x05, 0x00, 0x00, 0x00, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0xad, 0x20, 0x41, 0x09, 0x52,
        0x21, 0x9a, 0xab, 0xbd, 0xf2, 0xa0, 0xad, 0x79, 0x8b, 0x30, 0x58, 0x48, 0x00, 0x00, 0x00,
        0x51, 0x4e, 0x4c, 0x52, 0x2d, 0x58, 0x58, 0x48, 0x33, 0x2d, 0x76, 0x31};
    tree.Write("h/a.txt", "hello");
    PackOptions o = Options("h");
    o.format = 1;
    ASSERT_TRUE(PackArchive(o).written);
    // The length is passed explicitly because the array holds zero bytes, at which a string built
    // from the pointer alone would end.
    EXPECT_TRUE(tree.Read("out/ProgramFiles.dt") ==
                std::string(reinterpret_cast<const char*>(kHello), sizeof kHello));

    // The command line: format 2 unless asked; --plain alone means format 1.
    const std::string out = tree.Path("out/cli.dt");
    ASSERT_EQ(Invoke(PackCommand, {"-o", out, "%InstallDir%=" + tree.Path("h")}).status, 0);
    // The first four bytes are enough to tell that the command chose format 2 without being asked
    // for a format.
    EXPECT_EQ(tree.Read("out/cli.dt").substr(0, 4), "QNL2");
    ASSERT_EQ(
        Invoke(PackCommand, {"-o", out, "--format", "1", "%InstallDir%=" + tree.Path("h")}).status,
        0);
    EXPECT_TRUE(tree.Read("out/cli.dt") ==
                std::string(reinterpret_cast<const char*>(kHello), sizeof kHello));
    ASSERT_EQ(Invoke(PackCommand, {"-o", out, "--plain", "%InstallDir%=" + tree.Path("h")}).status,
              0);
    // The sealed archive above is 72 bytes long. Without its 32-byte trailer 40 are left, which is
    // the size a plain archive must have.
    EXPECT_EQ(tree.Read("out/cli.dt").size(), 40u);
}

TEST_F(Format2PackTest, LevelsAreTheAuthorsChoiceWithinZstdsRange) {
    tree.Write("app/a.txt", Prose(200000));
    PackOptions o = Options("app");
    o.level = 1;
    ASSERT_TRUE(PackArchive(o).written);
    const auto fast = tree.Read("out/ProgramFiles.dt").size();
    o.level = 19;
    ASSERT_TRUE(PackArchive(o).written);
    // Not a strict comparison: such repetitive text may shrink equally well at both levels.
    EXPECT_LE(tree.Read("out/ProgramFiles.dt").size(), fast);
    EXPECT_EQ(Unpack(o.output).files.at("%InstallDir%\\a.txt").size(), 200000u);

    o.level = 99;
    // Puts a recognisable text where the archive would go. The refused pack must leave it
    // untouched, which shows that the level is rejected before the output is replaced.
    tree.Write("out/ProgramFiles.dt", "the previous archive");
    const PackResult r = PackArchive(o);
    EXPECT_FALSE(r.written);
    EXPECT_THAT(Messages(r), testing::HasSubstr("level 99"));
    EXPECT_EQ(tree.Read("out/ProgramFiles.dt"), "the previous archive");
    EXPECT_EQ(tree.Names("out"), std::vector<std::string>{"ProgramFiles.dt"});  // no leftovers
}

// The archive's bytes with the trailer made anew, so that only what is inside speaks.
std::string Resealed(std::string bytes) {
    // The input must be at least one trailer long; a shorter one would make the unsigned
    // subtraction wrap and resize throw.
    bytes.resize(bytes.size() - f2::kTrailerSize);
    archive::Hash128 hash;
    hash.Update(bytes.data(), bytes.size());
    // The length written into the trailer is that of the finished archive, trailer included, hence
    // the size is added back after the old trailer was cut off.
    return bytes + f2::EncodeTrailer(hash.Result(), bytes.size() + f2::kTrailerSize);
}

TEST_F(Format2PackTest, ListShowsEachRecordAndVerifyDecodesEveryEntry) {
    tree.Write("app/a.txt", Prose(5000));
    tree.Write("app/b.bin", Noise(300, 3));
    PackOptions o = Options("app");
    ASSERT_TRUE(PackArchive(o).written);
    const Unpacked u = Unpack(o.output);
    ASSERT_EQ(u.records.size(), 2u);
    // Records come in name order, so the first is a.txt. The reference points into u, which must
    // stay alive while it is used.
    const f2::Record& a = u.records[0];

    const Captured list = Invoke(ListCommand, {o.output});
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, testing::StartsWith("format 2, hashes: XXH3-128\n"));
    char line[200];
    // Rebuilds the expected row with the same column widths: number, offset, stored size, full
    // size, method, hash, name. A 16-byte hash prints as 32 digits, which makes the row 105
    // characters with its newline, well within the buffer.
    std::snprintf(line, sizeof line, "%5d %12d %12d %12d %-6s %s  %s\n", 0, int(a.offset),
                  int(a.storedSize), 5000, "zstd", archive::Hex(a.hash.data(), 16).c_str(),
                  "%InstallDir%\\a.txt");
    EXPECT_THAT(list.out, testing::HasSubstr(line));
    // The full size stands right before the method, so this matches the row of b.bin, whose 300
    // bytes of noise are kept as they are.
    EXPECT_THAT(list.out, testing::HasSubstr(" 300 stored "));
    EXPECT_EQ(Invoke(VerifyCommand, {o.output}).out, o.output + ": 2 entries, no problems\n");

    // Inside a sealed archive: a frame that no longer decodes, and a header from a later
    // version. Each is told for what it is, not only as damage.
    const std::string bytes = tree.Read("out/ProgramFiles.dt");
    std::string frame = bytes;
    // Flips one bit in the middle of the compressed block of a.txt. The index is unchanged and the
    // trailer is made anew, so nothing but decoding the entry can reveal it.
    frame[a.offset + a.storedSize / 2] ^= 0x40;
    tree.Write("out/frame.dt", Resealed(frame));
    const Captured badFrame = Invoke(VerifyCommand, {tree.Path("out/frame.dt")});
    EXPECT_EQ(badFrame.status, 1);
    // The expected text stops after the entry's name, because what the decoder reports for a
    // flipped bit depends on where the bit falls.
    EXPECT_THAT(badFrame.out, testing::HasSubstr("error: entry 0 \"%InstallDir%\\a.txt\": "));
    std::string later = bytes;
    // This byte belongs to the header, so the complaint must be about the index and carry its
    // kind, not name an entry.
    later[24] = 1;
    tree.Write("out/later.dt", Resealed(later));
    const Captured json = Invoke(VerifyCommand, {"--json", tree.Path("out/later.dt")});
    EXPECT_EQ(json.status, 1);
    EXPECT_THAT(json.out, testing::HasSubstr("\"format\": 2,"));
    EXPECT_THAT(json.out, testing::HasSubstr("\"kind\": \"format-2-index\""));
}

TEST_F(Format2PackTest, MacroCaseIsStillARuleCodePage1251IsNot) {
    tree.Write("app/x.txt", "x");
    PackOptions o = Options("app");
    // Differs from the accepted spelling in letter case alone, so the refusal can have no other
    // cause. The message must give the right spelling and say nothing of the code page.
    o.sources[0].folder = "%installdir%";
    const PackResult r = PackArchive(o);
    EXPECT_FALSE(r.written);
    EXPECT_THAT(Messages(r), testing::HasSubstr("must be written %InstallDir%"));
    EXPECT_THAT(Messages(r), testing::Not(testing::HasSubstr("1251")));
}

}  // namespace
