// dtool.exe pack, list and verify on real files with Cyrillic names, and the archive applied
// by dtool.exe apply: the Windows build of the tool must do what the native one does.

#include <gtest/gtest.h>

#include <map>

#include "ArchiveBuilder.h"
#include "WineFiles.h"

namespace {

std::string Dtool() {
    return OwnFolder() + "\\dtool.exe";
}

// dtool.exe as a Windows program: its standard output is in text mode, with CR LF line ends.
ProcessResult Dt(const std::vector<std::string>& args) {
    ProcessResult r = RunProgram(Dtool(), args);
    // Drops the CRs from both streams, so the expected texts below can end their lines with a bare
    // "\n".
    for (std::string* text : {&r.out, &r.err}) std::erase(*text, '\r');
    return r;
}

// Repeatable content without a short period: byte i is the low 8 bits of i * 31 + seed + i / 509.
// The last term shifts the pattern every 509 bytes, so it repeats only after 509 * 256 = 130304
// bytes. That does not divide 1 MiB, so a copy chunk put in the wrong place changes the bytes.
std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed + i / 509) & 0xFF);
    return s;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class DtoolArchive : public testing::Test {
  protected:
    // The members declared below are initialised before this body runs, so it can already use
    // scratch and files. The part of a path before its last backslash is the folder to make.
    DtoolArchive() {
        for (const auto& [relative, content] : files) {
            const std::string path = scratch / relative;
            MakeFolders(path.substr(0, path.rfind('\\')));
            WriteFileBytes(path, content);
        }
        // Kept apart from the packed folders, so the archive never packs itself and a listing
        // shows whatever else pack leaves beside it.
        MakeFolders(scratch / "upd");
    }
    std::string archive() const { return scratch / "upd\\ProgramFiles.dt"; }
    // Two source folders go under one macro: plug\Єдиний.dll is stored as
    // %InstallDir%\Модулі\Єдиний.dll, next to what comes from app.
    std::vector<std::string> PackArgs() const {
        return {"pack",
                "--format",
                "1",
                "-o",
                archive(),
                "--dedupe",
                "%InstallDir%=" + (scratch / "app"),
                "%InstallDir%\\Модулі=" + (scratch / "plug")};
    }

    ScratchFolder scratch;
    // The two text files have equal content, which gives --dedupe exactly one block to share.
    const std::map<std::string, std::string> files = {
        {"app\\Квенлар.exe", Bytes(1536 * 1024, 1)},  // crosses the 1 MiB copy chunk
        {"app\\Довідка\\Читай мене.txt", "Привіт, ґанок і їжак\r\n"},
        {"app\\Довідка\\копія.txt", "Привіт, ґанок і їжак\r\n"},
        {"app\\data\\Ёлка №1.bin", Bytes(4000, 2)},
        {"plug\\Єдиний.dll", Bytes(77, 3)},
    };
};

TEST_F(DtoolArchive, PackListVerifyAndApplyWithCyrillicNames) {
    const ProcessResult pack = Dt(PackArgs());
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_TRUE(Contains(pack.out, ": 5 entries, ")) << pack.out;
    // The 38 bytes are one copy of the repeated text in UTF-8: 16 Cyrillic letters of 2 bytes
    // each, a comma, 3 spaces and CR LF.
    EXPECT_TRUE(Contains(pack.out, "dedupe: 1 of 5 entries share an earlier block, 38 bytes saved"))
        << pack.out;
    const std::string first = ReadFileBytes(archive());

    // Packing again replaces the archive with the same bytes.
    ASSERT_EQ(Dt(PackArgs()).exitCode, 0);
    EXPECT_TRUE(ReadFileBytes(archive()) == first);
    EXPECT_EQ(ListFolder(scratch / "upd"), std::vector<std::string>{"ProgramFiles.dt"});

    const ProcessResult list = Dt({"list", archive()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const std::vector<std::string> lines = SplitLines(list.out);
    ASSERT_EQ(lines.size(), 9u) << list.out;
    // The entries go by the 1251 byte after the folder macro: "d" 0x64, "Д" 0xC4, "К" 0xCA, "М"
    // 0xCC.
    EXPECT_TRUE(lines[1].ends_with("  %InstallDir%\\data\\Ёлка №1.bin")) << lines[1];
    // In code page 1251 capitals come before small letters: "Ч" 0xD7 before "к" 0xEA.
    EXPECT_TRUE(lines[2].ends_with("  %InstallDir%\\Довідка\\Читай мене.txt")) << lines[2];
    EXPECT_TRUE(lines[3].ends_with("  %InstallDir%\\Довідка\\копія.txt")) << lines[3];
    EXPECT_TRUE(lines[4].ends_with("  %InstallDir%\\Квенлар.exe")) << lines[4];
    EXPECT_TRUE(lines[5].ends_with("  %InstallDir%\\Модулі\\Єдиний.dll")) << lines[5];
    EXPECT_TRUE(lines[6].starts_with("5 entries, ")) << lines[6];
    EXPECT_EQ(lines[7], "integrity record: XXH3-128, matches");
    EXPECT_EQ(lines[8], "signature record: none");

    const ProcessResult verify = Dt({"verify", archive()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out;
    EXPECT_EQ(verify.out, archive() + ": 5 entries, no problems\n");
    const ProcessResult json = Dt({"verify", "--json", archive()});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_TRUE(Contains(json.out, "\"errors\": 0,")) << json.out;

    const std::string install = scratch / "Квенлар";
    const ProcessResult apply =
        Dt({"apply", "--source", scratch / "upd", "--install-dir", install});
    ASSERT_EQ(apply.exitCode, 0) << apply.out << apply.err;
    EXPECT_EQ(ListFolder(install),
              (std::vector<std::string>{"data", "Довідка", "Квенлар.exe", "Модулі"}));
    for (const auto& [relative, content] : files) {
        // Turns the source path into the installed one by replacing its first folder: app\data\x
        // becomes install\data\x, and plug\x becomes install\Модулі\x. The deduplicated copy is
        // checked here too, so sharing a block must still give both files.
        std::string target = relative;
        target.replace(0, target.find('\\'),
                       relative.starts_with("app") ? install : install + "\\Модулі");
        EXPECT_TRUE(ReadFileBytes(target) == content) << target;
    }
}

TEST(DtoolArchiveLayout, SameBytesAsOnAnyOtherSystem) {
    // Sorted by the 1251 bytes ("b" 0x62 before "Я" 0xDF), ignored words 0, blocks in entry
    // order right after the index: exactly what the fixture builder writes, with the integrity
    // record unless --plain.
    ScratchFolder scratch;
    MakeFolders(scratch / "app\\Ґ");
    WriteFileBytes(scratch / "app\\Я.txt", "a");
    WriteFileBytes(scratch / "app\\b.txt", "bb");
    WriteFileBytes(scratch / "app\\Ґ\\ї", "ccc");
    // The fixture entries stand in the order pack must produce. "Ґ" tells the two orders apart: it
    // is 0xA5 in code page 1251, before "Я", but U+0490 in Unicode, after it.
    const std::string plain = BuildArchive({{"%InstallDir%\\b.txt", "bb"},
                                            {"%InstallDir%\\Ґ\\ї", "ccc"},
                                            {"%InstallDir%\\Я.txt", "a"}});
    const ProcessResult r = Dt(
        {"pack", "--format", "1", "-o", scratch / "out.dt", "%InstallDir%=" + (scratch / "app")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadFileBytes(scratch / "out.dt") == SealArchive(plain));
    // Packs over the sealed out.dt, so the comparison below also shows that nothing of the longer
    // file stays at the end.
    const ProcessResult p =
        Dt({"pack", "--plain", "-o", scratch / "out.dt", "%InstallDir%=" + (scratch / "app")});
    ASSERT_EQ(p.exitCode, 0) << p.err;
    EXPECT_TRUE(ReadFileBytes(scratch / "out.dt") == plain);
}

TEST_F(DtoolArchive, RefusesAndLeavesNoArchive) {
    WriteFileBytes(scratch / "app\\порожній.txt", "");
    WriteFileBytes(scratch / "app\\日本.txt", "x");
    const ProcessResult r = Dt(PackArgs());
    // Both bad files are reported in one run, and the good files beside them do not lead to a
    // partial archive.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, scratch / "app\\порожній.txt: empty file")) << r.err;
    EXPECT_TRUE(Contains(r.err, "outside code page 1251: 日 本")) << r.err;
    EXPECT_TRUE(ListFolder(scratch / "upd").empty());
}

TEST_F(DtoolArchive, DamagedArchiveIsReported) {
    ASSERT_EQ(Dt(PackArgs()).exitCode, 0);
    const std::string bytes = ReadFileBytes(archive());
    // The 32-byte trailer and the last 10 bytes of the last block, which is the last entry's.
    WriteFileBytes(archive(), bytes.substr(0, bytes.size() - 42));
    const ProcessResult verify = Dt({"verify", archive()});
    EXPECT_EQ(verify.exitCode, 1);
    // Two findings come from one cut: the archive as a whole, and the entry that lost bytes.
    // Entries count from 0, so the fifth is entry 4, and 77 - 10 = 67 bytes of it are left.
    EXPECT_TRUE(Contains(verify.out, "error: archive: damaged or cut: ")) << verify.out;
    EXPECT_TRUE(Contains(verify.out,
                         "error: entry 4 \"%InstallDir%\\Модулі\\Єдиний.dll\": "
                         "content cut short: stored size 77, only 67 bytes left"))
        << verify.out;
    // An archive that is not there gives status 2, apart from the 1 of a damaged one.
    const ProcessResult missing = Dt({"list", scratch / "none.dt"});
    EXPECT_EQ(missing.exitCode, 2);
}

}  // namespace
