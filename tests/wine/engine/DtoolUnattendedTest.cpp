// dtool.exe apply as a deployment tool runs it: no --install-dir, the product found on the
// prefix's real disk and registry (32-bit view), and the log it leaves.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "ArchiveBuilder.h"
#include "WineFiles.h"

#include <windows.h>

#include "Handles.h"
#include "WideText.h"

namespace {

using Lines = std::vector<std::string>;

// The path is relative to HKEY_LOCAL_MACHINE. PutEntry and each deletion pass KEY_WOW64_32KEY with
// it, so on 64-bit Windows they reach the 32-bit view; a deletion without that flag would look in
// the other view and leave the entry behind for later tests.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The folder expected when neither a probe nor a registry entry yields one. No test puts the
// product here beforehand, so quenlar.exe appearing in it proves the run wrote it.
const std::string kDefaultFolder = "C:\\Program Files\\Polvane\\Quenlar";
const std::string kProbeFolder = "C:\\Polvane\\Квенлар";
const std::string kDecoyFolder = "C:\\Polvane\\Quenlar";  // any user may make it
// Compared as a whole field of the log's "question" lines, so a change in wording, even of the
// punctuation, fails several tests.
const std::string kNoProduct = "Не обнаружена программа в указанной папке. Продолжить?";

std::string Dtool() {
    return OwnFolder() + "\\dtool.exe";
}

// One installed-programs entry: a subkey of kUninstall and the InstallLocation value in it. With
// REG_DWORD the text is ignored and PutEntry stores a number instead.
struct RegValue {
    std::wstring subkey;
    DWORD type;  // REG_SZ, REG_EXPAND_SZ or REG_DWORD
    std::string text;
};

// Lines without their ends, each split at its tabs.
std::vector<Lines> Fields(const std::string& text) {
    // A line with n tabs gives n + 1 fields, and empty ones are kept: "a\t\tb" becomes "a", "",
    // "b". Even a line without a tab yields one field, which is why callers may read fields[0]
    // unchecked.
    std::vector<Lines> lines;
    for (const std::string& line : SplitLines(text)) {
        Lines fields;
        size_t start = 0;
        // For "Result\ttrue" the tab is at 6, so "Result" is stored and start becomes 7. The next
        // find gives npos, the loop ends, and the push after it stores "true".
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        lines.push_back(fields);
    }
    return lines;
}

std::string MachineName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Going in, size is the buffer's capacity with the terminating null; coming out, it is the
    // name's length without it. The view built from it therefore holds exactly the name.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ::GetComputerNameW(name, &size);
    return Narrow(std::wstring_view(name, size));
}

// The log's lines without the time and the machine, which are checked on the way.
std::vector<Lines> LogEvents(const std::string& log) {
    // A log cut off in the middle of its last line fails here. The checks are EXPECT because
    // gtest's ASSERT macros return without a value and cannot be used in a function that returns
    // one.
    EXPECT_TRUE(log.ends_with("\r\n")) << log;
    std::vector<Lines> events;
    // This checks the shape and not the ranges: date, time to the second, then a signed hour and
    // minute offset. regex_match needs the whole field to fit, so stray text around the time fails
    // too.
    const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d\d:\d\d)");
    for (Lines fields : Fields(log)) {
        // The loop works on its own copy of the fields, so a carriage return left on the last one
        // can be cut off. Otherwise "exit 0" would not compare equal to "exit 0\r".
        if (!fields.empty() && fields.back().ends_with('\r'))
            fields.back().pop_back();
        EXPECT_GE(fields.size(), 3u);
        // A failed EXPECT does not leave the function. Without this, a short line would make the
        // reads below, and fields.begin() + 2, run past the end.
        if (fields.size() < 3)
            continue;
        EXPECT_TRUE(std::regex_match(fields[0], time)) << fields[0];
        EXPECT_EQ(MachineName(), fields[1]);
        // What stays is the event's name and its details: time, machine, "end", "completed", "exit
        // 0" becomes {"end", "completed", "exit 0"}.
        events.emplace_back(fields.begin() + 2, fields.end());
    }
    return events;
}

// Puts the product where the machine's installed-programs list or the usual folders say,
// and takes every trace of it away again.
class DtoolUnattended : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so each starts with its own archive. One entry
    // replaces a file PutProduct may have made; the other needs a subfolder that does not exist
    // yet, with a non-ASCII name.
    DtoolUnattended() {
        MakeFolders(source());
        WriteFileBytes(source() + "\\ProgramFiles.dt",
                       BuildArchive({{"%InstallDir%\\quenlar.exe", "new exe"},
                                     {"%InstallDir%\\Данные\\data.txt", "data"}}));
    }
    // Cleanup is here so that it also runs after an ASSERT has ended the test early. The registry
    // keys and these folders lie outside scratch_ and would steer the folder choice of the next
    // test.
    ~DtoolUnattended() override {
        // Some entries were already deleted by their test. Deleting them again just returns an
        // error, which is ignored.
        for (const RegValue& v : values_) {
            const std::wstring path = kUninstall + L"\\" + v.subkey;
            ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_32KEY, 0);
        }
        for (const std::string& folder : {kDefaultFolder, kProbeFolder, kDecoyFolder}) {
            // The probe and decoy folders share the parent C:\Polvane. While the second still
            // exists, removing the parent fails because it is not empty; the next pass then
            // succeeds.
            RemoveTree(folder);
            // The vendor's folder too, when nothing else is left in it.
            ::RemoveDirectoryW(Widen(folder.substr(0, folder.rfind('\\'))).c_str());
        }
    }

    // The checks are here and not in the constructor because ASSERT needs a function returning
    // void, and a fatal failure in SetUp keeps the test body from running.
    void SetUp() override {
        // Whatever the prefix held before would choose the folder instead of the case.
        ASSERT_FALSE(Exists(kDefaultFolder));
        ASSERT_FALSE(Exists(kProbeFolder));
        ASSERT_FALSE(Exists(kDecoyFolder));
    }

    std::string source() const { return scratch_ / "source"; }

    // The old contents differ from the archive's "new exe", so a test can tell an updated folder
    // from one left alone.
    void PutProduct(const std::string& folder) {
        MakeFolders(folder);
        WriteFileBytes(folder + "\\quenlar.exe", "old exe");
    }

    void PutEntry(const RegValue& v) {
        // Recorded before the key is created, so the destructor covers the entry even if a later
        // step fails.
        values_.push_back(v);
        HKEY key = nullptr;
        const std::wstring path = kUninstall + L"\\" + v.subkey;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                    KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const RegKey owner(key);
        if (v.type == REG_DWORD) {
            // The number itself does not matter; the test that uses this case looks at how a value
            // of the wrong type is reported.
            const DWORD number = 42;
            ::RegSetValueExW(key, L"InstallLocation", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&number), sizeof number);
        } else {
            // The size is in bytes and includes the terminating null, as string values in the
            // registry require: "ab" takes (2 + 1) * 2 = 6 bytes. A REG_EXPAND_SZ text is stored
            // as it stands, its %...% references not expanded.
            const std::wstring text = Widen(v.text);
            ::RegSetValueExW(key, L"InstallLocation", 0, v.type,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD((text.size() + 1) * sizeof(wchar_t)));
        }
    }

    // Passes no --install-dir, so the run has to settle the folder itself. Tests that name the
    // folder call RunProgram directly.
    ProcessResult Apply(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"apply", "--source", source()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProgram(Dtool(), args);
    }

    void ExpectUpdated(const std::string& folder) {
        EXPECT_EQ("new exe", ReadFileBytes(folder + "\\quenlar.exe"));
        EXPECT_EQ("data", ReadFileBytes(folder + "\\Данные\\data.txt"));
    }

    ScratchFolder scratch_;
    std::vector<RegValue> values_;
};

TEST_F(DtoolUnattended, UpdatesTheProductWhereTheWizardWouldFindItAndSaysWhy) {
    struct Case {
        const char* title;
        std::string productFolder;  // where quenlar.exe lies; empty: nowhere
        std::vector<RegValue> entries;
        std::string chosen;  // the folder the run writes into
        std::string why;     // what stderr says after the folder
    };
    // A folder that is neither the default nor a probed one, so the registry entry alone can lead
    // the run to it.
    ScratchFolder elsewhere;
    // The entry in the second case ends in two backslashes, while the chosen folder and the
    // message are expected without them. Entries stay until the destructor runs, so a case added
    // after one that has entries would still see them.
    const Case cases[] = {
        {"a probe finds it",
         kProbeFolder,
         {},
         kProbeFolder,
         "found " + kProbeFolder + "\\quenlar.exe"},
        {"an installed-programs entry names it, trailing backslashes and all",
         elsewhere / "Квенлар 2",
         {{L"Квенлар 2.0", REG_SZ, elsewhere / "Квенлар 2\\\\"}},
         elsewhere / "Квенлар 2",
         "InstallLocation of the installed-programs entry \"Квенлар 2.0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PutProduct(c.productFolder);
        for (const RegValue& v : c.entries) PutEntry(v);

        const ProcessResult r = Apply({"--trace"});
        EXPECT_EQ(0, r.exitCode) << r.err;
        ExpectUpdated(c.chosen);
        // The whole of standard error is compared, so an extra warning fails the case as well.
        EXPECT_EQ("dtool apply: install folder \"" + c.chosen + "\": " + c.why + "\n", r.err);
        // Standard output is the run's trace and nothing else.
        for (const Lines& fields : Fields(r.out)) {
            static const std::regex call(
                "SetGaugeMax|SetGaugeVisible|SetFileCaption|SetGaugePosition|ProcessEvents|Result");
            EXPECT_TRUE(std::regex_match(fields[0], call)) << fields[0];
        }
        EXPECT_EQ("Result\ttrue", SplitLines(r.out).back());
        // A product left in the probe folder would compete with the next case's registry entry.
        RemoveTree(c.productFolder);
    }
}

TEST_F(DtoolUnattended, WithoutTheProductRefusesUnlessToldYes) {
    const std::string log = scratch_ / "update.log";
    // The refused run has to come first: the run with --yes creates the default folder, and the
    // check that nothing was made would then fail.
    const ProcessResult refused = Apply({"--log", log});
    EXPECT_EQ(1, refused.exitCode);
    EXPECT_FALSE(Exists(kDefaultFolder));
    EXPECT_EQ("Обновление не завершено.", SplitLines(refused.out).back());
    // The same reason is expected twice, after the folder on standard error and as the last field
    // of the log's start line.
    const std::string why =
        "the default: no quenlar.exe in the usual folders and no "
        "installed-programs entry naming a folder";
    EXPECT_EQ("dtool apply: install folder \"" + kDefaultFolder + "\": " + why +
                  "\ndtool apply: no quenlar.exe in \"" + kDefaultFolder +
                  "\", so nothing was written. Name the product's folder with --install-dir, "
                  "or add --yes to update into this folder all the same.\n",
              refused.err);

    const ProcessResult yes = Apply({"--yes", "--log", log});
    EXPECT_EQ(0, yes.exitCode) << yes.err;
    ExpectUpdated(kDefaultFolder);

    // Both runs in one log, the first one's lines kept.
    const std::string start[] = {"start", "dtool 1.4.210500", "source " + source(),
                                 "install " + kDefaultFolder, why};
    const Lines startLine(std::begin(start), std::end(start));
    // The question is logged in both runs with the answer taken and where it came from. The
    // refusal has no "written" line between question and end; the accepted run has one for each
    // archive entry, in archive order.
    EXPECT_EQ((std::vector<Lines>{
                  startLine,
                  {"question", kNoProduct, "cancel (no --yes)"},
                  {"end", "not started: no quenlar.exe in the install folder", "exit 1"},
                  startLine,
                  {"question", kNoProduct, "yes (--yes)"},
                  {"written", kDefaultFolder + "\\quenlar.exe"},
                  {"written", kDefaultFolder + "\\Данные\\data.txt"},
                  {"end", "completed", "exit 0"},
              }),
              LogEvents(ReadFileBytes(log)));
}

TEST_F(DtoolUnattended, TakesNoFolderWhenTwoUsualFoldersHoldQuenlarExe) {
    PutProduct(kProbeFolder);
    PutProduct(kDecoyFolder);
    const std::string log = scratch_ / "update.log";
    // --yes is given on purpose: it accepts a folder without the product but does not settle which
    // of two folders is meant, so both must keep their old exe.
    const ProcessResult r = Apply({"--yes", "--log", log});
    EXPECT_EQ(1, r.exitCode);
    for (const std::string& folder : {kProbeFolder, kDecoyFolder}) {
        EXPECT_EQ("old exe", ReadFileBytes(folder + "\\quenlar.exe"));
        EXPECT_FALSE(Exists(folder + "\\Данные"));
    }
    const std::string why = "quenlar.exe is in several folders, \"" + kProbeFolder + "\", \"" +
                            kDecoyFolder + "\", and no installed-programs entry names one";
    EXPECT_EQ("dtool apply: no install folder taken: " + why +
                  ", so nothing was written. Name the product's folder with --install-dir.\n",
              r.err);
    // The start line is still written, with nothing after "install " because no folder was taken.
    // There is no question either, since the run ends before reaching it.
    EXPECT_EQ((std::vector<Lines>{
                  {"start", "dtool 1.4.210500", "source " + source(), "install ", why},
                  {"end", "not started: quenlar.exe is in several folders", "exit 1"},
              }),
              LogEvents(ReadFileBytes(log)));
}

TEST_F(DtoolUnattended, AFolderThatCannotBeMadeStopsBeforeTheRun) {
    // A file stands where the entry's folder would have to be made.
    WriteFileBytes(scratch_ / "blocker", "a file");
    const std::string folder = scratch_ / "blocker\\Квенлар";
    // The path is full and well formed, so the entry is accepted. With --yes answering the
    // missing-product question, the run gets as far as making the folder and fails there.
    PutEntry({L"Квенлар", REG_SZ, folder});
    const std::string log = scratch_ / "update.log";
    const ProcessResult r = Apply({"--yes", "--log", log});
    EXPECT_EQ(1, r.exitCode);
    const Lines err = SplitLines(r.err);
    // Fatal because err[1] is read next. The first line is counted but not compared.
    ASSERT_EQ(2u, err.size()) << r.err;
    EXPECT_EQ("dtool apply: Ошибка создания директории. \"" + folder +
                  "\": name another folder with --install-dir.",
              err[1]);
    EXPECT_EQ("a file", ReadFileBytes(scratch_ / "blocker"));
    const std::vector<Lines> events = LogEvents(ReadFileBytes(log));
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ((Lines{"question", kNoProduct, "yes (--yes)"}), events[1]);
    EXPECT_EQ((Lines{"end", "not started: Ошибка создания директории.", "exit 1"}), events[2]);
}

TEST_F(DtoolUnattended, PassesOverRegistryValuesThatNameNoUsableFolder) {
    wchar_t current[MAX_PATH];
    // GetCurrentDirectoryW returns the length without the null, so the view covers exactly the
    // path. It serves below to show that no folder was made relative to the test's own current
    // folder.
    const std::string cwd =
        Narrow(std::wstring_view(current, ::GetCurrentDirectoryW(MAX_PATH, current)));
    const std::string notFull =
        "it is not a full path (a drive with a backslash, or \\\\server\\share)";
    struct Case {
        const char* title;
        RegValue entry;
        // Having both values among the cases shows that an unusable entry blocks neither the probe
        // nor the fallback to the default.
        bool productInProbe;  // else the default folder is taken, told --yes
        std::string note;     // the line on stderr about the entry
    };
    const Case cases[] = {
        {"a relative path would land in the script's current folder",
         {L"Квенлар", REG_SZ, "Polvane\\Квенлар"},
         false,
         "installed-programs entry \"Квенлар\": InstallLocation \"Polvane\\Квенлар\" not used: " +
             notFull},
        {"a folder on the current drive without its letter",
         {L"Квенлар", REG_SZ, "\\Polvane\\Квенлар"},
         true,
         "installed-programs entry \"Квенлар\": InstallLocation \"\\Polvane\\Квенлар\" not "
         "used: " +
             notFull},
        {"an unexpanded reference",
         {L"Квенлар 3", REG_EXPAND_SZ, "%ProgramFiles%\\Polvane\\Квенлар"},
         false,
         "installed-programs entry \"Квенлар 3\": InstallLocation "
         "\"%ProgramFiles%\\Polvane\\Квенлар\" not used: it holds an unexpanded %...% reference"},
        {"a value that is not text",
         {L"Квенлар", REG_DWORD, ""},
         true,
         "installed-programs entry \"Квенлар\": Invalid data type for 'InstallLocation'; the "
         "entries after it were not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.productInProbe)
            PutProduct(kProbeFolder);
        PutEntry(c.entry);
        const std::string chosen = c.productInProbe ? kProbeFolder : kDefaultFolder;
        const ProcessResult r = Apply({"--yes"});
        EXPECT_EQ(0, r.exitCode) << r.err;
        const Lines err = SplitLines(r.err);
        // One line about the entry and one about the folder, in that order: the entry is reported
        // before the choice is made known.
        ASSERT_EQ(2u, err.size()) << r.err;
        EXPECT_EQ("dtool apply: " + c.note, err[0]);
        EXPECT_TRUE(err[1].starts_with("dtool apply: install folder \"" + chosen + "\": "))
            << err[1];
        ExpectUpdated(chosen);
        EXPECT_FALSE(Exists(cwd + "\\Polvane"));
        // An unexpanded reference taken literally would be a relative path starting with a folder
        // of this very name.
        EXPECT_FALSE(Exists(cwd + "\\%ProgramFiles%"));

        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kUninstall + L"\\" + c.entry.subkey).c_str(),
                          KEY_WOW64_32KEY, 0);
        // The entry and the folder both go before the next case. The run has just written
        // quenlar.exe here, and a later case would find it and choose differently.
        RemoveTree(chosen);
    }
}

// These tests name the folder with --install-dir, so the probes and the registry play no part and
// the log is what varies. The archive and the cleanup come from the base class.
class DtoolLog : public DtoolUnattended {
  protected:
    std::string install() const { return scratch_ / "Квенлар"; }

    // A run logging to `log` that updates the product whatever becomes of the log; the lines
    // it wrote on standard error.
    Lines ApplyLoggingTo(const std::string& log) {
        ::DeleteFileW(Widen(install() + "\\quenlar.exe").c_str());
        // With the exe deleted above, each call proves that this run wrote it; otherwise the file
        // from an earlier call would satisfy ExpectUpdated. On the first call there is nothing to
        // delete and the failure is ignored.
        const ProcessResult r = RunProgram(
            Dtool(), {"apply", "--source", source(), "--install-dir", install(), "--log", log});
        EXPECT_EQ(0, r.exitCode) << r.err;
        ExpectUpdated(install());
        return SplitLines(r.err);
    }
};

TEST_F(DtoolLog, RecordsEveryEntryTheAnswersAndTheOutcome) {
    const std::string log = scratch_ / "журнал.log";
    MakeFolders(install());
    WriteFileBytes(install() + "\\kept.txt", "old");
    // A name ending in a backslash makes a target that cannot be written: the question.
    WriteFileBytes(source() + "\\ProgramFiles.dt", BuildArchive({{"%InstallDir%\\kept.txt", "new"},
                                                                 {"%InstallDir%\\sub\\", "x"},
                                                                 {"%InstallDir%\\b.txt", "b"}}));
    const std::string unwritable = install() + "\\sub\\";
    const std::string question = "Ошибка записи файла: \"" + unwritable + "\".";
    const ProcessResult completed =
        RunProgram(Dtool(), {"apply", "--source", source(), "--install-dir", install(),
                             "--keep-existing", "--answer", "ignore", "--log", log});
    EXPECT_EQ(0, completed.exitCode) << completed.err;
    // Without --keep-existing this run overwrites kept.txt, then meets the same unwritable target.
    // The answer abort ends it there, so b.txt is not logged again.
    const ProcessResult failed =
        RunProgram(Dtool(), {"apply", "--source", source(), "--install-dir", install(), "--trace",
                             "--answer", "abort", "--log", log});
    EXPECT_EQ(1, failed.exitCode) << failed.err;
    // A mistyped share is no update.
    const std::string empty = scratch_ / "empty";
    MakeFolders(empty);
    const ProcessResult nothing =
        RunProgram(Dtool(), {"apply", "--source", empty, "--install-dir", install(), "--log", log});
    EXPECT_EQ(1, nothing.exitCode) << nothing.err;

    const Lines start = {"start", "dtool 1.4.210500", "source " + source(), "install " + install(),
                         "given with --install-dir"};
    // Three runs in one log. The first skips two entries, writes b.txt and still exits 0, since
    // ignoring a failed write counts as completed. The second exits 1 at the unwritable target.
    // The third logs its start line before it fails on the missing archive.
    EXPECT_EQ((std::vector<Lines>{
                  start,
                  {"skipped", install() + "\\kept.txt", "the existing file was kept"},
                  {"question", question, "ignore"},
                  {"skipped", unwritable, "could not be written and was passed over"},
                  {"written", install() + "\\b.txt"},
                  {"end", "completed", "exit 0"},
                  start,
                  {"written", install() + "\\kept.txt"},
                  {"question", question, "abort"},
                  {"failed", unwritable, question},
                  {"error", question},
                  {"end", "not completed", "exit 1"},
                  {"start", "dtool 1.4.210500", "source " + empty, "install " + install(),
                   "given with --install-dir"},
                  {"error", "Ошибка чтения архива: \"" + empty + "\\ProgramFiles.dt\"."},
                  {"end", "not completed", "exit 1"},
              }),
              LogEvents(ReadFileBytes(log)));
}

TEST_F(DtoolLog, ALogThatCannotBeOpenedDoesNotStopTheUpdate) {
    MakeFolders(install());
    const std::string held = scratch_ / "held.log";
    // Share mode 0 makes every other open of this file fail while the handle is open, so holder
    // has to outlive the loop.
    const FileHandle holder(
        ::CreateFileW(Widen(held).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    // Three different reasons for a failed open: a file held by another process, a parent folder
    // that does not exist, and a path that is itself a folder.
    const std::string cases[] = {held, scratch_ / "no such folder\\update.log", scratch_.path()};
    for (const std::string& log : cases) {
        SCOPED_TRACE(log);
        const Lines err = ApplyLoggingTo(log);
        // With --install-dir there is no line about the chosen folder, so the warning stands
        // alone. Its middle part, the reason, differs by case and is left uncompared.
        ASSERT_EQ(1u, err.size()) << testing::PrintToString(err);
        EXPECT_TRUE(err[0].starts_with("dtool apply: cannot open the log \"" + log + "\": "))
            << err[0];
        EXPECT_TRUE(err[0].ends_with("; the update goes on without it")) << err[0];
    }
    // The missing parent folder must be reported, not created.
    EXPECT_FALSE(Exists(scratch_ / "no such folder"));
}

// A run as SYSTEM logging into a folder that users may write: a user makes the log's name
// another name of a file of theirs choosing. Not a line goes there; the update is done.
TEST_F(DtoolLog, ALogThatIsAHardLinkGetsNothingAndTheUpdateIsDone) {
    MakeFolders(install());
    const std::string outside = scratch_ / "outside.txt";
    const std::string log = scratch_ / "update.log";
    WriteFileBytes(outside, "not a log");
    // The new name comes first and the existing file second. It is fatal because without the link
    // the log would be an ordinary new file and the test would prove nothing.
    ASSERT_TRUE(::CreateHardLinkW(Widen(log).c_str(), Widen(outside).c_str(), nullptr));
    EXPECT_EQ((Lines{"dtool apply: will not write the log \"" + log +
                     "\": another name reaches the same file (a hard link); the update goes on "
                     "without it"}),
              ApplyLoggingTo(log));
    // Both names reach the same data, so reading through the original name shows anything written
    // through the link.
    EXPECT_EQ("not a log", ReadFileBytes(outside));
}

// A run as SYSTEM logging into a folder that users may create: a user makes the log's folder,
// or one above it, a junction to a place of their choosing. Wine shows a mount point as that
// kind of reparse point, and with-small-disk makes one, the disk behind it being where the
// junction leads. Not a line goes there; the update is done.
TEST_F(DtoolLog, AJunctionOnTheWayToTheLogGetsNothingAndTheUpdateIsDone) {
    const char* junction = std::getenv("QU_SMALL_DISK_FOLDER");
    const char* behind = std::getenv("QU_SMALL_DISK");
    if (junction == nullptr || behind == nullptr)
        GTEST_SKIP() << "runs under with-small-disk, which mounts the junction";
    MakeFolders(install());
    // Made through the real path so that the second log's folder exists when seen through the
    // junction. Its refusal is then due to the junction and not to a missing folder.
    MakeFolders(std::string(behind) + "\\logs");
    // Taken after "logs" is made, or the listing would differ for that reason alone.
    const Lines before = ListFolder(behind);
    // The junction is the log's own folder in the first path and one level above it in the second,
    // so checking just the nearest folder would let the second through.
    const std::string logs[] = {std::string(junction) + "\\update.log",
                                std::string(junction) + "\\logs\\update.log"};
    for (const std::string& log : logs) {
        SCOPED_TRACE(log);
        EXPECT_EQ((Lines{"dtool apply: cannot open the log \"" + log +
                         "\": it names no file that can be reached one folder at a time (a "
                         "folder on the way is missing, cannot be opened or is a link, or the "
                         "path is a device path); the update goes on without it"}),
                  ApplyLoggingTo(log));
        EXPECT_EQ(before, ListFolder(behind));
        // The listing of the top folder shows names there, so a log written one level down needs
        // its own check.
        EXPECT_EQ(Lines{}, ListFolder(std::string(behind) + "\\logs"));
    }
}

}  // namespace
