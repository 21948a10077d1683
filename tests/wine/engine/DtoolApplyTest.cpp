// dtool.exe applying archives to real files under Wine, watched through its trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "ArchiveBuilder.h"
#include "WineFiles.h"

#include <windows.h>

#include "Handles.h"
#include "WideText.h"

namespace {

using Lines = std::vector<std::string>;

std::string Dtool() {
    return OwnFolder() + "\\dtool.exe";
}

// The run uses this same text in the question about a target and in the error box after an abort.
std::string WriteFailure(const std::string& target) {
    return "Ошибка записи файла: \"" + target + "\".";
}

// Gives each test a scratch folder with a source folder for the archive and an install folder with
// a Cyrillic name. A test puts an archive in place, runs dtool.exe as a separate process, and then
// compares its exit code, its output and the files on disk. With --trace the output has one
// tab-separated line for each host call and ends with a Result line.
class DtoolApply : public ::testing::Test {
  protected:
    DtoolApply() {
        MakeFolders(source());
        MakeFolders(install());
    }
    std::string source() const { return scratch_ / "source"; }
    std::string install() const { return scratch_ / "Квенлар"; }
    std::string archivePath() const { return source() + "\\ProgramFiles.dt"; }

    // Writes a plain archive, without the integrity record, and returns its size, which is the
    // maximum the gauge is expected to get.
    int32_t PutArchive(const std::vector<ArchiveEntry>& entries) {
        const std::string bytes = BuildArchive(entries);
        WriteFileBytes(archivePath(), bytes);
        return int32_t(bytes.size());
    }

    // Extra options go after the fixed ones. The tests that need another source folder, no trace
    // or a running child build their own command line.
    ProcessResult Apply(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"apply",         "--source", source(),
                                         "--install-dir", install(),  "--trace"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProgram(Dtool(), args);
    }

    ScratchFolder scratch_;
};

TEST_F(DtoolApply, WritesEveryEntryWithItsUnicodeNameAndReportsEachHostCall) {
    // The length is given because the literal holds a NUL, at which the string would otherwise end
    // after "MZ". CR LF, 0x1A and 0xFF are there to show any text conversion on the way to the
    // disk.
    const std::string binary("MZ\0\x01\r\n\x1a\xff tail", 13);
    const std::vector<ArchiveEntry> entries = {
        {"%InstallDir%\\quenlar.exe", binary},
        {"%InstallDir%\\Данные\\Звіт ї.txt", "звіт"},
        {"%InstallDir%\\Данные\\глубже\\b.dat", std::string(70000, 'b')},
    };
    const int32_t size = PutArchive(entries);
    // Trailing backslashes of the folders are dropped on the way in.
    const ProcessResult r = RunProgram(Dtool(), {"apply", "--source", source() + "\\",
                                                 "--install-dir", install() + "\\\\", "--trace"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    // The gauge moves by content bytes: 13 after the first entry, 21 after the 8 UTF-8 bytes of
    // "звіт", 70021 after the third. The index and the size fields are not counted on the way, so
    // a last step takes it to the archive size.
    const int32_t first = int32_t(binary.size());
    const Lines expected = {
        "SetGaugeMax\t" + std::to_string(size),
        "SetGaugeVisible\t1",
        "SetFileCaption\tФайл: quenlar.exe...",
        "SetGaugePosition\t" + std::to_string(first),
        "ProcessEvents",
        "SetFileCaption\tФайл: Звіт ї.txt...",
        "SetGaugePosition\t" + std::to_string(first + 8),
        "ProcessEvents",
        "SetFileCaption\tФайл: b.dat...",
        "SetGaugePosition\t" + std::to_string(first + 8 + 70000),
        "ProcessEvents",
        "SetGaugePosition\t" + std::to_string(size),
        "Result\ttrue",
    };
    // The whole trace is compared, so an additional host call or another order fails as well.
    EXPECT_EQ(expected, SplitLines(r.out));
    EXPECT_EQ("", r.err);

    EXPECT_EQ((Lines{"quenlar.exe", "Данные"}), ListFolder(install()));
    EXPECT_EQ((Lines{"Звіт ї.txt", "глубже"}), ListFolder(install() + "\\Данные"));
    EXPECT_EQ(binary, ReadFileBytes(install() + "\\quenlar.exe"));
    EXPECT_EQ("звіт", ReadFileBytes(install() + "\\Данные\\Звіт ї.txt"));
    EXPECT_EQ(std::string(70000, 'b'), ReadFileBytes(install() + "\\Данные\\глубже\\b.dat"));
}

// Reads one text value of the Shell Folders key, from the 32-bit registry view whatever the
// bitness of the test. A missing key, a missing value and a value that is not text all give an
// empty string; a REG_EXPAND_SZ value comes back unexpanded.
std::string RegistryText(HKEY root, const wchar_t* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                        KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return {};
    const RegKey owner(key);
    wchar_t buffer[1024] = {};
    // Registry text may be stored without its terminating null. The buffer is zeroed and its last
    // character is held back from the query, so the text is terminated in either case.
    DWORD bytes = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return Narrow(buffer);
}

// Where the system says the fonts are, asked independently of the engine.
std::string FontsFolder() {
    // The user's value goes first, then the machine's. The Fonts folder under the Windows folder
    // is used only when both are empty.
    std::string folder = RegistryText(HKEY_CURRENT_USER, L"Fonts");
    if (folder.empty())
        folder = RegistryText(HKEY_LOCAL_MACHINE, L"Common Fonts");
    if (!folder.empty())
        return folder;
    wchar_t buffer[MAX_PATH];
    // GetWindowsDirectoryW returns the length without the null, which is just what the view needs.
    return Narrow(std::wstring_view(buffer, ::GetWindowsDirectoryW(buffer, MAX_PATH))) + "\\Fonts";
}

TEST_F(DtoolApply, ExpandsMacrosAgainstTheRealSystemFoldersAndRegistry) {
    wchar_t buffer[MAX_PATH];
    const std::string windows =
        Narrow(std::wstring_view(buffer, ::GetWindowsDirectoryW(buffer, MAX_PATH)));
    const std::string system =
        Narrow(std::wstring_view(buffer, ::GetSystemDirectoryW(buffer, MAX_PATH)));
    const std::string fonts = FontsFolder();
    // These files go to real system folders, outside the scratch folder, so the process id keeps
    // the names of test processes running side by side apart.
    const std::string mine = "quenlar-test-" + std::to_string(::GetCurrentProcessId());
    // Set up before anything is written: an ASSERT returns from the test early, and the destructor
    // removes the folders on that path too.
    struct Cleanup {
        std::vector<std::string> folders;
        ~Cleanup() {
            for (const auto& f : folders) RemoveTree(f);
        }
    } cleanup{{windows + "\\" + mine, system + "\\" + mine, fonts + "\\" + mine}};

    PutArchive({{"%WinDir%\\" + mine + "\\w.txt", "w"},
                {"%System32%\\" + mine + "\\s.txt", "s"},
                {"%Fonts%\\" + mine + "\\f.txt", "f"}});
    const ProcessResult r = Apply();
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("w", ReadFileBytes(windows + "\\" + mine + "\\w.txt"));
    // A 32-bit test is itself redirected when it opens this path, so this check alone does not
    // tell which folder on disk has the file. The check of SysWOW64 below does.
    EXPECT_EQ("s", ReadFileBytes(system + "\\" + mine + "\\s.txt"));
    EXPECT_EQ("f", ReadFileBytes(fonts + "\\" + mine + "\\f.txt"));

    // On disk, a 32-bit dtool's %System32% files land in SysWOW64, as on 64-bit Windows; a
    // 64-bit one's in the real system folder. The folder named SysWOW64 is never redirected.
    BOOL wow64 = FALSE;
    ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
    EXPECT_EQ(sizeof(void*) == 4, bool(wow64)) << "the 32-bit tests run under WoW64 here";
    EXPECT_EQ(bool(wow64), Exists(windows + "\\SysWOW64\\" + mine + "\\s.txt"));
    // Adds the folder under the name that is not redirected to those the destructor removes.
    cleanup.folders.push_back(windows + "\\SysWOW64\\" + mine);
}

TEST_F(DtoolApply, ReplacesAReadOnlyTarget) {
    const std::string target = install() + "\\quenlar.exe";
    // The old content is the longer one, so a rewrite that did not cut the file would leave its
    // tail after "new".
    WriteFileBytes(target, "old content, longer than the new one");
    ::SetFileAttributesW(Widen(target).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    PutArchive({{"%InstallDir%\\quenlar.exe", "new"}});
    const ProcessResult r = Apply();
    EXPECT_EQ(0, r.exitCode) << r.out;
    EXPECT_EQ("new", ReadFileBytes(target));
    // The attributes of the old file do not pass to the new one.
    EXPECT_EQ(0u, Attributes(target) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(Lines{"quenlar.exe"}, ListFolder(install()));  // nothing staged stays behind
}

TEST_F(DtoolApply, MeetsLockedTargetsWithTheQuestionAndItsAnswers) {
    // One way of holding the first target and what must come of it. The second entry is never
    // locked, so whether it is written shows if the run went on or stopped.
    struct Case {
        const char* what;
        const char* share;  // how the helper holds the first target
        // Each is passed as one --answer option, and each question uses up one of them.
        std::vector<std::string> answers;
        int exitCode;
        // The numbers are the Windows button ids: 2 cancel, 3 abort, 4 retry, 5 ignore.
        std::vector<int> asked;     // the answers the trace shows, in order
        const char* lockedContent;  // the first target afterwards
        bool secondWritten;
    };
    const char* kOld = "old content, longer than the new one";
    // A target that can be opened raises no question at all. With retry, retry, abort the run asks
    // three times, shows 4, 4, 3, ends with status 1 and does not reach the second entry; an
    // ignore leaves the old content and still ends with status 0.
    const Case cases[] = {
        {"not deletable but openable: rewritten and cut", "rw", {}, 0, {}, "new", true},
        {"neither: ignore goes on", "none", {"ignore"}, 0, {5}, kOld, true},
        {"neither: closing the question is ignoring", "none", {"close"}, 0, {2}, kOld, true},
        {"neither: retry asks again, abort stops",
         "none",
         {"retry", "retry", "abort"},
         1,
         {4, 4, 3},
         kOld,
         false},
        {"neither: no answer left means abort", "none", {}, 1, {3}, kOld, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = install() + "\\quenlar.exe";
        const std::string second = install() + "\\second.txt";
        // An earlier case may have written the second file, which would hide that this one did
        // not.
        RemoveTree(second);
        WriteFileBytes(target, kOld);
        PutArchive({{"%InstallDir%\\quenlar.exe", "new"}, {"%InstallDir%\\second.txt", "2"}});
        Locker locker(target, c.share);
        // A helper that failed to take the lock would let the run succeed and make the case
        // meaningless.
        ASSERT_TRUE(locker.held());
        // The lock is what the case says: never deletable, openable only when shared.
        EXPECT_EQ(std::string(c.share) == "rw",
                  FileHandle(::CreateFileW(Widen(target).c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr))
                      .valid());
        ASSERT_FALSE(::DeleteFileW(Widen(target).c_str()));
        std::vector<std::string> extra;
        for (const auto& a : c.answers) extra.insert(extra.end(), {"--answer", a});
        const ProcessResult r = Apply(extra);
        // The lock must go before the checks: under "none" the test could not open the target to
        // read it either.
        locker.Release();

        EXPECT_EQ(c.exitCode, r.exitCode) << r.out << r.err;
        std::vector<int> asked;
        bool errorShown = false;
        for (const std::string& line : SplitLines(r.out)) {
            const std::string prefix = "AskUser\t112\t" + WriteFailure(target) + "\t";
            if (line.starts_with("AskUser")) {
                // Only the first target may raise a question; one about another file fails here.
                ASSERT_TRUE(line.starts_with(prefix)) << line;
                // What follows the prefix is the answer alone, so a line ending in a tab and 5
                // gives 5.
                asked.push_back(std::stoi(line.substr(prefix.size())));
            }
            if (line.starts_with("ShowError")) {
                EXPECT_EQ("ShowError\tОшибка\t" + WriteFailure(target), line);
                errorShown = true;
            }
        }
        EXPECT_EQ(c.asked, asked);
        // The error box belongs to the abort: an ignored target ends the run without one.
        EXPECT_EQ(c.exitCode != 0, errorShown);
        EXPECT_EQ(c.exitCode == 0 ? "Result\ttrue" : "Result\tfalse", SplitLines(r.out).back());
        EXPECT_EQ(c.lockedContent, ReadFileBytes(target));
        EXPECT_EQ(c.secondWritten, Exists(second));
        // Just the targets may be listed, so a staged file left after an ignore or an abort fails
        // the case.
        Lines left = {"quenlar.exe"};
        if (c.secondWritten)
            left.push_back("second.txt");
        EXPECT_EQ(left, ListFolder(install()));
    }
}

// A user who may write the install folder makes a target another name of a file outside it,
// and keeps it open so that the run cannot replace it. An elevated run must not write the
// outside file through it: the entry fails as any target that cannot be written.
TEST_F(DtoolApply, NeverRewritesAHeldTargetThatIsAHardLinkToAnotherFile) {
    const std::string outside = scratch_ / "outside.bin";
    const std::string target = install() + "\\data.bin";
    const std::string kOutside = "the other file's own content";
    WriteFileBytes(outside, kOutside);
    // Now one file has two names. Both lie in the scratch folder, because a hard link cannot cross
    // volumes.
    ASSERT_TRUE(::CreateHardLinkW(Widen(target).c_str(), Widen(outside).c_str(), nullptr));
    PutArchive({{"%InstallDir%\\data.bin", "vendor bytes"}, {"%InstallDir%\\after.txt", "2"}});
    // Neither case may change the linked file or the archive, so both are set up once, before the
    // loop.
    const struct {
        const char* answer;
        int exitCode;
        bool afterWritten;
    } cases[] = {{"abort", 1, false}, {"ignore", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        RemoveTree(install() + "\\after.txt");
        // A lock belongs to the file and not to the name, so holding outside.bin holds data.bin
        // too. The "rw" share is the one under which an ordinary held target is rewritten in
        // place, so here only the second name can be what prevents it.
        Locker locker(outside, "rw");
        ASSERT_TRUE(locker.held());
        const ProcessResult r = Apply({"--answer", c.answer});
        locker.Release();
        EXPECT_EQ(c.exitCode, r.exitCode) << r.out << r.err;
        const Lines lines = SplitLines(r.out);
        // Exactly one question is expected, with 3 for abort or 5 for ignore.
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                                "AskUser\t112\t" + WriteFailure(target) + "\t" +
                                    (c.exitCode == 0 ? "5" : "3")))
            << r.out;
        EXPECT_EQ(kOutside, ReadFileBytes(outside));
        EXPECT_EQ(kOutside, ReadFileBytes(target));  // still the link: the run left it alone
        EXPECT_EQ(c.afterWritten, Exists(install() + "\\after.txt"));
    }
}

// Writes an archive of one large entry piece by piece, without holding it in memory.
void PutLargeArchive(const std::string& path, const std::string& name, int32_t size) {
    // This first record serves only to measure its length. The data block starts after the 4-byte
    // count and the record, and the real record is then built with that offset.
    const std::string record = IndexRecord(StoredName(name), 0);
    const int32_t block = int32_t(4 + record.size());
    // The whole archive up to the content: a count of 1, the index record, then the size that
    // opens the data block.
    const std::string head = Int32Bytes(1) + IndexRecord(StoredName(name), block) + Int32Bytes(size);
    const FileHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD done = 0;
    ASSERT_TRUE(::WriteFile(file.get(), head.data(), DWORD(head.size()), &done, nullptr));
    std::string piece(1 << 20, '\0');
    for (int32_t at = 0; at < size; at += int32_t(piece.size())) {
        // The byte at file position p is the low 8 bits of p * 7 / 5, so position 3 holds 21 / 5 =
        // 4. The test that reads the file back works out the same formula, and the two must stay
        // alike.
        for (size_t i = 0; i < piece.size(); ++i) piece[i] = char((at + i) * 7 / 5);
        // The last piece is cut to what remains when the size is not a whole number of pieces.
        const DWORD n = DWORD(std::min<int64_t>(piece.size(), size - at));
        ASSERT_TRUE(::WriteFile(file.get(), piece.data(), n, &done, nullptr));
    }
}

TEST_F(DtoolApply, AKilledRunLeavesTheOldFileWholeAndTheNextRunCompletesIt) {
    const std::string target = install() + "\\data.bin";
    const std::string old = "the old content, whole";
    WriteFileBytes(target, old);
    const int32_t size = 32 << 20;
    PutLargeArchive(archivePath(), "%InstallDir%\\data.bin", size);

    {
        // The program cannot go past the line after the one the test stopped at, so the kill
        // comes while the file is half copied however fast the copy is.
        ChildProcess dtool(Dtool(),
                           {"apply", "--source", source(), "--install-dir", install(), "--trace"},
                           ChildProcess::Output::Lockstep);
        // The first turn the window gets inside the file: the copy is under way.
        std::string line;
        // The loop also ends when the output does, so the assertion after it tells a run that
        // ended early from one that reached 4 MiB, position 4194304 of 32 MiB.
        while (dtool.ReadLine(line) && line != "SetGaugePosition\t" + std::to_string(4 << 20)) {
        }
        ASSERT_EQ("SetGaugePosition\t" + std::to_string(4 << 20), line);
        dtool.Kill();
    }
    // The target still has its old bytes in the middle of the copy, so the new content was going
    // to another file, the second name in the listing below.
    EXPECT_EQ(old, ReadFileBytes(target));
    // What the killed run left is hidden.
    const Lines killed = ListFolder(install());
    ASSERT_EQ(2u, killed.size());
    EXPECT_EQ("data.bin", killed[0]);
    EXPECT_NE(0u, Attributes(install() + "\\" + killed[1]) & FILE_ATTRIBUTE_HIDDEN);

    const ProcessResult r = Apply();
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    // The second run not only writes the target but also clears away the hidden file of the killed
    // one.
    EXPECT_EQ(Lines{"data.bin"}, ListFolder(install()));
    const std::string written = ReadFileBytes(target);
    // The size must be right before single bytes are indexed. The first byte, one just past the
    // middle and the last one are then enough to notice a shifted or unfinished copy.
    ASSERT_EQ(size_t(size), written.size());
    for (size_t at : {size_t(0), size_t(size / 2) + 3, size_t(size) - 1})
        EXPECT_EQ(char(at * 7 / 5), written[at]) << at;
    // The staged file was hidden; the finished target must not be.
    EXPECT_EQ(0u, Attributes(target) & FILE_ATTRIBUTE_HIDDEN);
}

// A virus scanner or an indexer opens files for a moment, over and over. The run waits for
// each target to be let go and replaces it whole: none is rewritten in place. The run spans
// several of the scanner's rounds, so that some moves meet held targets.
TEST_F(DtoolApply, TargetsThatAScannerHoldsForMomentsAreReplacedWhole) {
    std::vector<ArchiveEntry> entries;
    std::vector<uint64_t> oldIds;
    for (int i = 0; i < 32; ++i) {
        const std::string name = "file" + std::to_string(i) + ".dat";
        WriteFileBytes(install() + "\\" + name, "old " + name);
        // Each content starts with the file's own name, so contents that changed places would be
        // noticed. The 128 KiB that follow give the run its length.
        entries.push_back({"%InstallDir%\\" + name, name + std::string(128 << 10, 'n')});
        // Replacing a file puts another one under its name, with another id, while rewriting in
        // place keeps the id. The ids are taken before the run and compared by the same index
        // afterwards.
        oldIds.push_back(FileId(install() + "\\" + name));
        ASSERT_NE(0u, oldIds.back()) << name;  // an id that could not be read compares nothing
    }
    PutArchive(entries);
    Locker scanner(install(), "scan");
    ASSERT_TRUE(scanner.held());
    const ProcessResult r = Apply();
    scanner.Release();

    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string path = install() + "\\file" + std::to_string(i) + ".dat";
        EXPECT_TRUE(entries[i].content == ReadFileBytes(path)) << path;
        EXPECT_NE(oldIds[i], FileId(path)) << path << " was rewritten in place";
    }
    // As many names as entries, 32: no staged file is left, even after moves that met a held
    // target.
    EXPECT_EQ(entries.size(), ListFolder(install()).size());
}

// While the run holds a sealed archive nobody may write it; one that another program is
// writing is refused unless it is plain.
TEST_F(DtoolApply, NobodyWritesTheSealedArchiveItApplies) {
    WriteFileBytes(install() + "\\quenlar.exe", "OLD");
    const std::vector<ArchiveEntry> entries = {{"%InstallDir%\\quenlar.exe", "MZ new"},
                                               {"%InstallDir%\\second.txt", "2"}};
    WriteFileBytes(archivePath(), SealArchive(BuildArchive(entries)));
    {
        ChildProcess dtool(Dtool(),
                           {"apply", "--source", source(), "--install-dir", install(), "--trace"},
                           ChildProcess::Output::Lockstep);
        std::string line;
        // The caption of the first entry comes after the archive was checked and before its
        // content is written. Lockstep keeps the child from running on to its end, so it still has
        // the archive open when the test tries to write it.
        while (dtool.ReadLine(line) && !line.starts_with("SetFileCaption\tФайл: quenlar.exe")) {
        }
        ASSERT_TRUE(line.starts_with("SetFileCaption")) << line;
        // The test shares both reading and writing, so a sharing violation here comes from how the
        // run itself holds the archive.
        const FileHandle writer(::CreateFileW(Widen(archivePath()).c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
        // Read at once, before another call can change the error code.
        const DWORD error = ::GetLastError();
        EXPECT_FALSE(writer);
        EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), error);
        // The refused writer does not disturb the run, which goes on to a normal end.
        EXPECT_EQ(0, dtool.Finish().exitCode);
    }
    EXPECT_EQ("MZ new", ReadFileBytes(install() + "\\quenlar.exe"));

    // Puts the folder back as it was before the first run, for the opposite order of events: the
    // writer is there first. The sealed case must precede the plain one, which writes second.txt
    // and replaces "OLD".
    RemoveTree(install() + "\\second.txt");
    WriteFileBytes(install() + "\\quenlar.exe", "OLD");
    const struct {
        const char* what;
        std::string archive;
        int exitCode;
        const char* content;
    } cases[] = {
        {"sealed", SealArchive(BuildArchive(entries)), 1, "OLD"},
        {"plain", BuildArchive(entries), 0, "MZ new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(archivePath(), c.archive);
        Locker writer(archivePath(), "write");
        ASSERT_TRUE(writer.held());
        const ProcessResult r = Apply();
        writer.Release();
        EXPECT_EQ(c.exitCode, r.exitCode) << r.out << r.err;
        EXPECT_EQ(c.content, ReadFileBytes(install() + "\\quenlar.exe"));
        if (c.exitCode != 0) {
            // The error is the last line but one, just before the Result line.
            EXPECT_EQ("ShowError\tОшибка\tОшибка чтения архива: \"" + archivePath() + "\".",
                      SplitLines(r.out).end()[-2]);
            EXPECT_EQ(Lines{"quenlar.exe"}, ListFolder(install()));
        }
    }
}

// Wine sets no limit of 260 characters, so this shows an update into such a folder going
// through, not the limit being lifted.
TEST_F(DtoolApply, UpdatesAFolderWhoseFilePathsPassThreeHundredCharacters) {
    std::string deep = install();
    for (const char* level :
         {"Папка с длинным именем, первая из четырёх",
          "second folder with a long name, to pass the old limit",
          "третья папка с длинным именем для проверки",
          "fourth folder of the deep path, with a name of some length", "fifth folder, the last"}) {
        deep += "\\" + std::string(level);
    }
    // The path below the install folder, without its leading backslash, as the stored names need
    // it after the macro.
    const std::string below = deep.substr(install().size() + 1);
    const std::string name = "quenlar-data-file-with-a-long-name.bin";
    // Counted in UTF-16 units, as Windows counts a path. The UTF-8 length would count each
    // Cyrillic letter twice and could pass 300 too early.
    ASSERT_GT(Widen(deep + "\\" + name).size(), 300u);
    MakeFolders(deep);
    WriteFileBytes(deep + "\\" + name, "old");
    // One entry replaces a file at this depth, and the other needs a new folder still deeper.
    PutArchive({{"%InstallDir%\\" + below + "\\" + name, "new"},
                {"%InstallDir%\\" + below + "\\more\\second.txt", "2"}});
    const ProcessResult r = Apply();
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("new", ReadFileBytes(deep + "\\" + name));
    EXPECT_EQ("2", ReadFileBytes(deep + "\\more\\second.txt"));
    EXPECT_EQ((Lines{"more", name}), ListFolder(deep));
}

TEST_F(DtoolApply, AnEmptyFileNameIsATargetThatCannotBeWritten) {
    // The target is the folder itself: it can be neither opened nor created as a file.
    PutArchive({{"%InstallDir%\\sub\\", "x"}, {"%InstallDir%\\after.txt", "after"}});
    const ProcessResult r = Apply({"--answer", "ignore"});
    EXPECT_EQ(0, r.exitCode) << r.out;
    const Lines lines = SplitLines(r.out);
    // One question, answered with 5 for ignore; the next entry is then written as usual.
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                            "AskUser\t112\t" + WriteFailure(install() + "\\sub\\") + "\t5"))
        << r.out;
    EXPECT_EQ("after", ReadFileBytes(install() + "\\after.txt"));
    // The test does not make this folder; the run made it for the entry, and refusing the empty
    // name does not remove it.
    EXPECT_NE(0u, Attributes(install() + "\\sub") & FILE_ATTRIBUTE_DIRECTORY);  // still there
}

TEST_F(DtoolApply, RetryWritesTheTargetOnceItIsReleased) {
    const std::string target = install() + "\\quenlar.exe";
    WriteFileBytes(target, "old");
    PutArchive({{"%InstallDir%\\quenlar.exe", "new"}});
    // With "none" the target can be neither deleted nor opened, so the run has to ask and has no
    // rewrite in place to turn to.
    Locker locker(target, "none");
    ASSERT_TRUE(locker.held());
    // Answers are taken without waiting, so plenty of retries keep the run asking while the
    // helper lets go after the first question.
    std::vector<std::string> args = {"apply",         "--source", source(),
                                     "--install-dir", install(),  "--trace"};
    // Each question takes one retry. If they ran out, the next question would be answered with
    // abort and the run would end with status 1, so the number must outlast the release of the
    // lock.
    for (int i = 0; i < 1500; ++i) args.insert(args.end(), {"--answer", "retry"});
    ChildProcess dtool(Dtool(), args);
    std::string line;
    while (dtool.ReadLine(line) && !line.starts_with("AskUser")) {
    }
    // The first question must be about this target and answered with 4, retry; only then is the
    // lock let go.
    ASSERT_TRUE(line.starts_with("AskUser\t112\t" + WriteFailure(target) + "\t4")) << line;
    locker.Release();
    const ProcessResult r = dtool.Finish();
    EXPECT_EQ(0, r.exitCode) << r.out;
    EXPECT_EQ("Result\ttrue", SplitLines(r.out).back());
    EXPECT_EQ("new", ReadFileBytes(target));
}

TEST_F(DtoolApply, KeepExistingAndAbortAfterReachTheRun) {
    const std::vector<ArchiveEntry> entries = {{"%InstallDir%\\1.txt", "one"},
                                               {"%InstallDir%\\2.txt", "two"},
                                               {"%InstallDir%\\3.txt", "three"},
                                               {"%InstallDir%\\4.txt", "four"}};
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        Lines contents;  // of 1.txt to 4.txt afterwards, "-" for missing
    };
    // With --abort-after 2 the first two files are written and the other two stay missing. With 4,
    // the number of entries, all are written and the status is still 1. With --keep-existing only
    // 1.txt was there before, so it alone stays "old".
    const Case cases[] = {
        {{}, 0, {"one", "two", "three", "four"}},
        {{"--keep-existing"}, 0, {"old", "two", "three", "four"}},
        {{"--abort-after", "2"}, 1, {"one", "two", "-", "-"}},
        {{"--abort-after", "4"}, 1, {"one", "two", "three", "four"}},
    };
    PutArchive(entries);
    for (const Case& c : cases) {
        // The case without options gets a name of its own, because options[0] and back() need at
        // least one element.
        SCOPED_TRACE(c.options.empty() ? "plain" : c.options[0] + " " + c.options.back());
        // Removes the whole folder, since files of an earlier case would pass for written ones.
        RemoveTree(install());
        MakeFolders(install());
        WriteFileBytes(install() + "\\1.txt", "old");
        const ProcessResult r = Apply(c.options);
        EXPECT_EQ(c.exitCode, r.exitCode);
        for (size_t i = 0; i < 4; ++i) {
            const std::string path = install() + "\\" + std::to_string(i + 1) + ".txt";
            EXPECT_EQ(c.contents[i], Exists(path) ? ReadFileBytes(path) : "-") << path;
        }
        // A cancel shows nothing.
        EXPECT_EQ(std::string::npos, r.out.find("ShowError"));
    }
}

// An archive with the integrity record is read whole before anything is written; damaged or
// cut, it leaves the installed product as it was.
TEST_F(DtoolApply, ChecksASealedArchiveBeforeItWritesAnything) {
    const std::string report(5000, 'z');
    const std::vector<ArchiveEntry> entries = {{"%InstallDir%\\quenlar.exe", "MZ new"},
                                               {"%InstallDir%\\Дані\\звіт.txt", report}};
    const std::string bytes = SealArchive(BuildArchive(entries));
    std::string changed = bytes;
    // Goes past the 4-byte size of the second block to byte 100 of its content and flips one bit.
    // The index and the sizes stay valid, so only the integrity record can tell.
    changed[BlockOffsets(entries)[1] + 4 + 100] ^= 0x40;
    // The damage falls in different places: the content, the index, the whole 32-byte record, and
    // the last 7 bytes of that record. The outcome must be the same for all of them.
    const struct {
        const char* what;
        std::string archive;
    } damaged[] = {
        {"a content byte changed", changed},
        {"cut inside the second index record", bytes.substr(0, 50)},
        {"cut just before the record", bytes.substr(0, bytes.size() - 32)},
        {"cut inside the record", bytes.substr(0, bytes.size() - 7)},
    };
    // Written once, before the loop: no damaged archive may change it, and the check after each
    // run would notice.
    WriteFileBytes(install() + "\\quenlar.exe", "OLD");
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(archivePath(), c.archive);
        const ProcessResult r = Apply();
        EXPECT_EQ(1, r.exitCode);
        // The gauge runs to the size of the damaged file, not of the whole archive. The trace has
        // no file caption, so no entry was begun.
        const std::string size = std::to_string(c.archive.size());
        EXPECT_EQ(
            (Lines{
                "SetGaugeMax\t" + size, "SetGaugeVisible\t1", "SetFileCaption\tПроверка архива...",
                "SetGaugePosition\t" + size, "ProcessEvents",
                "ShowError\tОшибка\tАрхив повреждён: \"" + archivePath() + "\".", "Result\tfalse"}),
            SplitLines(r.out));
        EXPECT_EQ((Lines{"quenlar.exe"}), ListFolder(install()));
        EXPECT_EQ("OLD", ReadFileBytes(install() + "\\quenlar.exe"));
    }

    WriteFileBytes(archivePath(), bytes);
    const ProcessResult r = Apply();
    EXPECT_EQ(0, r.exitCode) << r.out;
    const Lines trace = SplitLines(r.out);
    ASSERT_GE(trace.size(), 6u);
    EXPECT_EQ((Lines{"SetFileCaption\tПроверка архива...",
                     "SetGaugePosition\t" + std::to_string(bytes.size()), "ProcessEvents",
                     "SetGaugePosition\t0"}),
              Lines(trace.begin() + 2, trace.begin() + 6));
    EXPECT_EQ("MZ new", ReadFileBytes(install() + "\\quenlar.exe"));
    EXPECT_TRUE(report == ReadFileBytes(install() + "\\Дані\\звіт.txt"));
}

// No archive, or one cut before its count: nothing was applied, and a fleet script must see it.
TEST_F(DtoolApply, WithoutAnArchiveOrItsCountNothingIsWrittenAndTheStatusIsOne) {
    const std::string readError = "Ошибка чтения архива: \"" + archivePath() + "\".";
    const std::string formatError = "Ошибка в формате архива: \"" + archivePath() + "\".";
    // A missing archive is a read error with a gauge maximum of 0. Three bytes can be read but do
    // not fill the 4-byte count, so they are a format error. They are given with their length
    // because two of them are NULs.
    const struct {
        const char* what;
        std::optional<std::string> archive;
        Lines trace;
    } cases[] = {
        {"no archive",
         std::nullopt,
         {"SetGaugeMax\t0", "SetGaugeVisible\t1", "ShowError\tОшибка\t" + readError,
          "Result\tfalse"}},
        {"three bytes",
         std::string("\x01\x00\x00", 3),
         {"SetGaugeMax\t3", "SetGaugeVisible\t1", "ProcessEvents",
          "ShowError\tОшибка\t" + formatError, "Result\tfalse"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::DeleteFileW(Widen(archivePath()).c_str());
        // For nullopt the file stays absent; the deletion above clears what an earlier case left.
        if (c.archive)
            WriteFileBytes(archivePath(), *c.archive);
        const ProcessResult r = Apply();
        EXPECT_EQ(1, r.exitCode);
        EXPECT_EQ(c.trace, SplitLines(r.out));
        EXPECT_TRUE(ListFolder(install()).empty());
    }
}

// An entry whose macro is spelt in another letter case names a relative folder that is not
// there: nothing of it is made in the folder dtool was started in.
TEST_F(DtoolApply, ARelativeFolderThatIsNotThereIsNotMadeInTheCurrentFolder) {
    // A folder made for this test alone, so anything the run creates in its current folder shows
    // up in the listing at the end.
    const std::string current = scratch_ / "current";
    MakeFolders(current);
    PutArchive({{"%installdir%\\x.txt", "x"}});
    wchar_t saved[MAX_PATH];
    const DWORD savedLength = ::GetCurrentDirectoryW(MAX_PATH, saved);
    // The child inherits this folder from the test process. It is set back right after the run,
    // since Windows does not remove a folder that is some process's current one and the scratch
    // folder has to go.
    ASSERT_TRUE(::SetCurrentDirectoryW(Widen(current + "\\").c_str()));
    const ProcessResult r = Apply();
    ::SetCurrentDirectoryW(std::wstring(saved, savedLength).c_str());
    EXPECT_EQ(1, r.exitCode);
    const Lines trace = SplitLines(r.out);
    ASSERT_GE(trace.size(), 2u) << r.out;
    EXPECT_EQ("ShowError\tОшибка\tОшибка создания директории: \"%installdir%\".",
              trace[trace.size() - 2]);
    EXPECT_TRUE(ListFolder(current).empty());
    EXPECT_TRUE(ListFolder(install()).empty());
}

TEST_F(DtoolApply, TakesTheArchiveBesideItselfByDefault) {
    const std::string tool = scratch_ / "tool";
    MakeFolders(tool);
    // The copy runs from a folder with its own archive and gets no --source. The fixture's source
    // folder stays empty, so "beside" can only come from the archive next to the copy.
    ASSERT_TRUE(::CopyFileW(Widen(Dtool()).c_str(), Widen(tool + "\\dtool.exe").c_str(), FALSE));
    const std::string bytes = BuildArchive({{"%InstallDir%\\a.txt", "beside"}});
    WriteFileBytes(tool + "\\ProgramFiles.dt", bytes);
    const ProcessResult r =
        RunProgram(tool + "\\dtool.exe", {"apply", "--install-dir", install(), "--trace"});
    EXPECT_EQ(0, r.exitCode) << r.out;
    EXPECT_EQ("beside", ReadFileBytes(install() + "\\a.txt"));
}

TEST_F(DtoolApply, ShowsPlainLinesAndTheErrorOnStandardError) {
    // The second entry's data block lies beyond the end of the file.
    std::string bytes = BuildArchive({{"%InstallDir%\\a.txt", "a"}, {"%InstallDir%\\b.txt", "b"}});
    const std::vector<int32_t> offsets =
        BlockOffsets({{"%InstallDir%\\a.txt", "a"}, {"%InstallDir%\\b.txt", "b"}});
    // Cuts the plain archive exactly where the second block starts. The index and the first block
    // remain, and there is no integrity record to stop the run beforehand, so a.txt is written
    // before b.txt fails.
    bytes.resize(size_t(offsets[1]));
    WriteFileBytes(archivePath(), bytes);
    const ProcessResult r =
        RunProgram(Dtool(), {"apply", "--source", source(), "--install-dir", install()});
    EXPECT_EQ(1, r.exitCode);
    const Lines out = SplitLines(r.out);
    // Without --trace the output is one line for each entry begun and a closing line. The error
    // itself goes to standard error and names both the archive and the target.
    ASSERT_EQ(3u, out.size()) << r.out;
    EXPECT_NE(std::string::npos, out[0].find("Файл: a.txt..."));
    EXPECT_NE(std::string::npos, out[1].find("Файл: b.txt..."));
    EXPECT_EQ("Обновление не завершено.", out[2]);
    EXPECT_EQ(
        "Ошибка: Ошибка чтения архива: \"" + archivePath() + "\", \"" + install() + "\\b.txt\".\n",
        r.err);
    // What was written before the failure stays.
    EXPECT_EQ("a", ReadFileBytes(install() + "\\a.txt"));
}

TEST_F(DtoolApply, KeepsControlCharactersOfStoredNamesOffTheTerminal) {
    // An escape sequence in a name must not reach a terminal, whatever becomes of the entry.
    PutArchive({{"%InstallDir%\\a\x1b[2J\x1b]0;owned\x07\rb.txt", "x"}});
    const ProcessResult r =
        RunProgram(Dtool(), {"apply", "--source", source(), "--install-dir", install()});
    // Both streams are searched, and the line feed is the only byte below 0x20 allowed. The cast
    // matters: where char is signed, the bytes of Cyrillic letters are negative and would count as
    // control characters.
    for (const std::string* text : {&r.out, &r.err}) {
        EXPECT_EQ(
            text->end(),
            std::find_if(text->begin(), text->end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }))
            << *text;
    }
    EXPECT_NE(std::string::npos, r.out.find("Файл: a?[2J?]0;owned??b.txt...")) << r.out;
}

TEST(DtoolApplyUsage, RefusesBadCommandLinesWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    // From the third case on a valid --install-dir is given, so that only the option under test is
    // wrong. A count has to be above 0 and a number to its end, which rules out both "0" and "2x".
    const Case cases[] = {
        {{"--log="}, "--log needs a file name"},
        {{"--install-dir"}, "needs a value"},
        {{"--install-dir", "C:\\x", "--answer", "maybe"}, "unknown answer 'maybe'"},
        {{"--install-dir", "C:\\x", "--abort-after", "0"}, "--abort-after"},
        {{"--install-dir", "C:\\x", "--abort-after", "2x"}, "--abort-after"},
        {{"--install-dir", "C:\\x", "--trace=1"}, "takes no value"},
        {{"--install-dir", "C:\\x", "--bogus"}, "unknown option '--bogus'"},
        {{"--install-dir", "C:\\x", "extra"}, "unexpected argument 'extra'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"apply"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProgram(Dtool(), args);
        SCOPED_TRACE(c.problem);
        // Status 2 sets a bad command line apart from a run that failed, which gives 1. The
        // problem and the usage go to standard error, and standard output stays empty.
        EXPECT_EQ(2, r.exitCode);
        EXPECT_EQ("", r.out);
        EXPECT_NE(std::string::npos, r.err.find(c.problem)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("usage: dtool apply")) << r.err;
    }
    // Asked for, the usage is a result and not an error: status 0, and on standard output.
    const ProcessResult help = RunProgram(Dtool(), {"apply", "--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_TRUE(help.out.starts_with("usage: dtool apply")) << help.out;
}

}  // namespace
