// pack, list and verify as an update author runs them: options, exit status, what is printed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "ArchiveBuilder.h"
#include "posix/ApplyUnavailable.h"
#include "ArchiveCommands.h"
#include "Invoke.h"
#include "ProgressLine.h"
#include "TempTree.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// A command line that must be refused before any work starts, and a fragment of the message that
// names the reason.
struct UsageCase {
    Command command;
    Args args;
    const char* message;
};

TEST(CommandLineTest, UsageErrorsExitWith2AndSayWhat) {
    // Several rows fix which complaint wins or how strict a value is. Without any arguments the
    // missing output is reported and not the missing sources. "%InstallDir%=" lacks the folder on
    // disk and "=build/app" the one in the archive, and each has its own message. "9x" and an
    // empty level fail alike, so a level must be a number as a whole. --plain is refused beside
    // --format 2, and --level beside --plain.
    const std::vector<UsageCase> cases = {
        {PackCommand, {}, "no output file"},
        {PackCommand, {"a=b"}, "no output file"},
        {PackCommand, {"-o"}, "option '-o' needs a value"},
        {PackCommand, {"-o", "x.dt"}, "nothing to pack"},
        {PackCommand, {"-o", "x.dt", "--bogus", "a=b"}, "unknown option '--bogus'"},
        {PackCommand, {"-o", "x.dt", "-d", "a=b"}, "unknown option '-d'"},
        {PackCommand, {"-o", "x.dt", "--dedupe=yes", "a=b"}, "'--dedupe' takes no value"},
        {PackCommand, {"-o", "x.dt", "build/app"}, "'build/app' is not FOLDER=DIR"},
        {PackCommand, {"-o", "x.dt", "%InstallDir%="}, "is not FOLDER=DIR"},
        {PackCommand, {"-o", "x.dt", "=build/app"}, "has no FOLDER"},
        {PackCommand, {"-o", "x.dt", "--format", "3", "a=b"}, "--format takes 1 or 2"},
        {PackCommand, {"-o", "x.dt", "--format", "2", "--plain", "a=b"}, "--plain goes with"},
        {PackCommand, {"-o", "x.dt", "--level", "9x", "a=b"}, "--level takes a number"},
        {PackCommand, {"-o", "x.dt", "--level", "", "a=b"}, "--level takes a number"},
        {PackCommand, {"-o", "x.dt", "--plain", "--level", "3", "a=b"}, "--level goes with format"},
        {ListCommand, {}, "one archive FILE expected"},
        {ListCommand, {"a.dt", "b.dt"}, "one archive FILE expected"},
        {ListCommand, {"--json", "a.dt"}, "unknown option '--json'"},
        {VerifyCommand, {}, "one archive FILE expected"},
        {VerifyCommand, {"--jsn", "a.dt"}, "unknown option '--jsn'"},
    };
    for (const UsageCase& c : cases) {
        const Captured r = Invoke(c.command, c.args);
        // An archive that cannot be opened also exits with 2, so the status alone does not prove a
        // usage error; the message and the usage text below do.
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_THAT(r.err, HasSubstr("usage: dtool "));
        // Nothing may go to stdout on a usage error, where a script would take it for a result.
        EXPECT_EQ(r.out, "");
    }
}

// Help that was asked for is a result: it goes to stdout with status 0, while the usage text after
// a mistake goes to stderr with 2. Apply is in the list too, since its help must work even where
// the command itself does not.
TEST(CommandLineTest, HelpGoesToStdoutWithStatus0) {
    for (const Command command : {PackCommand, ListCommand, VerifyCommand, ApplyCommand}) {
        for (const char* help : {"--help", "-h"}) {
            const Captured r = Invoke(command, {help});
            EXPECT_EQ(r.status, 0);
            EXPECT_THAT(r.out, StartsWith("usage: dtool "));
            EXPECT_THAT(r.out, HasSubstr("Exit status"));
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(CommandLineTest, ApplyOffWindowsGivesItsHelpAndRefusesTheRest) {
    // --help counts even after another option and its value. The same arguments without it are
    // refused below, so help is what makes the difference.
    const Captured help = Invoke(ApplyCommand, {"--install-dir", "C:\\Q", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Windows only"));
    EXPECT_THAT(help.out, HasSubstr("--install-dir DIR"));
    const Captured run = Invoke(ApplyCommand, {"--install-dir", "C:\\Q"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("apply runs on Windows only"));
    EXPECT_EQ(run.out, "");
}

// GoogleTest makes a new fixture for each test, so every test starts from these three files and no
// archive, and may change the tree freely.
class ArchiveCommandsTest : public testing::Test {
  protected:
    void SetUp() override {
        // The same four bytes as copy.exe below, which gives dedupe one block to share. The
        // Cyrillic file holds 12 bytes of UTF-8, so the tree has 20 content bytes in all.
        tree.Write("app/quenlar.exe", "MZ..");
        tree.Write("app/Довідка/Читай.txt", "привіт");
        tree.Write("app/copy.exe", "MZ..");
    }
    // Lies beside "app" and not in it, so the archive is no part of the folder being packed.
    std::string Archive() const { return tree.Path("ProgramFiles.dt"); }
    TempTree tree;
};

TEST_F(ArchiveCommandsTest, PackListVerify) {
    const Captured pack = Invoke(
        PackCommand,
        {"--output=" + Archive(), "--format=1", "--dedupe", "%InstallDir%=" + tree.Path("app")});
    ASSERT_EQ(pack.status, 0) << pack.err;
    // The index takes 4 + 30 + 33 + 39 = 106 bytes, the Cyrillic name counting one byte a letter
    // in 1251. Two blocks follow, 4 + 4 and 4 + 12, and then the 32 bytes of the integrity record:
    // 106 + 8 + 16 + 32 = 162.
    EXPECT_EQ(pack.out, Archive() + ": 3 entries, 20 content bytes, archive 162 bytes\n" +
                            "dedupe: 1 of 3 entries share an earlier block, 4 bytes saved\n");
    EXPECT_EQ(pack.err, "");

    const Captured list = Invoke(ListCommand, {Archive()});
    EXPECT_EQ(list.status, 0);
    // The shared block shows as the same offset, 106, on the first two lines; the next block
    // follows its 8 bytes, at 114. Content still counts the shared bytes twice. The text is
    // compared whole, so a change to column widths or wording has to be made here too.
    EXPECT_EQ(list.out,
              "index     offset       size  name\n"
              "    0        106          4  %InstallDir%\\copy.exe\n"
              "    1        106          4  %InstallDir%\\quenlar.exe\n"
              "    2        114         12  %InstallDir%\\Довідка\\Читай.txt\n"
              "3 entries, 20 content bytes, archive 162 bytes\n"
              "integrity record: XXH3-128, matches\n"
              "signature record: none\n");

    const Captured verify = Invoke(VerifyCommand, {Archive()});
    EXPECT_EQ(verify.status, 0);
    EXPECT_EQ(verify.out, Archive() + ": 3 entries, no problems\n");
}

TEST_F(ArchiveCommandsTest, PackRefusalPrintsEachFileAndExits1) {
    // Breaks a second rule besides the miswritten macro in the arguments, to show that one run
    // reports both kinds of error instead of stopping at the first.
    tree.Write("app/empty.txt", "");
    const Captured r =
        Invoke(PackCommand, {"-o", Archive(), "--format", "1", "%installdir%=" + tree.Path("app")});
    EXPECT_EQ(r.status, 1);
    // Errors go to stderr alone, and stdout stays empty because no archive came about.
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(tree.Path("app/empty.txt") + ": empty file"));
    EXPECT_THAT(r.err, HasSubstr(tree.Path("app/quenlar.exe") + ": stored as \"%installdir%"));
    EXPECT_THAT(r.err, HasSubstr("nothing written to " + Archive()));
    EXPECT_FALSE(tree.Exists("ProgramFiles.dt"));
}

TEST_F(ArchiveCommandsTest, DamagedArchiveIsListedAsFarAsTheReaderGets) {
    // Three records declared; the file ends inside the third.
    const std::string full = Int32Bytes(3) + IndexRecord("%InstallDir%\\a", 100) +
                             IndexRecord("%InstallDir%\\b", 100) +
                             IndexRecord("%InstallDir%\\c", 100);
    // Each record is 14 + 9 = 23 bytes, so the full index has 4 + 69 = 73; cutting 3 bytes leaves
    // 70, with the third record incomplete. No data blocks are written, so offset 100 lies outside
    // the file for both records that remain.
    tree.Write("ProgramFiles.dt", full.substr(0, full.size() - 3));
    const Captured r = Invoke(ListCommand, {Archive()});
    // The listing is still printed, but damage makes the status 1. Size shows "-" where no block
    // can be read, and such entries add nothing to the content bytes.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "index     offset       size  name\n"
              "    0        100          -  %InstallDir%\\a\n"
              "    1        100          -  %InstallDir%\\b\n"
              "2 entries, 0 content bytes, archive 70 bytes\n"
              "integrity record: none (plain archive, not checked before the update)\n"
              "signature record: none\n"
              "error: archive: index cut short: 2 of 3 records complete, the update handles "
              "only those\n"
              "error: entry 0 \"%InstallDir%\\a\": data offset 100 lies outside the file of 70 "
              "bytes\n"
              "error: entry 1 \"%InstallDir%\\b\": data offset 100 lies outside the file of 70 "
              "bytes\n");
}

TEST_F(ArchiveCommandsTest, VerifyExitStatusAndSummary) {
    struct Case {
        std::string bytes;
        int status;
        std::string last;  // the summary line
    };
    // A warning alone is enough for status 1, as the first case shows. In the second, both errors
    // belong to the entry "a", which has neither folder part nor content; the other entry passes
    // in the fourth case. An archive that declares no entries is an error, and so is a single byte
    // after the integrity record.
    const std::vector<Case> cases = {
        {BuildArchive({{"%Temp%\\a", "1"}}), 1, ": 0 errors, 1 warning\n"},
        {BuildArchive({{"a", ""}, {"%InstallDir%\\b", "1"}}), 1, ": 2 errors, 0 warnings\n"},
        {Int32Bytes(0), 1, ": 1 error, 0 warnings\n"},
        {SealArchive(BuildArchive({{"%InstallDir%\\b", "1"}})), 0, ": 1 entries, no problems\n"},
        {SealArchive(BuildArchive({{"%InstallDir%\\b", "1"}})) + "!", 1, ": 1 error, 0 warnings\n"},
    };
    for (const Case& c : cases) {
        tree.Write("ProgramFiles.dt", c.bytes);
        const Captured r = Invoke(VerifyCommand, {Archive()});
        EXPECT_EQ(r.status, c.status);
        // Compares the end of the output, so the findings printed above the summary are left to
        // other tests.
        EXPECT_THAT(r.out, testing::EndsWith(Archive() + c.last));
    }
}

TEST_F(ArchiveCommandsTest, ListTellsWhetherTheIntegrityRecordMatches) {
    const std::string plain = BuildArchive({{"%InstallDir%\\b", "12"}});
    std::string damaged = SealArchive(plain);
    // The integrity record is the last 32 bytes, so 33 from the end is the "2" of the content.
    // Flipping one bit leaves the sizes and the index intact, so nothing but the record can reveal
    // the change.
    damaged[damaged.size() - 33] ^= 0x10;  // the last content byte
    const struct {
        std::string bytes;
        int status;
        std::string line;
    } cases[] = {
        {plain, 0,
         "integrity record: none (plain archive, not checked before the update)\n"
         "signature record: none\n"},
        {SealArchive(plain), 0, "integrity record: XXH3-128, matches\nsignature record: none\n"},
        {damaged, 1,
         "integrity record: XXH3-128, does not match (damaged or cut)\n"
         "signature record: none\n"
         "error: archive: damaged or cut: its bytes do not match its integrity record, so the "
         "update refuses it before writing anything\n"},
    };
    // A plain archive lists with status 0: having no integrity record is reported but is not an
    // error, while a record that does not match is.
    for (const auto& c : cases) {
        tree.Write("ProgramFiles.dt", c.bytes);
        const Captured r = Invoke(ListCommand, {Archive()});
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.out, testing::EndsWith(c.line));
    }
}

TEST_F(ArchiveCommandsTest, UnreadableFileExits2) {
    for (const Command command : {ListCommand, VerifyCommand}) {
        // One path does not exist and the other is a folder; both must give the same message.
        // Status 2 sets them apart from an archive that was read and found faulty, which gives 1.
        for (const std::string& path : {tree.Path("missing.dt"), tree.Path("app")}) {
            const Captured r = Invoke(command, {path});
            EXPECT_EQ(r.status, 2);
            EXPECT_THAT(r.err, HasSubstr(path + ": cannot be opened for reading"));
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(ArchiveCommandsTest, VerifyJsonCarriesTheSameFindings) {
    // The name of the first entry holds a backslash and quotes, to test the JSON escaping. The
    // index ends at 4 + 16 + 23 = 43 and the block brings the file to 48 bytes. Offset 46 is
    // inside it but leaves 2 bytes where the stored size needs 4; offset -1 is refused for its
    // sign.
    tree.Write("ProgramFiles.dt", Int32Bytes(2) + IndexRecord("%Q%\\\"x\"", 46) +
                                      IndexRecord("%InstallDir%\\y", -1) + DataBlock("a"));
    const Captured r = Invoke(VerifyCommand, {"--json", Archive()});
    EXPECT_EQ(r.status, 1);
    const std::string path = Archive();
    // Compared as a whole, so key order, spacing and escapes are fixed for programs that read
    // this. The first entry gives three findings and the second one, listed in entry order, and
    // contentBytes is 0 because neither block can be read.
    EXPECT_EQ(
        r.out,
        "{\n"
        "  \"file\": \"" +
            path +
            "\",\n"
            "  \"size\": 48,\n"
            "  \"entryCount\": 2,\n"
            "  \"entries\": 2,\n"
            "  \"contentBytes\": 0,\n"
            "  \"errors\": 2,\n"
            "  \"warnings\": 2,\n"
            "  \"findings\": [\n"
            "    {\"index\": 0, \"name\": \"%Q%\\\\\\\"x\\\"\", \"severity\": \"error\", "
            "\"kind\": \"offset-outside\", \"text\": \"data offset 46 leaves no room for the "
            "stored size in the file of 48 bytes\"},\n"
            "    {\"index\": 0, \"name\": \"%Q%\\\\\\\"x\\\"\", \"severity\": \"warning\", "
            "\"kind\": \"unknown-token\", \"text\": \"%Q% is no macro; it stays in the path as "
            "written\"},\n"
            "    {\"index\": 0, \"name\": \"%Q%\\\\\\\"x\\\"\", \"severity\": \"warning\", "
            "\"kind\": \"bad-windows-name\", \"text\": \"\\\"\\\"x\\\"\\\" holds \\\", which "
            "Windows refuses in file names\"},\n"
            "    {\"index\": 1, \"name\": \"%InstallDir%\\\\y\", \"severity\": \"error\", "
            "\"kind\": \"offset-negative\", \"text\": \"data offset -1 is negative\"}\n"
            "  ]\n"
            "}\n");

    // The other end: with no findings the list is written as [] on one line. This archive has no
    // integrity record, which verify does not count as a problem. The option also comes after the
    // file name here.
    tree.Write("ProgramFiles.dt", BuildArchive({{"%InstallDir%\\ok", "1"}}));
    const Captured clean = Invoke(VerifyCommand, {Archive(), "--json"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_THAT(clean.out,
                HasSubstr("\"errors\": 0,\n  \"warnings\": 0,\n  \"findings\": []\n}\n"));
}

TEST_F(ArchiveCommandsTest, ControlCharactersInNamesNeverReachTheTerminal) {
    // An escape sequence that clears the screen, and the byte 0x98 that 1251 leaves without a
    // character: it reads as the C1 control U+0098.
    const std::string raw =
        "%InstallDir%\\a\x1b[2Jb\x98"
        "c.txt";
    // The block starts after the count and the one record: 4 + 4 + 25 + 1 + 4 = 38. The name above
    // is split into two literals because a hex escape takes in all hex digits that follow, so the
    // "c" would otherwise join \x98.
    const int32_t block = int32_t(4 + 4 + raw.size() + 1 + 4);
    tree.Write("ProgramFiles.dt", Int32Bytes(1) + IndexRecord(raw, block) + DataBlock("1"));
    // Looks for both characters as they would appear in UTF-8 output: escape stays a single byte,
    // while U+0098 becomes the pair C2 98.
    const auto expectPlain = [](const std::string& text) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find("\xc2\x98"), std::string::npos) << text;
    };
    const Captured list = Invoke(ListCommand, {Archive()});
    expectPlain(list.out);
    // Each control character turns into one "?", and the printable rest of the sequence stays
    // visible, so the odd name can still be recognised.
    EXPECT_THAT(list.out, HasSubstr("  %InstallDir%\\a?[2Jb?c.txt\n"));
    const Captured verify = Invoke(VerifyCommand, {Archive()});
    EXPECT_EQ(verify.status, 1);
    expectPlain(verify.out);
    EXPECT_THAT(verify.out, HasSubstr("entry 0 \"%InstallDir%\\a?[2Jb?c.txt\": "));
    // JSON escapes them its own way.
    const Captured json = Invoke(VerifyCommand, {"--json", Archive()});
    EXPECT_THAT(json.out, HasSubstr("\"name\": \"%InstallDir%\\\\a\\u001b[2Jb"));
}

TEST_F(ArchiveCommandsTest, ProgressOnlyOnATerminalAndOnlyForLargePacks) {
    // Exactly the limit, 32 MiB as the printed line shows, so the test also fixes that a pack of
    // this very size counts as large.
    tree.Write("big/a.bin", std::string(ProgressLine::kLargePack, 'q'));
    const Args big = {"-o", Archive(), "%InstallDir%=" + tree.Path("big")};
    const Args small = {"-o", Archive(), "%InstallDir%=" + tree.Path("app")};

    const Captured shown = Invoke(PackCommand, big, /*terminal=*/true);
    EXPECT_EQ(shown.status, 0);
    // The carriage return at the front lets each report overwrite the one before on the same line.
    EXPECT_THAT(shown.err, HasSubstr("\rpacking: 1 of 1 files, 32.0 of 32.0 MiB (100%)"));
    EXPECT_THAT(shown.err, testing::EndsWith("\r"));  // the line is blanked again

    // Each of these two runs changes one condition: first the same large pack without a terminal,
    // then a terminal with the 20 bytes of "app". Both must leave stderr empty, so redirected
    // output gets no progress text.
    EXPECT_EQ(Invoke(PackCommand, big, /*terminal=*/false).err, "");
    EXPECT_EQ(Invoke(PackCommand, small, /*terminal=*/true).err, "");
}

}  // namespace
