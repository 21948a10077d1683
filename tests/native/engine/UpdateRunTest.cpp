#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "ArchiveBuilder.h"
#include "MemorySystem.h"
#include "RecordingHost.h"
#include "StagingFile.h"
#include "UpdateRun.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kArchive = "D:\\upd\\ProgramFiles.dt";
const std::string kInstall = "C:\\Program Files\\Polvane\\Quenlar";
constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string ErrorLine(const std::string& text) {
    return "ShowError\tОшибка\t" + text;
}
std::string WriteText(const std::string& target) {
    return "Ошибка записи файла: \"" + target + "\".";
}
std::string EntryReadText(const std::string& target) {
    return "Ошибка чтения архива: \"" + kArchive + "\", \"" + target + "\".";
}
std::string AskLine(const std::string& target, int answer) {
    return "AskUser\t112\t" + WriteText(target) + "\t" + std::to_string(answer);
}

// Content that shows a byte out of place.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    }
    return s;
}

constexpr int64_t kMiB = int64_t{1} << 20;

// The name `name` as looked up inside the open folder `folder`, in the system's log.
std::string In(const std::string& folder, const std::string& name) {
    return folder + "|" + name;
}

// What reaching a folder that exists logs: its drive's root by path, then each name inside
// the folder before it.
Lines Reached(const std::string& folder, const std::string& from = "") {
    Lines lines;
    std::string parent = from;
    size_t start = 0;
    if (from.empty()) {
        parent = folder.substr(0, 2);
        lines.push_back("OpenFolder " + parent + " ok");
        start = 3;
    } else {
        start = from.size() + 1;
    }
    while (start <= folder.size()) {
        const size_t end = std::min(folder.find('\\', start), folder.size());
        lines.push_back("OpenFolderIn " + In(parent, folder.substr(start, end - start)) + " ok");
        parent = folder.substr(0, end);
        start = end + 1;
    }
    return lines;
}

// Before its first file, a folder is swept of hidden leftovers of every staged name, through
// its handle; here none is there.
Lines Swept(const std::string& folder) {
    Lines lines;
    for (const char* number : {"", "2", "3", "4", "5", "6", "7", "8", "9"}) {
        lines.push_back("DeleteHidden " + In(folder, std::string("~upd\u2248") + number + ".tmp") +
                        " failed");
    }
    return lines;
}

Lines Joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The hidden files that take a target's new content are gone once the run is over.
bool StagingLeft(const MemorySystem& sys) {
    const auto all = sys.Listing();
    return std::any_of(all.begin(), all.end(), [](const std::string& path) {
        return path.find("\u2248") != std::string::npos;
    });
}

// Where the data offset of record `i` sits in BuildArchive's output.
size_t OffsetField(const std::vector<ArchiveEntry>& entries, size_t i) {
    size_t position = 4;
    for (size_t j = 0; j < i; ++j) {
        position += 9 + StoredName(entries[j].name).size();
    }
    return position + 4 + StoredName(entries[i].name).size() + 1;
}

// One row of a table of faults on a single entry: the target holds `old`, the archive has the
// entry's new content, the fault is set and the host gives `answers` to the questions.
void ArrangeFault(MemorySystem& s, RecordingHost& h, const std::string& target,
                  const std::string& old, unsigned attributes, const std::string& content,
                  const std::function<void(MemorySystem&)>& fault,
                  const std::vector<int>& answers) {
    s.AddFile(target, old, attributes);
    s.AddFile(kArchive,
              BuildArchive({{"%InstallDir%\\" + target.substr(target.rfind('\\') + 1), content}}));
    fault(s);
    h.answers.assign(answers.begin(), answers.end());
}

// Every run leaves nothing open, the error mode as it was, and probes only quietly.
class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SourceDir = "D:\\upd";
        InstallDir = kInstall;
        BytesDone = BytesTotal = 12345;
        sys.AddFolder(SourceDir);
        sys.AddFolder(InstallDir);
    }
    void TearDown() override {
        EXPECT_EQ(sys.openFiles, 0);
        EXPECT_EQ(sys.errorMode, 0u);
        EXPECT_EQ(sys.unguardedProbes, 0);
    }

    void PutArchive(const std::string& bytes) { sys.AddFile(kArchive, bytes); }
    static std::string Target(const std::string& name) { return kInstall + "\\" + name; }
    std::string Total() const { return std::to_string(sys.Content(kArchive)->size()); }
    bool GaugeFilled() const {
        const auto positions = host.Lines("SetGaugePosition");
        return !positions.empty() && positions.back() == "SetGaugePosition\t" + Total() &&
               host.lines.back() == positions.back();
    }

    MemorySystem sys;
    RecordingHost host;
};

TEST_F(RunTest, WritesEveryEntryAndReportsEachStep) {
    PutArchive(BuildArchive(
        {{"%InstallDir%\\quenlar.exe", "EXE"}, {"%InstallDir%\\Данные\\база.dat", "12345"}}));

    EXPECT_TRUE(RunUpdate(host, sys));

    EXPECT_EQ(sys.Content(Target("quenlar.exe")), "EXE");
    EXPECT_EQ(sys.Content(Target("ДАННЫЕ\\БАЗА.DAT")), "12345");
    EXPECT_EQ(host.lines,
              (Lines{"SetGaugeMax\t" + Total(), "SetGaugeVisible\t1",
                     "SetFileCaption\tФайл: quenlar.exe...", "SetGaugePosition\t3", "ProcessEvents",
                     "SetFileCaption\tФайл: база.dat...", "SetGaugePosition\t8", "ProcessEvents",
                     "SetGaugePosition\t" + Total()}));
    EXPECT_EQ(BytesDone, 8);
    EXPECT_EQ(std::to_string(BytesTotal), Total());
}

TEST_F(RunTest, EveryMacroNamesItsFolder) {
    sys.windowsFolder = "C:\\WIN\\";
    sys.systemFolder = "C:\\WIN\\sys32";
    sys.AddDrive("E:");
    sys.SetRegText(RegRoot::CurrentUser, kShellFolders, "Fonts", "E:\\Шрифты");
    PutArchive(BuildArchive({{"%InstallDir%\\a", "1"},
                             {"%WinDir%\\b", "2"},
                             {"%Fonts%\\c.ttf", "3"},
                             {"%System32%\\d.dll", "4"},
                             {"%InstallDir%\\Sub\\Под\\e", "5"}}));
    EXPECT_TRUE(RunUpdate(host, sys));
    EXPECT_EQ(sys.Content(Target("a")), "1");
    EXPECT_EQ(sys.Content("C:\\WIN\\b"), "2");
    EXPECT_EQ(sys.Content("E:\\Шрифты\\c.ttf"), "3");
    EXPECT_EQ(sys.Content("C:\\WIN\\sys32\\d.dll"), "4");
    EXPECT_EQ(sys.Content(Target("Sub\\Под\\e")), "5");
}

// A download cut short, an archive a virus scanner took away, a share not mounted: nothing
// was applied, and the run says so.
TEST_F(RunTest, AMissingArchiveIsAnArchiveReadError) {
    for (const bool folderOfItsName : {false, true}) {
        SCOPED_TRACE(folderOfItsName);
        MemorySystem s;
        s.AddFolder(kInstall);
        if (folderOfItsName) {
            s.AddFolder(kArchive);
        }
        RecordingHost h;
        const auto before = s.Listing();
        EXPECT_FALSE(RunUpdate(h, s));
        EXPECT_EQ(h.lines, (Lines{"SetGaugeMax\t0", "SetGaugeVisible\t1",
                                  ErrorLine("Ошибка чтения архива: \"" + kArchive + "\".")}));
        EXPECT_EQ(s.Listing(), before);
        EXPECT_EQ(BytesDone, 0);
        EXPECT_EQ(s.openFiles, 0);
    }
}

// A plain archive cut inside its index cannot be told from a shorter one: its complete records
// are all there is.
TEST_F(RunTest, CutIndexWritesNothingAndSucceeds) {
    const std::string one = IndexRecord("%InstallDir%\\x", 100);
    for (const std::string& bytes : {Int32Bytes(1), Int32Bytes(2) + one.substr(0, 5)}) {
        MemorySystem s;
        s.AddFile(kArchive, bytes);
        RecordingHost h;
        const auto before = s.Listing();
        EXPECT_TRUE(RunUpdate(h, s));
        const std::string total = std::to_string(bytes.size());
        EXPECT_EQ(h.lines, (Lines{"SetGaugeMax\t" + total, "SetGaugeVisible\t1", "ProcessEvents",
                                  "SetGaugePosition\t" + total}));
        EXPECT_EQ(s.Listing(), before);
    }
}

// Failures that stop the run: a good first entry is written, the second one fails.
TEST_F(RunTest, FailuresStopTheRunWithTheirText) {
    const std::vector<ArchiveEntry> entries = {{"%InstallDir%\\good.txt", "GOOD"},
                                               {"%InstallDir%\\bad.txt", "NEW CONTENT"}};
    const std::string bytes = BuildArchive(entries);
    const int32_t badBlock = BlockOffsets(entries)[1];
    const size_t badOffsetField = OffsetField(entries, 1);
    const auto withOffset = [&](int32_t offset) {
        std::string b = bytes;
        PatchInt32(b, badOffsetField, offset);
        return b;
    };
    const auto withSize = [&](int32_t size) {
        std::string b = bytes;
        PatchInt32(b, badBlock, size);
        return b;
    };
    const auto withBadName = [&](const std::string& name) {
        return BuildArchive({entries[0], {name, "NEW CONTENT"}});
    };
    const std::string bad = Target("bad.txt");
    const struct {
        const char* what;
        std::string archive;
        std::function<void(MemorySystem&)> fault;
        std::string error;
    } cases[] = {
        {"stored size past the end",
         withOffset(static_cast<int32_t>(bytes.size()) + 10),
         {},
         EntryReadText(bad)},
        {"offset inside the last bytes",
         withOffset(static_cast<int32_t>(bytes.size()) - 2),
         {},
         EntryReadText(bad)},
        {"negative offset", withOffset(-4), {}, EntryReadText(bad)},
        {"negative stored size", withSize(-1), {}, EntryReadText(bad)},
        {"content shorter than its size", withSize(12), {}, EntryReadText(bad)},
        {"block cut inside its size", bytes.substr(0, badBlock + 2), {}, EntryReadText(bad)},
        {"read error in the content", bytes,
         [&](MemorySystem& s) { s.FailReadsFrom(kArchive, badBlock + 6); }, EntryReadText(bad)},
        {"folder cannot be made",
         withBadName("Q:\\nodrive\\bad.txt"),
         {},
         "Ошибка создания директории: \"Q:\\nodrive\"."},
        {"folder refused", withBadName("%InstallDir%\\locked\\bad.txt"),
         [](MemorySystem& s) { s.RefuseFolder(kInstall + "\\locked"); },
         "Ошибка создания директории: \"" + kInstall + "\\locked\"."},
        {"name without backslash", withBadName("bad.txt"), {}, "Ошибка создания директории: \"\"."},
        {"empty name", withBadName(""), {}, "Ошибка создания директории: \"\"."},
        {"fonts value of wrong type", bytes,
         [](MemorySystem& s) { s.SetRegOtherType(RegRoot::CurrentUser, kShellFolders, "Fonts"); },
         "Invalid data type for 'Fonts'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        s.AddFolder(kInstall);
        s.AddFile(bad, "OLD", MemorySystem::kHidden);
        s.AddFile(kArchive, c.archive);
        RecordingHost h;
        if (c.fault) {
            // The registry fault stops every entry, so the good one is judged separately.
            c.fault(s);
        }
        const bool registryFault = c.error.rfind("Invalid", 0) == 0;

        EXPECT_FALSE(RunUpdate(h, s));

        EXPECT_EQ(h.lines.back(), ErrorLine(c.error));
        EXPECT_EQ(h.Lines("ShowError").size(), 1u);
        EXPECT_TRUE(h.Lines("AskUser").empty());
        EXPECT_EQ(s.Content(Target("good.txt")),
                  registryFault ? std::nullopt : std::optional<std::string>("GOOD"));
        // Whatever failed, the old file is there as it was.
        EXPECT_EQ(s.Content(bad), "OLD");
        EXPECT_EQ(s.Attributes(bad), MemorySystem::kHidden);
        EXPECT_FALSE(StagingLeft(s));
        const std::string total = std::to_string(s.Content(kArchive)->size());
        EXPECT_EQ(h.lines[h.lines.size() - 2].rfind("SetGaugePosition\t" + total, 0),
                  std::string::npos);
        EXPECT_EQ(s.openFiles, 0);
        EXPECT_EQ(s.errorMode, 0u);
    }
}

TEST_F(RunTest, ArchiveThatCannotBeOpenedStopsBeforeTheIndex) {
    PutArchive(BuildArchive({{"%InstallDir%\\a", "1"}}));
    sys.MakeUnopenable(kArchive);
    EXPECT_FALSE(RunUpdate(host, sys));
    EXPECT_EQ(host.lines, (Lines{"SetGaugeMax\t" + Total(), "SetGaugeVisible\t1",
                                 ErrorLine("Ошибка чтения архива: \"" + kArchive + "\".")}));
}

// A count out of range, or a file too short to hold one (a download cut before its first
// entry): no update is made of no entries.
TEST_F(RunTest, ArchiveWithoutAValidCountHandlesNoEntry) {
    std::vector<std::string> archives = {"", "\x01", std::string("\x01\x00\x00", 3)};
    for (int32_t count : {0, -1, 1025}) {
        std::string bytes = BuildArchive({{"%InstallDir%\\a", "1"}});
        PatchInt32(bytes, 0, count);
        archives.push_back(bytes);
    }
    for (const std::string& bytes : archives) {
        SCOPED_TRACE(bytes.size());
        MemorySystem s;
        s.AddFile(kArchive, bytes);
        const auto before = s.Listing();
        RecordingHost h;
        EXPECT_FALSE(RunUpdate(h, s));
        EXPECT_EQ(h.lines, (Lines{"SetGaugeMax\t" + std::to_string(bytes.size()),
                                  "SetGaugeVisible\t1", "ProcessEvents",
                                  ErrorLine("Ошибка в формате архива: \"" + kArchive + "\".")}));
        EXPECT_EQ(s.Listing(), before);
    }
}

// A host whose window code fails while an entry is shown.
class ThrowingHost : public RecordingHost {
  public:
    std::function<void()> raise;
    void SetFileCaption(const std::string& text) override {
        RecordingHost::SetFileCaption(text);
        if (lines.size() > 4) {
            raise();
        }
    }
};

TEST_F(RunTest, FailureRaisedInsideAnEntryBecomesTheError) {
    const struct {
        const char* what;
        std::function<void()> raise;
        const char* error;
    } cases[] = {
        {"no memory", [] { throw std::bad_alloc(); }, "Out of memory"},
        {"platform", [] { throw PlatformError("Access violation"); }, "Access violation"},
        {"other", [] { throw std::runtime_error("boom"); }, "boom"},
    };
    for (const auto& c : cases) {
        MemorySystem s;
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\a", "1"}, {"%InstallDir%\\b", "2"}}));
        ThrowingHost h;
        h.raise = c.raise;
        EXPECT_FALSE(RunUpdate(h, s)) << c.what;
        EXPECT_EQ(h.lines.back(), ErrorLine(c.error)) << c.what;
        EXPECT_EQ(s.Content("C:\\a"), std::nullopt);
        EXPECT_EQ(s.Content(kInstall + "\\b"), std::nullopt) << c.what;
        EXPECT_EQ(s.openFiles, 0) << c.what;
    }
}

// The write-failure question: a target that can be neither deleted nor opened.
TEST_F(RunTest, WriteFailureQuestionAnswers) {
    const std::string locked = Target("locked.dll");
    const struct {
        const char* what;
        std::vector<int> answers;
        int refusedOpens;  // negative: never released
        bool result;
        std::string lockedContent;
        bool lastWritten;
    } cases[] = {
        {"abort", {kAnswerAbort}, -1, false, "OLD", false},
        {"no answer left means abort", {}, -1, false, "OLD", false},
        {"retry until released", {kAnswerRetry, kAnswerRetry}, 2, true, "NEW", true},
        {"retry then ignore", {kAnswerRetry, kAnswerIgnore}, -1, true, "OLD", true},
        {"ignore", {kAnswerIgnore}, -1, true, "OLD", true},
        {"closed without a button", {kAnswerCancel}, -1, true, "OLD", true},
        {"retry then abort", {kAnswerRetry, kAnswerAbort}, -1, false, "OLD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        s.AddFile(locked, "OLD", MemorySystem::kReadOnly | MemorySystem::kHidden);
        s.HoldLocked(locked, c.refusedOpens);
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\first", "1"},
                                          {"%InstallDir%\\locked.dll", "NEW"},
                                          {"%InstallDir%\\last", "22"}}));
        RecordingHost h;
        h.answers.assign(c.answers.begin(), c.answers.end());

        EXPECT_EQ(RunUpdate(h, s), c.result);

        std::vector<std::string> asked;
        for (size_t i = 0; i < std::max<size_t>(c.answers.size(), 1); ++i) {
            asked.push_back(AskLine(locked, i < c.answers.size() ? c.answers[i] : kAnswerAbort));
        }
        EXPECT_EQ(h.Lines("AskUser"), asked);
        EXPECT_EQ(s.Content(locked), c.lockedContent);
        EXPECT_EQ(s.Attributes(locked), 0u);  // reset before the first try, kept reset
        EXPECT_EQ(s.Content(Target("first")), "1");
        EXPECT_EQ(s.Content(Target("last")).has_value(), c.lastWritten);
        if (c.result) {
            EXPECT_EQ(BytesDone, 1 + 3 + 2);  // an ignored entry counts as done
            EXPECT_TRUE(h.Lines("ShowError").empty());
        } else {
            EXPECT_EQ(h.lines.back(), ErrorLine(WriteText(locked)));
            EXPECT_EQ(BytesDone, 1);
        }
    }
}

TEST_F(RunTest, ReadOnlyTargetIsReplaced) {
    const std::string target = Target("quenlar.exe");
    sys.AddFile(target, "OLD OLD OLD", MemorySystem::kReadOnly | MemorySystem::kSystem);
    PutArchive(BuildArchive({{"%InstallDir%\\quenlar.exe", "NEW"}}));
    sys.log.clear();
    EXPECT_TRUE(RunUpdate(host, sys));
    EXPECT_EQ(sys.Content(target), "NEW");
    EXPECT_EQ(sys.Attributes(target), 0u);
    // The new content is complete beside it before the old file, read-only, is made to give
    // way.
    // Every name is looked up inside the folder's handle, the attribute reset too.
    const std::string staging = Target("~upd\u2248.tmp");
    const std::string inFolder = In(kInstall, "quenlar.exe");
    EXPECT_EQ(
        sys.log,
        Joined({Reached(kInstall),
                Swept(kInstall),
                {"CreateStaged " + In(kInstall, "~upd\u2248.tmp") + " guarded ok",
                 "Write " + staging + " ok", "Flush " + staging + " ok",
                 "Move " + staging + " -> " + inFolder + " failed", "Normal " + inFolder + " ok",
                 "Move " + staging + " -> " + inFolder + " ok", "Attributes " + target + " ok",
                 "Inherit " + target + " ok", "Close " + target + " ok"}}));
}

// Each folder is opened once, before its first file; every file of it is made, moved and
// opened for a write in place through that folder, so a folder swapped for a junction later
// redirects nothing.
TEST_F(RunTest, EachFolderIsOpenedOnceAndItsFilesAreWrittenThroughIt) {
    const std::string held = Target("held.dat");
    sys.AddFile(held, "OLD");
    sys.HoldUndeletable(held);
    PutArchive(BuildArchive({{"%InstallDir%\\a.txt", "A"},
                             {"%InstallDir%\\held.dat", "NEW"},
                             {"%InstallDir%\\b.txt", "B"}}));
    sys.log.clear();
    EXPECT_TRUE(RunUpdate(host, sys));
    EXPECT_EQ(sys.Content(held), "NEW");
    const Lines reached = Reached(kInstall);
    Lines opened;
    std::copy_if(sys.log.begin(), sys.log.end(), std::back_inserter(opened),
                 [](const std::string& l) { return l.starts_with("OpenFolder"); });
    EXPECT_EQ(opened, reached);
    EXPECT_EQ(Lines(sys.log.begin(), sys.log.begin() + long(reached.size())), reached);
    EXPECT_NE(
        std::find(sys.log.begin(), sys.log.end(), "OpenWrite " + In(kInstall, "held.dat") + " ok"),
        sys.log.end());
}

// A folder that is a junction or a link may lead anywhere: nothing is written into it, and
// its entries meet the write-failure question as any target that cannot be written.
TEST_F(RunTest, AFolderThatIsAReparsePointIsNotWrittenInto) {
    const std::string linked = kInstall + "\\plugins";
    sys.AddFile(linked + "\\p.dll", "OLD");
    sys.MakeReparsePoint(linked);
    PutArchive(BuildArchive(
        {{"%InstallDir%\\plugins\\p.dll", "NEW"}, {"%InstallDir%\\after.txt", "AFTER"}}));
    host.answers = {kAnswerIgnore};
    EXPECT_TRUE(RunUpdate(host, sys));
    EXPECT_EQ(host.Lines("AskUser"), (Lines{AskLine(linked + "\\p.dll", kAnswerIgnore)}));
    EXPECT_EQ(sys.Content(linked + "\\p.dll"), "OLD");
    EXPECT_EQ(sys.Content(Target("after.txt")), "AFTER");
    EXPECT_FALSE(StagingLeft(sys));
}

// A junction higher up leads the folder anywhere just as well: each folder on the way is
// opened inside the one before it, never by a path, and a missing one is made there, so that
// nothing is made or written behind the junction.
TEST_F(RunTest, AJunctionAboveTheFolderLeadsNothingAnywhere) {
    const std::string parent = "C:\\Program Files\\Polvane";
    const std::string target = Target("data.bin");
    const struct {
        const char* what;
        bool folderThere;
    } cases[] = {{"the folder is there behind it", true}, {"the folder is missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        if (c.folderThere) {
            s.AddFile(target, "OLD");
        } else {
            s.AddFolder(parent);
        }
        s.MakeReparsePoint(parent);
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\data.bin", "NEW"}}));
        RecordingHost h;
        h.answers = {kAnswerIgnore};
        s.log.clear();

        EXPECT_EQ(RunUpdate(h, s), c.folderThere);

        EXPECT_EQ(s.Content(target),
                  c.folderThere ? std::optional<std::string>("OLD") : std::nullopt);
        EXPECT_EQ(s.Exists(kInstall), c.folderThere);
        EXPECT_EQ(h.Lines("AskUser").size(), c.folderThere ? 1u : 0u);
        for (const std::string& line : s.log) {
            EXPECT_FALSE(line.starts_with("Folder ")) << line;
            EXPECT_FALSE(line.starts_with("OpenFolder " + kInstall)) << line;
            EXPECT_FALSE(line.starts_with("CreateStaged")) << line;
        }
        EXPECT_NE(std::find(s.log.begin(), s.log.end(),
                            "OpenFolderIn " + In("C:\\Program Files", "Polvane") + " failed"),
                  s.log.end());
    }
}

// A 32-bit program on 64-bit Windows has paths in the system folder redirected, a few
// subfolders excepted; only a call by path follows that, so those folders are opened whole.
TEST_F(RunTest, FoldersInTheSystemFolderAreOpenedByTheirPath) {
    const std::string etc = "C:\\WINDOWS\\system32\\drivers\\etc";
    sys.AddFolder(etc);
    PutArchive(BuildArchive(
        {{"%System32%\\drivers\\etc\\hosts", "127.0.0.1"}, {"%InstallDir%\\data.bin", "NEW"}}));
    sys.log.clear();

    EXPECT_TRUE(RunUpdate(host, sys));

    EXPECT_EQ(sys.Content(etc + "\\hosts"), "127.0.0.1");
    EXPECT_NE(std::find(sys.log.begin(), sys.log.end(), "OpenFolder " + etc + " ok"),
              sys.log.end());
    for (const std::string& line : sys.log) {
        EXPECT_FALSE(line.starts_with("OpenFolderIn C:|WINDOWS")) << line;
    }
    // Elsewhere the walk goes on from the root.
    EXPECT_NE(std::find(sys.log.begin(), sys.log.end(), "OpenFolderIn C:|Program Files ok"),
              sys.log.end());
}

// A name is looked up inside its folder as a call by path would have resolved it: Windows
// drops a trailing dot or blank and takes "/" for "\\", a lookup inside a handle does not.
TEST_F(RunTest, NamesInsideAFolderAreTheOnesAPathWouldReach) {
    sys.AddFolder(Target("docs"));
    PutArchive(
        BuildArchive({{"%InstallDir%\\readme.txt. ", "R"}, {"%InstallDir%\\docs/guide.txt", "G"}}));
    sys.log.clear();
    EXPECT_TRUE(RunUpdate(host, sys));
    EXPECT_EQ(sys.Content(Target("readme.txt")), "R");
    EXPECT_EQ(sys.Content(Target("docs\\guide.txt")), "G");
    const std::string docs = Target("docs");
    for (const std::string& line :
         {"Move " + Target("~upd\u2248.tmp") + " -> " + In(kInstall, "readme.txt") + " ok",
          "OpenFolderIn " + In(kInstall, "docs") + " ok",
          "Move " + docs + "\\~upd\u2248.tmp -> " + In(docs, "guide.txt") + " ok"}) {
        EXPECT_NE(std::find(sys.log.begin(), sys.log.end(), line), sys.log.end()) << line;
    }
}

// A relative folder is taken where the system takes it now and walked like any other; a
// folder opened whole by its path (the system folder) still gets the name a path would reach.
TEST_F(RunTest, RelativeAndSystemFoldersReachTheNamesAPathWould) {
    const std::string work = "C:\\Work";
    sys.AddFolder(work + "\\Quenlar");
    sys.SetCurrentFolder(work);
    InstallDir = "Quenlar";
    const std::string etc = "C:\\WINDOWS\\system32\\drivers\\etc";
    sys.AddFolder(etc);
    PutArchive(BuildArchive({{"%InstallDir%\\readme.txt. ", "R"},
                             {"%InstallDir%\\docs\\guide.txt", "G"},
                             {"%System32%\\drivers/etc\\hosts.", "127.0.0.1"}}));
    sys.log.clear();

    EXPECT_TRUE(RunUpdate(host, sys));

    EXPECT_EQ(sys.Content(work + "\\Quenlar\\readme.txt"), "R");
    EXPECT_EQ(sys.Content(work + "\\Quenlar\\docs\\guide.txt"), "G");
    EXPECT_EQ(sys.Content(etc + "\\hosts"), "127.0.0.1");
    for (const std::string& line :
         {"OpenFolderIn " + In(work, "Quenlar") + " ok",
          "FolderIn " + In(work + "\\Quenlar", "docs") + " ok", "OpenFolder " + etc + " ok"}) {
        EXPECT_NE(std::find(sys.log.begin(), sys.log.end(), line), sys.log.end()) << line;
    }
    for (const std::string& line : sys.log) {
        EXPECT_FALSE(line.starts_with("OpenFolder Quenlar")) << line;
    }
}

// A relative folder is cleaned once, as a call by path cleans it: "..." inside a path is the
// name "..", which the system refuses to open, never the parent; "rel.." reads as "rel.".
TEST_F(RunTest, ARelativeFolderIsCleanedOnceAndNeverClimbs) {
    const std::string work = "C:\\Work";
    sys.AddFolder(work + "\\Quenlar\\rel");
    sys.SetCurrentFolder(work);
    InstallDir = "Quenlar";
    for (const char* name : {"%InstallDir%\\...\\above.txt", "%InstallDir%\\rel..\\in.txt"}) {
        SCOPED_TRACE(name);
        sys.AddFile(kArchive, BuildArchive({{name, "X"}}));
        RecordingHost h;
        h.answers = {kAnswerIgnore};
        sys.log.clear();
        RunUpdate(h, sys);
        // Refused: the write-failure question, or the folder's error.
        EXPECT_EQ(h.Lines("AskUser").size() + h.Lines("ShowError").size(), 1u) << h.Trace();
        EXPECT_FALSE(sys.Exists(work + "\\above.txt"));
        EXPECT_FALSE(sys.Exists(work + "\\Quenlar\\rel\\in.txt"));
        for (const std::string& line : sys.log) {
            EXPECT_EQ(line.find("|.."), std::string::npos) << line;
        }
    }
}

// A file name of dots and blanks alone is cleaned away, and what is left names a folder: no
// A relative folder is made only below a first folder that is there: a macro in another letter
// case stays a name, and nothing of it is made in the folder the program started in (the
// system folder for an elevated run, which is opened by path, or any other).
TEST_F(RunTest, ARelativeFolderWhoseFirstNameIsMissingMakesNothing) {
    const struct {
        const char* current;
        const char* name;
        const char* folder;
    } cases[] = {
        {"C:\\Work", "%installdir%\\x.txt", "%installdir%"},
        {"C:\\Work", "%installdir%\\sub\\x.txt", "%installdir%\\sub"},
        {"C:", "%installdir%\\x.txt", "%installdir%"},
        {"C:\\WINDOWS\\system32", "%installdir%\\x.txt", "%installdir%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " " + c.name);
        MemorySystem s;
        s.AddFolder(c.current);
        s.AddFolder(kInstall);
        s.SetCurrentFolder(c.current);
        s.AddFile(kArchive, BuildArchive({{c.name, "X"}}));
        const auto before = s.Listing();
        RecordingHost h;

        EXPECT_FALSE(RunUpdate(h, s));

        EXPECT_EQ(h.lines.back(),
                  ErrorLine("Ошибка создания директории: \"" + std::string(c.folder) + "\"."));
        EXPECT_EQ(s.Listing(), before);
        EXPECT_EQ(s.openFiles, 0);
    }
}

// file of the folder above takes its place.
TEST_F(RunTest, AFileNameOfDotsAloneReachesNoFile) {
    sys.AddFile(Target("app.exe"), "OLD");
    PutArchive(BuildArchive(
        {{"%InstallDir%\\app.exe\\...", "NEW"}, {"%InstallDir%\\app.exe\\. ", "NEW"}}));
    host.answers = {kAnswerIgnore, kAnswerIgnore};
    RunUpdate(host, sys);
    EXPECT_EQ(sys.Content(Target("app.exe")), "OLD");
}

// In the system folder a file's folder is made only as far as the entry's folder goes, as by
// path, and a folder whose cleaned name the system would clean again is not reached at all.
TEST_F(RunTest, TheSystemFolderIsWrittenOnlyWhereAPathWouldReach) {
    const std::string system = "C:\\WINDOWS\\system32";
    // Windows makes the last entry's folder as "c" and then finds no "c. " for the file (this
    // system makes no such difference and stops there): either way the file has no folder.
    PutArchive(BuildArchive({{"%System32%\\made\\z.dll", "Z"},
                             {"%System32%\\newdir/x.dll", "X"},
                             {"%System32%\\c. \\y.dll", "Y"}}));
    host.answers = {kAnswerIgnore, kAnswerIgnore};

    RunUpdate(host, sys);

    ASSERT_FALSE(host.Lines("AskUser").empty()) << host.Trace();
    EXPECT_EQ(host.Lines("AskUser").front(), AskLine(system + "\\newdir/x.dll", kAnswerIgnore));
    EXPECT_FALSE(sys.Exists(system + "\\newdir"));
    EXPECT_FALSE(sys.Exists(system + "\\c\\y.dll"));
    EXPECT_FALSE(sys.Exists(system + "\\c. \\y.dll"));
    EXPECT_EQ(sys.Content(system + "\\made\\z.dll"), "Z");
}

// A share that grants Change refuses a new file made with an access list of its own: the
// staged file is then made with the folder's access, and nothing is asked of it after the
// move. Elsewhere it is made guarded and takes its folder's access once in place.
TEST_F(RunTest, AStagedFileIsGuardedWhereTheFolderAllowsIt) {
    for (const bool share : {false, true}) {
        SCOPED_TRACE(share ? "a share that grants Change" : "a local folder");
        MemorySystem s;
        s.AddFolder(kInstall);
        if (share) {
            s.RefuseGuardedFiles(kInstall);
        }
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\a.txt", "A"}}));
        RecordingHost h;
        s.log.clear();

        EXPECT_TRUE(RunUpdate(h, s));

        EXPECT_EQ(s.Content(Target("a.txt")), "A");
        const std::string staging = In(kInstall, "~upd\u2248.tmp");
        Lines made;
        std::copy_if(s.log.begin(), s.log.end(), std::back_inserter(made),
                     [](const std::string& l) {
                         return l.starts_with("CreateStaged") || l.starts_with("Inherit") ||
                                l.starts_with("Move") || l.starts_with("Close");
                     });
        const std::string moved =
            "Move " + Target("~upd\u2248.tmp") + " -> " + In(kInstall, "a.txt") + " ok";
        EXPECT_EQ(made, share ? (Lines{"CreateStaged " + staging + " guarded failed",
                                       "CreateStaged " + staging + " plain ok", moved,
                                       "Close " + Target("a.txt") + " ok"})
                              : (Lines{"CreateStaged " + staging + " guarded ok", moved,
                                       "Inherit " + Target("a.txt") + " ok",
                                       "Close " + Target("a.txt") + " ok"}));
    }
}

// A held target is written in place only through a plain file of the folder: a hard link or
// a reparse point there is refused inside the folder's handle, and the entry is a write
// failure.
TEST_F(RunTest, AHeldTargetThatLeadsElsewhereIsNotWrittenInPlace) {
    const std::string target = Target("data.bin");
    for (const bool hardLink : {true, false}) {
        SCOPED_TRACE(hardLink ? "hard link" : "reparse point");
        MemorySystem s;
        s.AddFile(target, "OLD");
        s.HoldUndeletable(target);
        if (hardLink) {
            s.MakeHardLinked(target);
        } else {
            s.MakeReparsePoint(target);
        }
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\data.bin", "NEW"}}));
        RecordingHost h;
        h.answers = {kAnswerIgnore};

        EXPECT_TRUE(RunUpdate(h, s));

        EXPECT_EQ(s.Content(target), "OLD");
        EXPECT_EQ(h.Lines("AskUser"), (Lines{AskLine(target, kAnswerIgnore)}));
        EXPECT_NE(std::find(s.log.begin(), s.log.end(),
                            "OpenWrite " + In(kInstall, "data.bin") + " failed"),
                  s.log.end());
        EXPECT_FALSE(StagingLeft(s));
    }
}

// A read-only name that is a hard link: clearing its attributes would clear them on the file
// outside the folder. The entry fails as a write failure would, the file keeps its attributes.
TEST_F(RunTest, AReadOnlyTargetThatLeadsElsewhereKeepsItsAttributes) {
    const std::string target = Target("data.bin");
    sys.AddFile(target, "OLD", MemorySystem::kReadOnly);
    sys.MakeHardLinked(target);
    PutArchive(BuildArchive({{"%InstallDir%\\data.bin", "NEW"}}));
    host.answers = {kAnswerIgnore};

    EXPECT_TRUE(RunUpdate(host, sys));

    EXPECT_EQ(sys.Content(target), "OLD");
    EXPECT_EQ(sys.Attributes(target), MemorySystem::kReadOnly);
    EXPECT_EQ(host.Lines("AskUser"), (Lines{AskLine(target, kAnswerIgnore)}));
    EXPECT_FALSE(StagingLeft(sys));
}

TEST_F(RunTest, UndeletableTargetIsOverwrittenAndCutToTheNewLength) {
    const std::string target = Target("quenlar.exe");
    sys.AddFile(target, "A MUCH LONGER OLD CONTENT", MemorySystem::kReadOnly);
    sys.HoldUndeletable(target);
    PutArchive(BuildArchive({{"%InstallDir%\\quenlar.exe", "NEW"}}));
    EXPECT_TRUE(RunUpdate(host, sys));
    EXPECT_EQ(sys.Content(target), "NEW");
    EXPECT_TRUE(host.Lines("AskUser").empty());
}

TEST_F(RunTest, StoredSizeZeroMakesAnEmptyFile) {
    sys.AddFile(Target("old.txt"), "OLD");
    PutArchive(BuildArchive({{"%InstallDir%\\new.txt", ""}, {"%InstallDir%\\old.txt", ""}}));
    EXPECT_TRUE(RunUpdate(host, sys));
    EXPECT_EQ(sys.Content(Target("new.txt")), "");
    EXPECT_EQ(sys.Content(Target("old.txt")), "");
}

// A name ending in a separator is a folder's: no file is made for it, neither under the last
// folder's name in the one above nor anywhere else, and a missing folder is made as a path
// would have made it.
TEST_F(RunTest, EmptyFileNameCannotBeCreated) {
    for (const std::string sub : {"", "sub\\"}) {
        SCOPED_TRACE(sub);
        sys.AddFile(kArchive, BuildArchive({{"%InstallDir%\\" + sub, "X"}}));
        RecordingHost h;
        h.answers = {kAnswerAbort};
        sys.log.clear();
        EXPECT_FALSE(RunUpdate(h, sys));
        const std::string target = kInstall + "\\" + sub;
        EXPECT_EQ(h.Lines("AskUser"), (Lines{AskLine(target, 3)}));
        EXPECT_EQ(h.lines.back(), ErrorLine(WriteText(target)));
        const std::string folder = target.substr(0, target.size() - 1);
        EXPECT_TRUE(sys.Exists(folder) && !sys.IsFile(folder));
        for (const std::string& line : sys.log) {
            EXPECT_FALSE(line.starts_with("Create")) << line;
        }
    }
}

// A held target that cannot be written in place (a full disk, a failing medium, a copy that
// cannot be read back) meets the write-failure question as any target that cannot be
// written: the user may free space and retry, skip it or stop. A write that fails before
// the new length is reached leaves the old file whole.
TEST_F(RunTest, AWriteThatFailsInPlaceAsksWhatToDo) {
    const std::string target = Target("data.bin");
    const std::string staged = Target("~upd\u2248.tmp");
    const std::string content = Pattern(2 * kMiB + 7);
    const std::string shorter = std::string(kMiB, 'o');     // the file grows
    const std::string longer = std::string(3 * kMiB, 'o');  // the file is cut
    using Call = MemorySystem::Call;
    struct Case {
        const char* what;
        const std::string& old;
        std::function<void(MemorySystem&)> fault;  // once the staged copy is complete
        std::vector<int> answers;
        bool whole;  // the old file as it was while the question is asked
    };
    const Case cases[] = {
        {"a write fails, abort",
         longer,
         [](MemorySystem& s) { s.FailCalls(Call::Write, 1); },
         {kAnswerAbort},
         true},
        {"a later write fails, ignore",
         longer,
         [](MemorySystem& s) { s.FailCalls(Call::Write, 2); },
         {kAnswerIgnore},
         false},
        {"a write fails, retry",
         longer,
         [](MemorySystem& s) { s.FailCalls(Call::Write, 2); },
         {kAnswerRetry},
         false},
        // Another program fills the disk: the room the next file's copy and then this copy
        // leave is gone too.
        {"no room to grow, from the copy nor from the archive, abort",
         shorter,
         [](MemorySystem& s) { s.FailCalls(Call::Write, 1, 3); },
         {kAnswerAbort},
         true},
        {"no room to grow, space freed, retry",
         shorter,
         [](MemorySystem& s) { s.FailCalls(Call::Write, 1, 3); },
         {kAnswerRetry},
         true},
        {"the cut to the new length fails, abort",
         longer,
         [](MemorySystem& s) { s.FailCalls(Call::Truncate, 1); },
         {kAnswerAbort},
         false},
        {"the flush fails, abort",
         longer,
         [](MemorySystem& s) { s.FailCalls(Call::Flush, 1); },
         {kAnswerAbort},
         false},
        {"the flush fails, retry",
         longer,
         [](MemorySystem& s) { s.FailCalls(Call::Flush, 1); },
         {kAnswerRetry},
         false},
        {"the close fails, ignore",
         longer,
         [](MemorySystem& s) { s.FailCalls(Call::Close, 1); },
         {kAnswerIgnore},
         false},
        {"the copy cannot be read back, abort",
         longer,
         [&](MemorySystem& s) { s.FailReadsFrom(staged, 0); },
         {kAnswerAbort},
         true},
        {"the copy fails halfway, ignore",
         longer,
         [&](MemorySystem& s) { s.FailReadsFrom(staged, kMiB); },
         {kAnswerIgnore},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        s.AddFile(target, c.old);
        s.HoldUndeletable(target);
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\data.bin", content},
                                          {"%InstallDir%\\after.txt", "after"}}));
        s.onSleep = [&](int sleeps) {
            if (sleeps == 1) {
                c.fault(s);
            }
        };
        RecordingHost h;
        h.answers.assign(c.answers.begin(), c.answers.end());
        h.onAskUser = [&] {
            EXPECT_FALSE(StagingLeft(s));  // its space is free again
            if (c.whole) {
                EXPECT_TRUE(s.Content(target) == c.old);
            }
        };
        const int answer = c.answers.back();

        EXPECT_EQ(RunUpdate(h, s), answer != kAnswerAbort);

        Lines asked;
        for (const int a : c.answers) asked.push_back(AskLine(target, a));
        EXPECT_EQ(h.Lines("AskUser"), asked);
        EXPECT_EQ(h.Lines("ShowError"),
                  answer == kAnswerAbort ? Lines{ErrorLine(WriteText(target))} : Lines{});
        if (answer == kAnswerRetry) {
            EXPECT_TRUE(s.Content(target) == content);
        }
        if (c.whole && answer != kAnswerRetry) {
            EXPECT_TRUE(s.Content(target) == c.old);
        }
        EXPECT_EQ(s.Content(Target("after.txt")).has_value(), answer != kAnswerAbort);
        EXPECT_FALSE(StagingLeft(s));
        EXPECT_EQ(s.openFiles, 0);
    }
}

TEST_F(RunTest, LargeEntryIsCopiedWithoutHoldingItWhole) {
    std::string big(5 * 1024 * 1024 + 3, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i % 251);
    }
    sys.AddFile(Target("big.bin"), std::string(7 * 1024 * 1024, 'o'));
    PutArchive(BuildArchive({{"%InstallDir%\\big.bin", big}, {"%InstallDir%\\s", "s"}}));
    EXPECT_TRUE(RunUpdate(host, sys));
    EXPECT_TRUE(sys.Content(Target("big.bin")) == big);
    EXPECT_EQ(sys.Content(Target("s")), "s");
    EXPECT_LE(sys.largestRead, int64_t{1} << 20);
    EXPECT_EQ(BytesDone, static_cast<int32_t>(big.size()) + 1);
}

TEST_F(RunTest, AbortDuringTheThirdOfFiveEntriesFinishesIt) {
    std::vector<ArchiveEntry> entries;
    for (int i = 1; i <= 5; ++i) {
        entries.push_back({"%InstallDir%\\f" + std::to_string(i), std::string(i, 'x')});
    }
    sys.AddFile(Target("f4"), "OLD4");
    PutArchive(BuildArchive(entries));
    host.abortOnProcessEvents = 3;  // the user confirms while the third entry is handled
    EXPECT_FALSE(RunUpdate(host, sys));
    EXPECT_EQ(sys.Content(Target("f3")), "xxx");
    EXPECT_EQ(sys.Content(Target("f4")), "OLD4");
    EXPECT_EQ(sys.Content(Target("f5")), std::nullopt);
    EXPECT_EQ(host.lines.back(), "ProcessEvents");
    EXPECT_EQ(host.Lines("SetFileCaption").size(), 3u);
    EXPECT_TRUE(host.Lines("ShowError").empty());
    EXPECT_EQ(BytesDone, 6);
}

TEST_F(RunTest, AbortWithEmptyIndexFailsSilently) {
    PutArchive("");
    host.abortOnProcessEvents = 1;
    EXPECT_FALSE(RunUpdate(host, sys));
    EXPECT_EQ(host.lines, (Lines{"SetGaugeMax\t0", "SetGaugeVisible\t1", "ProcessEvents"}));
}

TEST_F(RunTest, HeldPauseWaitsBetweenEntries) {
    PutArchive(BuildArchive({{"%InstallDir%\\a", "1"}, {"%InstallDir%\\b", "2"}}));
    host.pausedPolls = 3;
    host.onProcessEvents = [&](int call) {
        if (call == 3) {
            EXPECT_EQ(sys.Content(Target("b")), std::nullopt);  // still waiting
        }
    };
    EXPECT_TRUE(RunUpdate(host, sys));
    EXPECT_EQ(sys.sleeps, 3);
    EXPECT_EQ(host.Lines("ProcessEvents").size(), 2u + 3u);
    EXPECT_EQ(sys.Content(Target("b")), "2");
}

TEST_F(RunTest, PauseHeldWhileAbortingStillStops) {
    PutArchive(BuildArchive({{"%InstallDir%\\a", "1"}, {"%InstallDir%\\b", "2"}}));
    host.pausedPolls = 2;
    host.onProcessEvents = [&](int call) { host.aborted = host.aborted || call == 3; };
    EXPECT_FALSE(RunUpdate(host, sys));
    EXPECT_EQ(sys.Content(Target("b")), std::nullopt);
    EXPECT_EQ(sys.sleeps, 2);
}

TEST_F(RunTest, KeepingExistingTargets) {
    sys.AddFile(Target("kept"), "MINE", MemorySystem::kReadOnly | MemorySystem::kHidden);
    sys.AddFile(Target("broken"), "MINE TOO");
    const std::vector<ArchiveEntry> entries = {{"%InstallDir%\\kept", "NEW"},
                                               {"%InstallDir%\\broken", "NEW!"},
                                               {"%InstallDir%\\fresh", "FRESH"}};
    std::string bytes = BuildArchive(entries);
    // An existing target's block is never read beyond its size, so even a bad one passes.
    PatchInt32(bytes, BlockOffsets(entries)[1], 1000);
    PutArchive(bytes);
    TMessages report;
    BytesDone = 0;
    EXPECT_TRUE(ExtractArchive(host, sys, kArchive, report, false));
    EXPECT_EQ(report.Error, "");
    EXPECT_EQ(sys.Content(Target("kept")), "MINE");
    EXPECT_EQ(sys.Attributes(Target("kept")), MemorySystem::kReadOnly | MemorySystem::kHidden);
    EXPECT_EQ(sys.Content(Target("broken")), "MINE TOO");
    EXPECT_EQ(sys.Content(Target("fresh")), "FRESH");
    EXPECT_EQ(BytesDone, 3 + 1000 + 5);
}

TEST_F(RunTest, RunUpdateCanKeepExistingTargetsToo) {
    sys.AddFile(Target("kept"), "MINE");
    PutArchive(BuildArchive({{"%InstallDir%\\kept", "NEW"}}));
    EXPECT_TRUE(RunUpdate(host, sys, false));
    EXPECT_EQ(sys.Content(Target("kept")), "MINE");
    EXPECT_TRUE(GaugeFilled());
}

TEST_F(RunTest, SharedBlocksCanCarryTheCounterPastTheTotal) {
    const std::string content(100, 'c');
    std::string bytes = Int32Bytes(3);
    const int32_t block = 4 + 3 * (9 + 14);
    for (const char* name : {"%InstallDir%\\1", "%InstallDir%\\2", "%InstallDir%\\3"}) {
        bytes += IndexRecord(name, block);
    }
    ASSERT_EQ(bytes.size(), static_cast<size_t>(block));
    bytes += DataBlock(content);
    PutArchive(bytes);
    EXPECT_TRUE(RunUpdate(host, sys));
    for (const char* name : {"1", "2", "3"}) {
        EXPECT_EQ(sys.Content(Target(name)), content);
    }
    EXPECT_EQ(host.Lines("SetGaugePosition"),
              (Lines{"SetGaugePosition\t100", "SetGaugePosition\t200", "SetGaugePosition\t300",
                     "SetGaugePosition\t" + Total()}));
    EXPECT_GT(BytesDone, BytesTotal);
}

TEST_F(RunTest, BlocksInAnyOrderWithUnusedBytesBetween) {
    const std::vector<ArchiveEntry> entries = {{"%InstallDir%\\one", ""},
                                               {"%InstallDir%\\two", ""}};
    // Index of two records, then junk, the second entry's block, junk, the first entry's block.
    const std::string index =
        Int32Bytes(2) + IndexRecord("%InstallDir%\\one", 0) + IndexRecord("%InstallDir%\\two", 0);
    const std::string second = DataBlock("second");
    std::string bytes = index + "junk" + second + "more junk" + DataBlock("first");
    const auto secondAt = static_cast<int32_t>(index.size() + 4);
    const auto firstAt = static_cast<int32_t>(secondAt + second.size() + 9);
    PatchInt32(bytes, OffsetField(entries, 0), firstAt);
    PatchInt32(bytes, OffsetField(entries, 1), secondAt);
    PutArchive(bytes);
    EXPECT_TRUE(RunUpdate(host, sys));
    EXPECT_EQ(sys.Content(Target("one")), "first");
    EXPECT_EQ(sys.Content(Target("two")), "second");
}

TEST_F(RunTest, CounterWrapsLikeAThirtyTwoBitInteger) {
    // Kept targets read only the stored size, so huge sizes need no content.
    std::string bytes = Int32Bytes(3);
    const int32_t block = 4 + 3 * (9 + 14);
    for (const char* name : {"%InstallDir%\\1", "%InstallDir%\\2", "%InstallDir%\\3"}) {
        bytes += IndexRecord(name, block);
        sys.AddFile(Target(std::string(1, name[13])), "x");
    }
    bytes += Int32Bytes(INT32_MAX);
    PutArchive(bytes);
    EXPECT_TRUE(RunUpdate(host, sys, false));
    EXPECT_EQ(host.Lines("SetGaugePosition"),
              (Lines{"SetGaugePosition\t2147483647", "SetGaugePosition\t-2",
                     "SetGaugePosition\t2147483645", "SetGaugePosition\t" + Total()}));
}

TEST_F(RunTest, ExtractArchiveTellsWhetherItWentThroughTheIndex) {
    const std::string good = BuildArchive({{"%InstallDir%\\a", "1"}});
    std::string badCount = good;
    PatchInt32(badCount, 0, 0);
    const struct {
        const char* what;
        std::string archive;
        int abortOn;
        bool result;
        bool error;
    } cases[] = {
        {"complete", good, 0, true, false},
        {"format error, empty index", badCount, 0, true, true},
        {"aborted", good, 1, false, false},
        {"stopped by an error", BuildArchive({{"nofolder", "1"}}), 0, false, true},
    };
    for (const auto& c : cases) {
        MemorySystem s;
        s.AddFolder(kInstall);
        s.AddFile(kArchive, c.archive);
        RecordingHost h;
        h.abortOnProcessEvents = c.abortOn;
        TMessages report;
        EXPECT_EQ(ExtractArchive(h, s, kArchive, report, true), c.result) << c.what;
        EXPECT_EQ(!report.Error.empty(), c.error) << c.what;
        EXPECT_EQ(s.openFiles, 0) << c.what;
    }
}

TEST_F(RunTest, CountersStartAtZeroOnEveryRun) {
    PutArchive(BuildArchive({{"%InstallDir%\\a", "12"}}));
    EXPECT_TRUE(RunUpdate(host, sys));
    RecordingHost again;
    EXPECT_TRUE(RunUpdate(again, sys));
    EXPECT_EQ(BytesDone, 2);
    EXPECT_EQ(again.Lines("SetGaugePosition").front(), "SetGaugePosition\t2");
}

// A failure at any step of a replacement, before the new file takes the old one's place,
// leaves the old file as it was and no staging file behind.
TEST_F(RunTest, OldTargetSurvivesAFailureAtEveryStepOfItsReplacement) {
    const std::string content = Pattern(3 * kMiB + 5);  // four chunks, the last one short
    const std::vector<ArchiveEntry> entries = {{"%InstallDir%\\first", "1"},
                                               {"%InstallDir%\\data.bin", content},
                                               {"%InstallDir%\\last", "22"}};
    const std::string bytes = BuildArchive(entries);
    const int64_t start = BlockOffsets(entries)[1] + 4;  // where data.bin's content begins
    const std::string target = Target("data.bin");
    using Call = MemorySystem::Call;
    struct Case {
        std::string what;
        std::function<void(MemorySystem&)> fault;
        std::vector<int> answers;  // to the write-failure question
        std::string error;         // empty: the run completes
    };
    std::vector<Case> cases = {
        // "first" has made the first staging file, written once and moved once. data.bin's is
        // tried beside it, then again once it is in place.
        {"staging file cannot be made, abort",
         [](MemorySystem& s) { s.FailCalls(Call::CreateStaged, 2, 2); },
         {kAnswerAbort},
         WriteText(target)},
        {"staging file cannot be made, ignore",
         [](MemorySystem& s) { s.FailCalls(Call::CreateStaged, 2, 2); },
         {kAnswerIgnore},
         ""},
        {"disk full in the middle, abort",
         [](MemorySystem& s) { s.SetFreeSpace(2 * kMiB + 1); },
         {kAnswerAbort},
         WriteText(target)},
        {"flush fails, abort",
         [](MemorySystem& s) { s.FailCalls(Call::Flush, 2); },
         {kAnswerAbort},
         WriteText(target)},
        {"move refused, the old file cannot be opened either, abort",
         [&](MemorySystem& s) {
             s.FailCalls(Call::MoveReplacing, 2, -1);
             s.MakeUnopenable(target);
         },
         {kAnswerAbort},
         WriteText(target)},
        {"old target in use and locked, ignore",
         [&](MemorySystem& s) { s.HoldLocked(target); },
         {kAnswerRetry, kAnswerIgnore},
         ""},
    };
    for (int chunk = 0; chunk < 4; ++chunk) {
        const int64_t at = start + chunk * kMiB;
        const std::string n = std::to_string(chunk + 1);
        cases.push_back({"archive read fails in chunk " + n,
                         [=](MemorySystem& s) { s.FailReadsFrom(kArchive, at); },
                         {},
                         EntryReadText(target)});
        cases.push_back({"archive ends inside chunk " + n,
                         [=](MemorySystem& s) { s.EndReadsAt(kArchive, at + 2); },
                         {},
                         EntryReadText(target)});
        cases.push_back({"writes fail from chunk " + n + " on, abort",
                         [=](MemorySystem& s) { s.FailCalls(Call::Write, chunk + 2, -1); },
                         {kAnswerAbort},
                         WriteText(target)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        s.AddFolder(kInstall);
        s.AddFile(target, "OLD", MemorySystem::kHidden | MemorySystem::kSystem);
        s.AddFile(kArchive, bytes);
        c.fault(s);
        RecordingHost h;
        h.answers.assign(c.answers.begin(), c.answers.end());

        EXPECT_EQ(RunUpdate(h, s), c.error.empty());

        EXPECT_TRUE(s.Content(target) == "OLD");
        EXPECT_FALSE(StagingLeft(s)) << testing::PrintToString(s.Listing());
        EXPECT_EQ(s.Content(Target("first")), "1");
        EXPECT_EQ(s.Content(Target("last")).has_value(), c.error.empty());
        EXPECT_EQ(h.Lines("AskUser").size(), c.answers.size());
        if (c.error.empty()) {
            EXPECT_TRUE(h.Lines("ShowError").empty());
        } else {
            EXPECT_EQ(h.lines.back(), ErrorLine(c.error));
        }
        if (h.Lines("AskUser").empty()) {
            EXPECT_EQ(s.Attributes(target), MemorySystem::kHidden | MemorySystem::kSystem);
        }
        EXPECT_EQ(s.openFiles, 0);
    }
}

// Refusals that give way: the run goes on with the complete new content.
TEST_F(RunTest, ReplacementGoesThroughOnceTheRefusalEnds) {
    const std::string target = Target("data.bin");
    using Call = MemorySystem::Call;
    const struct {
        const char* what;
        std::function<void(MemorySystem&)> fault;
        std::vector<int> answers;
    } cases[] = {
        {"staging file made on retry",
         [](MemorySystem& s) { s.FailCalls(Call::CreateStaged, 1, 1); },
         {kAnswerRetry}},
        {"move refused once", [](MemorySystem& s) { s.FailCalls(Call::MoveReplacing, 1, 1); }, {}},
        {"target in use for good: the old file is rewritten in place",
         [&](MemorySystem& s) { s.HoldUndeletable(target); },
         {}},
        {"move refused for good, then given way on retry",
         [](MemorySystem& s) { s.FailCalls(Call::MoveReplacing, 1, 3); },
         {kAnswerRetry}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        RecordingHost h;
        ArrangeFault(s, h, target, "OLD", MemorySystem::kReadOnly, "NEW", c.fault, c.answers);
        EXPECT_TRUE(RunUpdate(h, s));
        EXPECT_EQ(s.Content(target), "NEW");
        EXPECT_EQ(s.Attributes(target), 0u);
        EXPECT_EQ(h.Lines("AskUser").size(), c.answers.size());
        EXPECT_FALSE(StagingLeft(s));
    }
}

// Every staged file goes through one order: written, flushed, moved, its attributes reset
// through its handle, closed. A power cut after the move finds the new content on the disk, a
// kill before the move finds a hidden leftover that the next run deletes, and the file is
// never closed, for anybody to open, before it is in place. The flush runs on the run's second
// thread while the next file is written, which therefore takes the next name where they share a
// folder; each file is moved once its own flush is through, the last one before the run ends.
TEST_F(RunTest, EveryStagedFileIsFlushedAndInPlaceBeforeItIsClosed) {
    const std::string data = kInstall + "\\Данные";
    PutArchive(BuildArchive({{"%InstallDir%\\quenlar.exe", "EXE"},
                             {"%InstallDir%\\Данные\\база.dat", Pattern(2 * kMiB + 3)},
                             {"%InstallDir%\\Данные\\база.idx", "IDX"},
                             {"%WinDir%\\quenlar.ini", "INI"}}));
    sys.AddFile(Target("quenlar.exe"), "OLD", MemorySystem::kHidden | MemorySystem::kSystem);
    // Each flush takes a moment: a move that did not wait for it would come first in the log.
    sys.onFlush = [](const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    sys.log.clear();

    EXPECT_TRUE(RunUpdate(host, sys));

    const auto staging = [](const std::string& folder, const char* number = "") {
        return folder + "\\~upd\u2248" + number + ".tmp";
    };
    const auto made = [&](const std::string& folder, int writes, const char* number = "") {
        const std::string name = std::string("~upd\u2248") + number + ".tmp";
        Lines calls = {"CreateStaged " + In(folder, name) + " guarded ok"};
        calls.insert(calls.end(), writes, "Write " + staging(folder, number) + " ok");
        return calls;
    };
    const auto placed = [&](const std::string& folder, const std::string& name,
                            const char* number = "") {
        return Lines{"Move " + staging(folder, number) + " -> " + In(folder, name) + " ok",
                     "Attributes " + folder + "\\" + name + " ok",
                     "Inherit " + folder + "\\" + name + " ok",
                     "Close " + folder + "\\" + name + " ok"};
    };
    // Each file is moved once the next one is written. The new folder is made inside the one
    // that holds it, then opened there.
    const Lines expected = Joined({Reached(kInstall),
                                   Swept(kInstall),
                                   made(kInstall, 1),
                                   {"OpenFolderIn " + In(kInstall, "Данные") + " failed",
                                    "FolderIn " + In(kInstall, "Данные") + " ok",
                                    "OpenFolderIn " + In(kInstall, "Данные") + " ok"},
                                   Swept(data),
                                   made(data, 3),
                                   placed(kInstall, "quenlar.exe"),
                                   made(data, 1, "2"),
                                   placed(data, "база.dat"),
                                   {"OpenFolderIn " + In("C:", "WINDOWS") + " ok"},
                                   Swept("C:\\WINDOWS"),
                                   made("C:\\WINDOWS", 1),
                                   placed(data, "база.idx", "2"),
                                   placed("C:\\WINDOWS", "quenlar.ini")});
    Lines flushes;
    Lines rest;
    for (const std::string& line : sys.log) {
        (line.starts_with("Flush ") ? flushes : rest).push_back(line);
    }
    EXPECT_EQ(rest, expected);
    // Where each flush comes: after its file's last write, before its move.
    const auto at = [&](const std::string& line) {
        return std::find(sys.log.begin(), sys.log.end(), line) - sys.log.begin();
    };
    const struct {
        std::string staged;
        std::string moved;
    } files[] = {{staging(kInstall), In(kInstall, "quenlar.exe")},
                 {staging(data), In(data, "база.dat")},
                 {staging(data, "2"), In(data, "база.idx")},
                 {staging("C:\\WINDOWS"), In("C:\\WINDOWS", "quenlar.ini")}};
    EXPECT_EQ(flushes.size(), std::size(files));
    for (const auto& file : files) {
        SCOPED_TRACE(file.moved);
        const auto lastWrite =
            std::find(sys.log.rbegin(), sys.log.rend(), "Write " + file.staged + " ok");
        ASSERT_NE(lastWrite, sys.log.rend());
        const auto flush = at("Flush " + file.staged + " ok");
        EXPECT_LT(sys.log.rend() - lastWrite - 1, flush);
        EXPECT_LT(flush, at("Move " + file.staged + " -> " + file.moved + " ok"));
    }
    for (const std::string& target : {Target("quenlar.exe"), data + "\\база.dat"}) {
        EXPECT_EQ(sys.Attributes(target), 0u) << target;
    }
}

// While one file is flushed the next one is written, and the first stays out of its target's
// place until its flush is through.
TEST_F(RunTest, AFileIsFlushedWhileTheNextIsWritten) {
    const std::string first = Target("first.bin");
    const std::string big = Pattern(5 * kMiB);
    sys.AddFile(first, "OLD");
    PutArchive(BuildArchive({{"%InstallDir%\\first.bin", "NEW"}, {"%InstallDir%\\big.bin", big}}));
    std::mutex mutex;
    std::condition_variable changed;
    bool nextWritten = false;  // 4 MiB of big.bin are in
    bool overlapped = false;   // the first file's flush saw that
    std::atomic<int> flushes = 0;
    sys.onFlush = [&](const std::string&) {
        if (++flushes == 1) {
            std::unique_lock<std::mutex> lock(mutex);
            overlapped =
                changed.wait_for(lock, std::chrono::seconds(10), [&] { return nextWritten; });
        }
    };
    host.onProcessEvents = [&](int call) {
        if (call == 2) {  // the first turn inside big.bin
            EXPECT_EQ(sys.Content(first), "OLD");
            const std::lock_guard<std::mutex> lock(mutex);
            nextWritten = true;
            changed.notify_all();
        }
    };

    EXPECT_TRUE(RunUpdate(host, sys));

    EXPECT_TRUE(overlapped);
    EXPECT_EQ(sys.Content(first), "NEW");
    EXPECT_TRUE(sys.Content(Target("big.bin")) == big);
    EXPECT_FALSE(StagingLeft(sys));
}

// A large file's flush may take seconds; the run waits for it with the window answering.
TEST_F(RunTest, TheWindowAnswersWhileTheFileInHandIsFlushed) {
    PutArchive(BuildArchive({{"%InstallDir%\\a.bin", "A"}}));
    std::atomic<bool> flushing = false;
    std::atomic<int> turns = 0;  // the window's, during the flush
    sys.onFlush = [&](const std::string&) {
        flushing = true;
        for (int i = 0; i < 200 && turns < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        flushing = false;
    };
    host.onProcessEvents = [&](int) {
        if (flushing) {
            ++turns;
        }
    };

    EXPECT_TRUE(RunUpdate(host, sys));

    EXPECT_GE(turns, 2);
    EXPECT_EQ(sys.Content(Target("a.bin")), "A");
}

// A flush that fails is found once the next file is written: that copy is deleted, so that the
// question about the first file meets the disk as a run of one file at a time leaves it, with
// nothing of the next file moved, and the next file is written again after the answer.
TEST_F(RunTest, AFlushThatFailsIsAskedAboutBeforeTheNextFileIsMoved) {
    const std::string a = Target("a.bin");
    const std::string b = Target("b.bin");
    const std::string c = Target("c.bin");
    const std::string nextStaged = Target("~upd\u22482.tmp");  // b's, while a's is in hand
    const struct {
        int answer;
        bool completed;
        const char* a;  // the targets afterwards
        const char* b;
        bool c;
    } cases[] = {
        {kAnswerRetry, true, "NEW A", "NEW B", true},
        {kAnswerIgnore, true, "OLD A", "NEW B", true},
        {kAnswerAbort, false, "OLD A", "OLD B", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.answer);
        MemorySystem s;
        s.AddFile(a, "OLD A");
        s.AddFile(b, "OLD B");
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\a.bin", "NEW A"},
                                          {"%InstallDir%\\b.bin", "NEW B"},
                                          {"%InstallDir%\\c.bin", "NEW C"}}));
        s.FailCalls(MemorySystem::Call::Flush, 1);
        RecordingHost h;
        h.answers = {row.answer};
        h.onAskUser = [&] {
            const Lines log = s.LogSoFar();
            EXPECT_NE(std::find(log.begin(), log.end(), "Write " + nextStaged + " ok"), log.end());
            EXPECT_EQ(s.Content(a), "OLD A");
            EXPECT_EQ(s.Content(b), "OLD B");
            EXPECT_FALSE(StagingLeft(s));
            // The window shows a.bin again, nothing of it counted.
            EXPECT_EQ(h.Lines("SetFileCaption").back(), "SetFileCaption\tФайл: a.bin...");
            EXPECT_EQ(h.Lines("SetGaugePosition").back(), "SetGaugePosition\t0");
        };

        EXPECT_EQ(RunUpdate(h, s), row.completed);

        EXPECT_EQ(h.Lines("AskUser"), Lines{AskLine(a, row.answer)});
        EXPECT_EQ(h.Lines("ShowError"), row.completed ? Lines{} : Lines{ErrorLine(WriteText(a))});
        if (row.completed) {
            // After the answer the window shows b.bin again, written anew.
            const auto asked = std::find_if(h.lines.begin(), h.lines.end(), [](const auto& l) {
                return l.rfind("AskUser", 0) == 0;
            });
            const auto shown = std::find_if(asked, h.lines.end(), [](const auto& l) {
                return l.rfind("SetFileCaption", 0) == 0;
            });
            ASSERT_NE(shown, h.lines.end());
            EXPECT_EQ(*shown, "SetFileCaption\tФайл: b.bin...");
        }
        EXPECT_EQ(s.Content(a), row.a);
        EXPECT_EQ(s.Content(b), row.b);
        EXPECT_EQ(s.Exists(c), row.c);
        // b.bin's first copy is never moved (its second may take the same name).
        EXPECT_EQ(std::find(s.log.begin(), s.log.end(),
                            "Move " + nextStaged + " -> " + In(kInstall, "b.bin") + " ok"),
                  s.log.end());
        EXPECT_FALSE(StagingLeft(s));
        EXPECT_EQ(s.openFiles, 0);
    }
}

// Two files at once must not need more room than a run of one file at a time: where the disk
// holds one at a time, nothing is asked. A full disk while the next file is copied puts the
// file in hand in place first and copies the next one again; a held target that cannot grow
// beside its copy first takes the room of the next file's copy, never the archive's bytes.
TEST_F(RunTest, TwoFilesInHandNeedNoMoreRoomThanOneAtATime) {
    const std::string a = Target("a.bin");
    const std::string b = Target("b.bin");
    const std::string aStaged = Target("~upd\u2248.tmp");
    const struct {
        const char* name;
        size_t aOld;
        bool aHeld;
        size_t bNew;
        int64_t free;  // what one file at a time needs at its peak
        Lines shown;   // the files the window names, in turn
    } cases[] = {
        {"two files replaced", 100, false, 100, 100, {"a.bin", "b.bin"}},
        // While a.bin is written in place the window names it again.
        {"a held target that grows", 50, true, 20, 150, {"a.bin", "b.bin", "a.bin", "b.bin"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        MemorySystem s;
        s.AddFile(a, std::string(row.aOld, 'a'));
        if (row.aHeld) {
            s.HoldUndeletable(a);
        }
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\a.bin", Pattern(100)},
                                          {"%InstallDir%\\b.bin", Pattern(row.bNew)}}));
        s.SetFreeSpace(row.free);
        RecordingHost h;

        EXPECT_TRUE(RunUpdate(h, s));

        EXPECT_TRUE(h.Lines("AskUser").empty());
        EXPECT_EQ(s.Content(a), Pattern(100));
        EXPECT_EQ(s.Content(b), Pattern(row.bNew));
        Lines captions;
        for (const std::string& name : row.shown) {
            captions.push_back("SetFileCaption\tФайл: " + name + "...");
        }
        EXPECT_EQ(h.Lines("SetFileCaption"), captions);
        EXPECT_FALSE(StagingLeft(s));
        if (row.aHeld) {
            // Filled from its copy: the copy goes only once the target is closed.
            const auto closed = std::find(s.log.begin(), s.log.end(), "Close " + a + " ok");
            const auto deleted =
                std::find(s.log.begin(), s.log.end(), "DeleteOpen " + aStaged + " ok");
            ASSERT_NE(deleted, s.log.end());
            EXPECT_LT(closed, deleted);
        }
    }
}

// A file, then a folder of the same name: the folder meets the file in place, as one file at
// a time would, and the run stops on the folder, with no question about the file.
TEST_F(RunTest, AFolderWhereTheFileInHandGoesMeetsThatFile) {
    PutArchive(BuildArchive({{"%InstallDir%\\x", "FILE"}, {"%InstallDir%\\X\\y.txt", "Y"}}));

    EXPECT_FALSE(RunUpdate(host, sys));

    EXPECT_TRUE(host.Lines("AskUser").empty());
    EXPECT_EQ(host.lines.back(), ErrorLine("Ошибка создания директории: \"" + Target("X") + "\"."));
    EXPECT_EQ(sys.Content(Target("x")), "FILE");
    EXPECT_FALSE(StagingLeft(sys));
}

// The user stops the run while the next file is written: the file in hand is put in place
// whole, or, when its flush failed, its old target is left; nothing is asked any more.
TEST_F(RunTest, AbortWhileTheNextFileIsWrittenSettlesTheOneBefore) {
    const std::string a = Target("a.bin");
    const std::string big = Pattern(9 * kMiB);
    for (const bool flushFails : {false, true}) {
        SCOPED_TRACE(flushFails ? "its flush fails" : "its flush goes through");
        MemorySystem s;
        s.AddFile(a, "OLD A");
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\a.bin", "NEW A"},
                                          {"%InstallDir%\\big.bin", big},
                                          {"%InstallDir%\\after", "after"}}));
        if (flushFails) {
            s.FailCalls(MemorySystem::Call::Flush, 1);
        }
        RecordingHost h;
        h.abortOnProcessEvents = 2;  // the first turn inside big.bin

        EXPECT_FALSE(RunUpdate(h, s));

        EXPECT_EQ(s.Content(a), flushFails ? "OLD A" : "NEW A");
        // A file being written when the user stops is finished, as ever, unless the one before
        // it stops the run.
        if (flushFails) {
            EXPECT_FALSE(s.Exists(Target("big.bin")));
        } else {
            EXPECT_TRUE(s.Content(Target("big.bin")) == big);
        }
        EXPECT_FALSE(s.Exists(Target("after")));
        EXPECT_TRUE(h.Lines("AskUser").empty());
        EXPECT_TRUE(h.Lines("ShowError").empty());
        EXPECT_FALSE(StagingLeft(s));
        EXPECT_EQ(s.openFiles, 0);
    }
}

// A host that keeps the outcome of each entry, in the order they are reported.
class OutcomeHost : public RecordingHost {
  public:
    std::vector<std::string> outcomes;  // "written TARGET", ..., in the order reported
    void EntryDone(const std::string& target, EntryOutcome outcome, const std::string&) override {
        const char* names[] = {"written", "kept", "ignored", "failed"};
        outcomes.push_back(std::string(names[static_cast<int>(outcome)]) + " " + target);
    }
};

// A later entry that stops the run (its archive bytes unreadable, its folder refused, a failure
// raised) finds the file in hand settled first, its question asked and answered, as a run of one
// file at a time would have done before it began; the user's Stop there ends the run with that
// file's failure.
TEST_F(RunTest, ALaterFailureSettlesTheFileInHandFirst) {
    const std::string a = Target("a.bin");
    const std::vector<ArchiveEntry> readError = {{"%InstallDir%\\a.bin", "NEW A"},
                                                 {"%InstallDir%\\b.bin", Pattern(100)}};
    const struct {
        const char* what;
        std::string archive;
        std::function<void(MemorySystem&, RecordingHost&)> fault;
        std::string failed;  // the entry as reported
        std::string error;
    } later[] = {
        {"archive read error in its bytes", BuildArchive(readError),
         [&](MemorySystem& s, RecordingHost&) {
             s.FailReadsFrom(kArchive, BlockOffsets(readError)[1] + 50);
         },
         Target("b.bin"), EntryReadText(Target("b.bin"))},
        {"its folder refused",
         BuildArchive({{"%InstallDir%\\a.bin", "NEW A"}, {"%InstallDir%\\locked\\b.bin", "B"}}),
         [](MemorySystem& s, RecordingHost&) { s.RefuseFolder(kInstall + "\\locked"); },
         kInstall + "\\locked\\b.bin", "Ошибка создания директории: \"" + kInstall + "\\locked\"."},
        {"a failure raised", BuildArchive(readError),
         [](MemorySystem&, RecordingHost& h) {
             h.onFileCaption = [](const std::string& text) {
                 if (text.find("b.bin") != std::string::npos) {
                     throw PlatformError("Access violation");
                 }
             };
         },
         "%InstallDir%\\b.bin", "Access violation"},
    };
    const struct {
        const char* what;
        std::vector<int> answers;  // about a.bin; none: its flush goes through
        const char* content;       // of a.bin afterwards
        const char* outcome;       // of a.bin
    } first[] = {
        {"flushed", {}, "NEW A", "written"},
        {"flush fails, retry", {kAnswerRetry}, "NEW A", "written"},
        {"flush fails, ignore", {kAnswerIgnore}, "OLD A", "ignored"},
        {"flush fails, abort", {kAnswerAbort}, "OLD A", "failed"},
    };
    for (const auto& l : later) {
        for (const auto& f : first) {
            SCOPED_TRACE(std::string(l.what) + ", " + f.what);
            MemorySystem s;
            s.AddFolder(kInstall);
            s.AddFile(a, "OLD A");
            s.AddFile(kArchive, l.archive);
            if (!f.answers.empty()) {
                s.FailCalls(MemorySystem::Call::Flush, 1);
            }
            OutcomeHost h;
            l.fault(s, h);
            h.answers.assign(f.answers.begin(), f.answers.end());
            const bool stopped = !f.answers.empty() && f.answers[0] == kAnswerAbort;

            EXPECT_FALSE(RunUpdate(h, s));

            EXPECT_EQ(s.Content(a), f.content);
            Lines asked;
            for (const int answer : f.answers) asked.push_back(AskLine(a, answer));
            EXPECT_EQ(h.Lines("AskUser"), asked);
            Lines outcomes = {std::string(f.outcome) + " " + a};
            if (!stopped) {
                outcomes.push_back("failed " + l.failed);
            }
            EXPECT_EQ(h.outcomes, outcomes);
            EXPECT_EQ(h.Lines("ShowError"), Lines{ErrorLine(stopped ? WriteText(a) : l.error)});
            EXPECT_FALSE(StagingLeft(s));
            EXPECT_EQ(s.openFiles, 0);
        }
    }
}

// A target that a virus scanner or an indexer holds for a moment is waited for a few hundred
// milliseconds, then replaced whole; only one still held after that is rewritten in place,
// from the staged copy, which goes once the target is closed. Throughout the wait the copy
// stays hidden: a run ended there leaves a leftover that the next run deletes, never a file
// that passes for the user's.
TEST_F(RunTest, TargetHeldForAMomentIsWaitedForAndReplacedWhole) {
    const std::string target = Target("data.bin");
    const int tries = 1 + StagingFile::kInUseRetries;
    const struct {
        const char* what;
        int heldMoves;  // moves refused as in use
        bool inPlace;
    } cases[] = {
        {"let go after the first try", 1, false},
        {"let go at the last try", tries - 1, false},
        {"held longer", tries, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        s.AddFile(target, "OLD CONTENT, LONGER THAN THE NEW");
        s.HoldForAMoment(target, c.heldMoves);
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\data.bin", "NEW"}}));
        const std::string staged = Target("~upd\u2248.tmp");
        s.onSleep = [&](int) {
            EXPECT_EQ(s.Attributes(staged), MemorySystem::kHidden);
            EXPECT_EQ(s.Content(target), "OLD CONTENT, LONGER THAN THE NEW");
        };
        RecordingHost h;

        EXPECT_TRUE(RunUpdate(h, s));

        EXPECT_EQ(s.Content(target), "NEW");
        EXPECT_EQ(s.Attributes(target), 0u);
        EXPECT_TRUE(h.Lines("AskUser").empty());
        EXPECT_FALSE(StagingLeft(s));
        EXPECT_EQ(s.sleeps, std::min(c.heldMoves, tries - 1));
        const auto at = [&](const std::string& line) {
            return std::find(s.log.begin(), s.log.end(), line) - s.log.begin();
        };
        const auto inPlace = at("OpenWrite " + In(kInstall, "data.bin") + " ok");
        EXPECT_EQ(inPlace < static_cast<long>(s.log.size()), c.inPlace);
        if (c.inPlace) {
            EXPECT_GE(s.sleptMs, 200);
            EXPECT_LE(s.sleptMs, 1000);
            EXPECT_LT(inPlace, at("Close " + target + " ok"));
            EXPECT_LT(at("Close " + target + " ok"), at("DeleteOpen " + staged + " ok"));
            EXPECT_LT(at("DeleteOpen " + staged + " ok"), at("Close " + staged + " ok"));
        }
    }
}

// A held target is filled from its staged copy, complete and flushed, read back through its
// own handle: the archive is not read again, so a file server failing meanwhile tears nothing.
// What goes past the old end goes in first, the target is cut to its new length, flushed and
// closed, and only then is the copy deleted.
TEST_F(RunTest, AHeldTargetIsFilledFromItsStagedCopy) {
    const std::string target = Target("data.bin");
    const std::string staged = Target("~upd\u2248.tmp");
    const std::string content = Pattern(kMiB + 5);
    for (const std::string& old : {std::string(3 * kMiB, 'o'), std::string(100, 'o')}) {
        SCOPED_TRACE(old.size() > content.size() ? "the file is cut" : "the file grows");
        MemorySystem s;
        s.AddFile(target, old);
        s.HoldUndeletable(target);
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\data.bin", content}}));
        // Once the copy is complete, the archive cannot be read any more.
        s.onSleep = [&](int) { s.FailReadsFrom(kArchive, 0); };
        RecordingHost h;

        EXPECT_TRUE(RunUpdate(h, s));

        EXPECT_TRUE(s.Content(target) == content);
        EXPECT_TRUE(h.Lines("AskUser").empty());
        const auto opened =
            std::find(s.log.begin(), s.log.end(), "OpenWrite " + In(kInstall, "data.bin") + " ok");
        ASSERT_NE(opened, s.log.end());
        EXPECT_EQ(Lines(opened + 1, s.log.end()),
                  (Lines{"Write " + target + " ok", "Write " + target + " ok",
                         "Truncate " + target + " ok", "Flush " + target + " ok",
                         "Close " + target + " ok", "DeleteOpen " + staged + " ok",
                         "Close " + staged + " ok"}));
        EXPECT_FALSE(StagingLeft(s));
    }
}

// Only where the disk cannot hold the target's growth beside its copy is the copy deleted for
// the room and the archive read again; the old file stays whole until then. A copy of 100
// bytes and a file of 50 that grows to 100 do not fit in 120 together.
TEST_F(RunTest, AHeldTargetThatCannotGrowBesideItsCopyIsFilledFromTheArchive) {
    const std::string target = Target("data.bin");
    const std::string staged = Target("~upd\u2248.tmp");
    sys.AddFile(target, std::string(50, 'o'));
    sys.HoldUndeletable(target);
    PutArchive(BuildArchive({{"%InstallDir%\\data.bin", Pattern(100)}}));
    sys.SetFreeSpace(120);

    EXPECT_TRUE(RunUpdate(host, sys));

    EXPECT_EQ(sys.Content(target), Pattern(100));
    EXPECT_TRUE(host.Lines("AskUser").empty());
    const auto opened =
        std::find(sys.log.begin(), sys.log.end(), "OpenWrite " + In(kInstall, "data.bin") + " ok");
    ASSERT_NE(opened, sys.log.end());
    EXPECT_EQ(
        Lines(opened + 1, sys.log.end()),
        (Lines{"Write " + target + " failed", "Truncate " + target + " ok",
               "DeleteOpen " + staged + " ok", "Close " + staged + " ok", "Write " + target + " ok",
               "Write " + target + " ok", "Truncate " + target + " ok", "Flush " + target + " ok",
               "Close " + target + " ok"}));
}

// A staged file that cannot be written whole or flushed (a full disk, a medium pulled out) is a
// write failure of its target: the user may free space and retry, skip it or stop.
TEST_F(RunTest, StagedFileThatCannotBeWrittenAsksWhatToDo) {
    const std::string target = Target("data.bin");
    using Call = MemorySystem::Call;
    const struct {
        const char* what;
        std::function<void(MemorySystem&)> fault;
        std::vector<int> answers;
        bool freeSpaceWhenAsked;
        const char* content;  // of the target afterwards
    } cases[] = {
        {"disk full, space freed, retry",
         [](MemorySystem& s) { s.SetFreeSpace(60); },
         {kAnswerRetry},
         true,
         "NEW"},
        {"disk full, ignore",
         [](MemorySystem& s) { s.SetFreeSpace(60); },
         {kAnswerIgnore},
         false,
         "OLD"},
        {"disk full, abort",
         [](MemorySystem& s) { s.SetFreeSpace(60); },
         {kAnswerAbort},
         false,
         "OLD"},
        {"flush fails, retry",
         [](MemorySystem& s) { s.FailCalls(Call::Flush, 1); },
         {kAnswerRetry},
         false,
         "NEW"},
        {"flush fails, ignore",
         [](MemorySystem& s) { s.FailCalls(Call::Flush, 1); },
         {kAnswerIgnore},
         false,
         "OLD"},
    };
    const std::string content = Pattern(100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        RecordingHost h;
        ArrangeFault(s, h, target, "OLD", 0, content, c.fault, c.answers);
        if (c.freeSpaceWhenAsked) {
            h.onAskUser = [&] { s.SetFreeSpace(-1); };
        }
        const bool stops = c.answers.back() == kAnswerAbort;

        EXPECT_EQ(RunUpdate(h, s), !stops);

        Lines asked;
        for (const int answer : c.answers) asked.push_back(AskLine(target, answer));
        EXPECT_EQ(h.Lines("AskUser"), asked);
        EXPECT_EQ(s.Content(target), std::string(c.content) == "NEW" ? content : c.content);
        EXPECT_EQ(h.Lines("ShowError"), stops ? Lines{ErrorLine(WriteText(target))} : Lines{});
        EXPECT_FALSE(StagingLeft(s));
    }
}

// A close that fails after the move leaves the new file in place without every byte certain,
// attributes that cannot be reset there leave it hidden: skipping it would report the old file
// kept and the run completed. The run stops with the write failure, asking nothing.
TEST_F(RunTest, StagedFileNotConfirmedAfterTheMoveStopsTheRun) {
    const std::string target = Target("data.bin");
    using Call = MemorySystem::Call;
    for (const Call call : {Call::Close, Call::ResetAttributes}) {
        SCOPED_TRACE(call == Call::Close ? "close" : "attributes");
        MemorySystem s;
        s.AddFile(target, "OLD");
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\data.bin", Pattern(100)},
                                          {"%InstallDir%\\after.bin", "after"}}));
        s.FailCalls(call, 1);
        RecordingHost h;
        h.answers.assign({kAnswerIgnore});
        EXPECT_FALSE(RunUpdate(h, s));
        EXPECT_TRUE(h.Lines("AskUser").empty());
        EXPECT_EQ(h.Lines("ShowError"), Lines{ErrorLine(WriteText(target))});
        EXPECT_EQ(s.Content(target), Pattern(100));
        EXPECT_FALSE(s.Exists(Target("after.bin")));
        EXPECT_FALSE(StagingLeft(s));
        EXPECT_EQ(s.openFiles, 0);
    }
}

// Once the user has confirmed the abort, a write failure of the entry under way ends the run
// as aborted: a question would ask about a run that the user has already stopped.
TEST_F(RunTest, WriteFailureAfterTheAbortWasConfirmedAsksNothing) {
    PutArchive(BuildArchive(
        {{"%InstallDir%\\first", "123"}, {"%InstallDir%\\big.bin", Pattern(9 * kMiB)}}));
    sys.AddFile(Target("big.bin"), "OLD");
    host.abortOnProcessEvents = 2;  // the first turn inside big.bin, after 4 MiB
    sys.FailCalls(MemorySystem::Call::Write, 1 + 6);
    EXPECT_FALSE(RunUpdate(host, sys));
    EXPECT_TRUE(host.Lines("AskUser").empty());
    EXPECT_TRUE(host.Lines("ShowError").empty());
    EXPECT_EQ(sys.Content(Target("big.bin")), "OLD");
    EXPECT_EQ(sys.Content(Target("first")), "123");  // flushed meanwhile, and put in place
    EXPECT_FALSE(StagingLeft(sys));
}

// What killed runs left is cleared by the next run that writes into that folder, under any of
// the names; a file of the user's that bears one of them is never touched.
TEST_F(RunTest, StagingNamesLeaveTheUsersFilesAlone) {
    const std::string first = Target("~upd\u2248.tmp");
    const std::string second = Target("~upd\u22482.tmp");
    const std::string last = Target("~upd\u22489.tmp");
    const struct {
        const char* what;
        std::function<void(MemorySystem&)> scene;
        std::vector<std::string> after;  // the folder's listing afterwards, besides the target
        bool usersFile;                  // the first name holds "mine"
    } cases[] = {
        {"leftover of a killed run",
         [&](MemorySystem& s) { s.AddFile(first, "half written", MemorySystem::kHidden); },
         {},
         false},
        {"a file of the user's", [&](MemorySystem& s) { s.AddFile(first, "mine"); }, {first}, true},
        {"a folder of the user's",
         [&](MemorySystem& s) { s.AddFolder(first); },
         {first + "\\"},
         false},
        {"the user's file and a leftover under the next name",
         [&](MemorySystem& s) {
             s.AddFile(first, "mine");
             s.AddFile(second, "half", MemorySystem::kHidden);
         },
         {first},
         true},
        {"leftovers under later names while the first is free",
         [&](MemorySystem& s) {
             s.AddFile(second, "half", MemorySystem::kHidden);
             s.AddFile(last, "half", MemorySystem::kHidden);
         },
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        s.AddFolder(kInstall);
        c.scene(s);
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\quenlar.exe", "NEW"}}));
        RecordingHost h;
        EXPECT_TRUE(RunUpdate(h, s));
        EXPECT_EQ(s.Content(Target("quenlar.exe")), "NEW");
        if (c.usersFile) {
            EXPECT_EQ(s.Content(first), "mine");
            EXPECT_EQ(s.Attributes(first), 0u);
        }
        std::vector<std::string> expected = c.after;
        expected.push_back(Target("quenlar.exe"));
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> listed;
        for (const std::string& path : s.Listing()) {
            if (path.size() > kInstall.size() + 1 && path.rfind(kInstall + "\\", 0) == 0) {
                listed.push_back(path);
            }
        }
        EXPECT_EQ(listed, expected);
        // Through the folder's handle, never by a path looked up again.
        for (const std::string& line : s.log) {
            EXPECT_FALSE(line.starts_with("Delete ")) << line;
        }
    }
}

// Inside a large entry the window gets a turn after every 4 MiB, and a waiting caller between
// any other two pieces of a MiB; the counter and the abort test still move by whole entries.
TEST_F(RunTest, LargeEntryLetsTheWindowAnswerEveryFourMegabytes) {
    const struct {
        int64_t size;
        std::vector<int64_t> within;  // positions shown inside the entry, after "first"
        int betweenPieces;            // whole MiB copied without a turn after them
    } cases[] = {
        {4 * kMiB - 1, {}, 3},
        {4 * kMiB, {}, 4},
        {4 * kMiB + 1, {4 * kMiB}, 3},
        {8 * kMiB, {4 * kMiB}, 7},
        {9 * kMiB + 3, {4 * kMiB, 8 * kMiB}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        MemorySystem s;
        s.AddFolder(kInstall);
        s.AddFile(kArchive, BuildArchive({{"%InstallDir%\\first", "123"},
                                          {"%InstallDir%\\big.bin", std::string(c.size, 'b')}}));
        RecordingHost h;
        EXPECT_TRUE(RunUpdate(h, s));
        Lines expected = {"SetFileCaption\tФайл: big.bin..."};
        for (const int64_t at : c.within) {
            expected.push_back("SetGaugePosition\t" + std::to_string(3 + at));
            expected.push_back("ProcessEvents");
        }
        expected.push_back("SetGaugePosition\t" + std::to_string(3 + c.size));
        expected.push_back("ProcessEvents");
        const auto caption = std::find(h.lines.begin(), h.lines.end(), expected.front());
        ASSERT_NE(caption, h.lines.end());
        EXPECT_EQ(Lines(caption, h.lines.end() - 1), expected);
        EXPECT_EQ(h.betweenPiecesCalls, c.betweenPieces);
        EXPECT_EQ(BytesDone, 3 + c.size);
    }
}

TEST_F(RunTest, CancelConfirmedInsideALargeEntryStopsWhenItIsComplete) {
    const std::string big = Pattern(9 * kMiB);
    PutArchive(BuildArchive({{"%InstallDir%\\first", "123"},
                             {"%InstallDir%\\big.bin", big},
                             {"%InstallDir%\\after", "after"}}));
    host.abortOnProcessEvents = 2;  // the first turn inside big.bin
    host.onProcessEvents = [&](int call) {
        if (call == 2) {  // the target appears only whole
            EXPECT_TRUE(StagingLeft(sys));
            EXPECT_EQ(sys.Content(Target("big.bin")), std::nullopt);
        }
    };
    EXPECT_FALSE(RunUpdate(host, sys));
    EXPECT_TRUE(sys.Content(Target("big.bin")) == big);
    EXPECT_EQ(sys.Content(Target("after")), std::nullopt);
    EXPECT_EQ(BytesDone, 3 + 9 * kMiB);
    EXPECT_EQ(host.Lines("ProcessEvents").size(), 4u);  // first, at 4 and 8 MiB, big.bin done
    EXPECT_TRUE(host.Lines("ShowError").empty());
    EXPECT_FALSE(StagingLeft(sys));
}

}  // namespace
