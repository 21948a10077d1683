/*
 * Checks string and path helpers, first on plain text and then against a MemorySystem whose
 * folders, registry values and system answers each test sets up. Most tests walk a table: they
 * prepare the state, call the helper, then compare its result and often the log or counters that
 * the system kept. Tests on the fixture share its sys member, and its teardown looks at the error
 * state once the body is done. ExpandPathMacros also reads the global InstallDir, so tests that
 * set it clear it before they end.
 */
#include <gtest/gtest.h>

#include "Global.h"
#include "MemorySystem.h"

namespace {

// Both registry roots use this one key. A user value has the plain name, such as "Fonts", and a
// machine value has "Common " in front of it.
constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Every helper leaves the error mode as it found it and probes only with prompts off.
class PathHelpersTest : public ::testing::Test {
  protected:
    // Runs after the body of each fixture test and looks only at the sys member, so systems
    // declared inside a test are not covered. A test that changes errorMode must set it back to 0
    // before it ends.
    void TearDown() override {
        EXPECT_EQ(sys.errorMode, 0u);
        EXPECT_EQ(sys.unguardedProbes, 0);
    }
    // GoogleTest builds a new fixture object for each test, so counters, log and folders start
    // fresh.
    MemorySystem sys;
};

// The whole run of backslashes at the end goes, even the one that makes a drive root, so "C:\"
// becomes "C:" and text of backslashes alone becomes empty. A forward slash is not trimmed.
TEST(StripTrailingBackslashes, Cases) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\Program Files\\Polvane\\Quenlar\\", "C:\\Program Files\\Polvane\\Quenlar"},
        {"C:\\Program Files\\Polvane\\Quenlar\\\\\\", "C:\\Program Files\\Polvane\\Quenlar"},
        {"C:\\Program Files\\Polvane\\Quenlar", "C:\\Program Files\\Polvane\\Quenlar"},
        {"C:\\", "C:"},
        {"\\\\\\", ""},
        {"", ""},
        {"C:\\dir/", "C:\\dir/"},
        {"C:\\Квенлар\\", "C:\\Квенлар"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripTrailingBackslashes(c.in), c.out) << c.in;
    }
}

// The cut is at the last backslash, which ends up in neither half. Text without one is all file
// name, text that ends in one has an empty file name, and macros stay unexpanded.
TEST(SplitFilePath, Cases) {
    const struct {
        const char* name;
        const char* folder;
        const char* file;
    } cases[] = {
        {"%InstallDir%\\quenlar.exe", "%InstallDir%", "quenlar.exe"},
        {"%InstallDir%\\Data\\base.dat", "%InstallDir%\\Data", "base.dat"},
        {"ProgramFiles.dt", "", "ProgramFiles.dt"},
        {"\\quenlar.exe", "", "quenlar.exe"},
        {"%InstallDir%\\", "%InstallDir%", ""},
        {"", "", ""},
        {"\\", "", ""},
        {"C:\\Шрифты\\Шрифт.ttf", "C:\\Шрифты", "Шрифт.ttf"},
    };
    for (const auto& c : cases) {
        const auto [folder, file] = SplitFilePath(c.name);
        EXPECT_EQ(folder, c.folder) << c.name;
        EXPECT_EQ(file, c.file) << c.name;
    }
}

// One pass from left to right: in "ababab" the match covers positions 0 to 2 and the search
// resumes at 3, leaving "bab". An empty pattern returns the text unchanged.
TEST(ReplaceAll, Cases) {
    const struct {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* out;
    } cases[] = {
        {"a\\b\\c", "\\", "\\\\", "a\\\\b\\\\c"},  // replacements are never searched again
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "x", "y", "abc"},
        {"a-b-c", "-", "", "abc"},
        {"abc", "", "X", "abc"},
        {"%A%%A%", "%A%", "1", "11"},
        {"%a%", "%A%", "1", "%a%"},      // case matters
        {"aXa", "aa", "!", "aXa"},       // no match across what was already passed
        {"ababab", "aba", "-", "-bab"},  // the search goes on after an occurrence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.out) << c.text;
    }
}

// Trimming lets callers append "\name" without doubling the separator. An empty answer stays
// empty.
TEST_F(PathHelpersTest, SystemFoldersLoseTrailingBackslashes) {
    const struct {
        const char* answer;
        const char* result;
    } cases[] = {
        {"C:\\WINDOWS", "C:\\WINDOWS"}, {"C:\\WINDOWS\\", "C:\\WINDOWS"}, {"C:\\", "C:"}, {"", ""}};
    for (const auto& c : cases) {
        sys.windowsFolder = c.answer;
        sys.systemFolder = c.answer;
        EXPECT_EQ(GetWindowsDir(sys), c.result);
        EXPECT_EQ(GetSystemDir(sys), c.result);
    }
}

// A directory search that reports any size, to see how sizes above 2 GiB are cut.
class SizedSystem : public MemorySystem {
  public:
    // Only this exact spelling gets the made-up size; other paths go to the base class, so files
    // and folders added by the test are found as usual.
    std::optional<FoundEntry> FindFirst(const std::string& path) override {
        if (path == "C:\\big") {
            return FoundEntry{false, size};
        }
        return MemorySystem::FindFirst(path);
    }
    uint64_t size = 0;
};

// The result is a signed 32-bit number, so 0x80000000 turns into INT32_MIN and 0x100000005 keeps
// just 5. Missing paths and folders give 0, which callers cannot tell from an empty file.
TEST(FileSizeOf, LowThirtyTwoBitsOfWhatTheSearchFinds) {
    SizedSystem sys;
    sys.AddFile("C:\\five", "12345");
    sys.AddFolder("C:\\folder");
    EXPECT_EQ(FileSizeOf(sys, "C:\\five"), 5);
    EXPECT_EQ(FileSizeOf(sys, "c:\\FIVE"), 5);
    EXPECT_EQ(FileSizeOf(sys, "C:\\missing"), 0);
    EXPECT_EQ(FileSizeOf(sys, "C:\\folder"), 0);
    const struct {
        uint64_t size;
        int32_t result;
    } cases[] = {
        {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000000, INT32_MIN}, {0xFFFFFFFF, -1}, {0x100000005, 5}};
    for (const auto& c : cases) {
        sys.size = c.size;
        EXPECT_EQ(FileSizeOf(sys, "C:\\big"), c.result) << c.size;
    }
}

// The user value is asked first, then the machine value, then a built-in fallback that exists for
// some names. Registry text comes back as stored, including its trailing backslash, and a name
// with no source at all gives empty text.
TEST_F(PathHelpersTest, ShellFolderLookupOrder) {
    const struct {
        const char* what;
        const char* user;     // HKCU value, nullptr: none
        const char* machine;  // HKLM "Common ..." value, nullptr: none
        const char* name;
        const char* result;
    } cases[] = {
        {"user value wins", "D:\\UserFonts\\", "E:\\Common", "Fonts", "D:\\UserFonts\\"},
        {"empty user value counts as missing", "", "E:\\Common", "Fonts", "E:\\Common"},
        {"machine value", nullptr, "E:\\Common", "Fonts", "E:\\Common"},
        {"fonts fallback", nullptr, nullptr, "Fonts", "C:\\WINDOWS\\Fonts"},
        {"programs fallback", nullptr, nullptr, "Programs",
         "C:\\Documents and Settings\\All Users\\Главное меню\\Программы"},
        {"desktop fallback", nullptr, nullptr, "Desktop",
         "C:\\Documents and Settings\\All Users\\Рабочий стол"},
        {"appdata fallback", nullptr, nullptr, "AppData",
         "C:\\Documents and Settings\\All Users\\Application Data"},
        {"fallback names match exactly", nullptr, nullptr, "fonts", ""},
        {"no fallback", nullptr, nullptr, "Personal", ""},
        {"no fallback, empty values", "", "", "Personal", ""},
    };
    for (const auto& c : cases) {
        // A new system for each row keeps values of earlier rows from answering the lookup.
        MemorySystem s;
        // A null pointer leaves the value absent, while "" stores an empty one; the table needs
        // both to show that they lead to the same next step.
        if (c.user) {
            s.SetRegText(RegRoot::CurrentUser, kShellFolders, c.name, c.user);
        }
        if (c.machine) {
            s.SetRegText(RegRoot::LocalMachine, kShellFolders, std::string("Common ") + c.name,
                         c.machine);
        }
        EXPECT_EQ(GetShellFolder(s, c.name), c.result) << c.what;
    }
    // The fallback follows the system's answer, stripped.
    sys.windowsFolder = "D:\\WIN\\";
    EXPECT_EQ(GetShellFolder(sys, "Fonts"), "D:\\WIN\\Fonts");
}

// A value of the wrong type ends the lookup with an exception instead of passing on to the next
// source. The message carries the name as it was looked up, with "Common " for the machine value.
TEST_F(PathHelpersTest, ShellFolderOfWrongTypeRaisesWithTheValueName) {
    MemorySystem user;
    user.SetRegOtherType(RegRoot::CurrentUser, kShellFolders, "Fonts");
    // This usable machine value shows that the bad user value is not skipped in its favour.
    user.SetRegText(RegRoot::LocalMachine, kShellFolders, "Common Fonts", "E:\\F");
    MemorySystem machine;
    machine.SetRegOtherType(RegRoot::LocalMachine, kShellFolders, "Common Fonts");
    const struct {
        MemorySystem* sys;
        const char* message;
    } cases[] = {{&user, "Invalid data type for 'Fonts'"},
                 {&machine, "Invalid data type for 'Common Fonts'"}};
    for (const auto& c : cases) {
        try {
            GetShellFolder(*c.sys, "Fonts");
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Macro names must match in case, and each occurrence is replaced. Values go in macro by macro in
// a fixed order, so an install folder of "%System32%" is itself expanded when the turn of System32
// comes.
TEST_F(PathHelpersTest, MacroExpansion) {
    sys.windowsFolder = "C:\\WINDOWS\\";
    sys.systemFolder = "C:\\WINDOWS\\system32";
    sys.SetRegText(RegRoot::CurrentUser, kShellFolders, "Fonts", "C:\\WINDOWS\\Fonts");
    const struct {
        const char* installDir;
        const char* folder;
        const char* result;
    } cases[] = {
        {"C:\\Q", "%InstallDir%", "C:\\Q"},
        {"C:\\Q", "%InstallDir%\\Data", "C:\\Q\\Data"},
        {"C:\\Q", "%WinDir%\\%InstallDir%",
         "C:\\WINDOWS\\C:\\Q"},  // no usable path, still replaced
        {"C:\\Q", "%Fonts%", "C:\\WINDOWS\\Fonts"},
        {"C:\\Q", "%System32%\\drivers", "C:\\WINDOWS\\system32\\drivers"},
        {"C:\\Q", "%InstallDir%\\a;%InstallDir%\\b", "C:\\Q\\a;C:\\Q\\b"},
        {"C:\\Q", "%installdir%\\%WINDIR%", "%installdir%\\%WINDIR%"},
        {"C:\\Q", "D:\\plain", "D:\\plain"},
        {"%System32%", "%InstallDir%",
         "C:\\WINDOWS\\system32"},  // a later macro in an earlier value
        {"C:\\Q", "", ""},
    };
    for (const auto& c : cases) {
        // The helper takes no install folder as an argument, so each row has to set the global
        // before the call.
        InstallDir = c.installDir;
        EXPECT_EQ(ExpandPathMacros(sys, c.folder), c.result) << c.folder;
    }
    InstallDir.clear();
}

// %InstallDir% has had its turn before %WinDir% brings it into the text, so it stays. Expanding
// until nothing changed would give "C:\X" instead.
TEST_F(PathHelpersTest, MacroExpansionNeverReplacesAnEarlierMacroInsideALaterValue) {
    sys.windowsFolder = "C:\\%InstallDir%";
    InstallDir = "X";
    EXPECT_EQ(ExpandPathMacros(sys, "%WinDir%"), "C:\\%InstallDir%");
    InstallDir.clear();
}

TEST_F(PathHelpersTest, MacroExpansionLooksUpEveryValueOnEveryCall) {
    ExpandPathMacros(sys, "D:\\no macros");
    // At least one, not exactly one: with no Fonts value in the registry, the fallback for Fonts
    // asks for the Windows folder as well.
    EXPECT_GE(sys.windowsFolderQueries, 1);
    EXPECT_EQ(sys.systemFolderQueries, 1);
    EXPECT_EQ(sys.registryReads, 2);  // Fonts under HKCU, then Common Fonts under HKLM

    MemorySystem bad;
    bad.SetRegOtherType(RegRoot::CurrentUser, kShellFolders, "Fonts");
    // The text has no macro, yet the broken Fonts value still raises, because values are fetched
    // before it matters whether they are used.
    EXPECT_THROW(ExpandPathMacros(bad, "D:\\no macros"), PlatformError);
}

TEST_F(PathHelpersTest, QuietExistenceTests) {
    // Adding the file also makes its parent "C:\dir" exist, which the folder rows rely on.
    sys.AddFile("C:\\dir\\file.txt", "x");
    const struct {
        const char* path;
        bool dir;
        bool file;
    } cases[] = {
        {"C:\\dir", true, false},
        {"c:\\DIR\\", true, false},
        {"C:\\dir\\file.txt", false, true},
        {"C:\\DIR\\FILE.TXT", false, true},
        {"C:\\dir\\missing", false, false},
        {"A:\\floppy", false, false},  // a drive without medium
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DirExistsQuiet(sys, c.path), c.dir) << c.path;
        EXPECT_EQ(FileExistsQuiet(sys, c.path), c.file) << c.path;
    }
}

// Four calls are two for each probe: one to set the mode and one to put the old one back. The
// start value is not 0, so a helper that simply reset the mode to 0 would fail here.
TEST_F(PathHelpersTest, QuietTestsRestoreTheCallersErrorMode) {
    sys.errorMode = 0x8003;
    DirExistsQuiet(sys, "C:\\x");
    FileExistsQuiet(sys, "C:\\x");
    EXPECT_EQ(sys.errorMode, 0x8003u);
    EXPECT_EQ(sys.errorModeCalls, 4);
    sys.errorMode = 0;
}

// A level can only be created once its parent exists, so the log must run from the top down. The
// trailing backslash adds no fourth entry.
TEST_F(PathHelpersTest, ForceFoldersCreatesMissingLevelsTopDown) {
    EXPECT_TRUE(ForceFolders(sys, "C:\\Program Files\\Polvane\\Квенлар\\"));
    EXPECT_EQ(sys.log, (std::vector<std::string>{"Folder C:\\Program Files ok",
                                                 "Folder C:\\Program Files\\Polvane ok",
                                                 "Folder C:\\Program Files\\Polvane\\Квенлар ok"}));
    EXPECT_TRUE(sys.Exists("C:\\program files\\polvane\\КВЕНЛАР"));
}

// An empty log with a true result means that no folder had to be made or none was tried. The first
// failed level ends the work, so "C:\locked\x" never gets to x.
TEST_F(PathHelpersTest, ForceFoldersCases) {
    sys.AddFolder("C:\\work\\exists");
    // The relative row starts from here: "exists\sub" is logged as written but appears under
    // C:\work.
    sys.SetCurrentFolder("C:\\work");
    sys.RefuseFolder("C:\\locked");
    const struct {
        const char* folder;
        bool result;
        std::vector<std::string> log;
    } cases[] = {
        {"C:", true, {}},
        {"C:\\", true, {}},
        {"C:\\work\\exists", true, {}},
        {"C:\\new\\\\", true, {}},  // the folder part is the whole text
        {"exists\\sub", true, {"Folder exists\\sub ok"}},
        {"Q:\\nodrive\\x", false, {"Folder Q:\\nodrive failed"}},
        {"C:\\locked\\x", false, {"Folder C:\\locked failed"}},
    };
    for (const auto& c : cases) {
        // Each row compares the whole log, so entries from the row before must go first.
        sys.log.clear();
        EXPECT_EQ(ForceFolders(sys, c.folder), c.result) << c.folder;
        EXPECT_EQ(sys.log, c.log) << c.folder;
    }
    EXPECT_TRUE(sys.Exists("C:\\work\\exists\\sub"));
}

TEST_F(PathHelpersTest, ForceFoldersStopsWherePathsGetTooLongForWindows) {
    // 40 levels of 1000 letters: the 33rd passes the 32767 characters that Windows allows.
    const std::string level(1000, 'a');
    std::string folder = "C:";
    for (int i = 0; i < 40; ++i) {
        folder += "\\" + level;
    }
    EXPECT_FALSE(ForceFolders(sys, folder));
    // 32 levels take 2 + 32 * 1001 = 32034 characters and fit; the 33rd would need 33035 and is
    // not even logged as an attempt. The levels made before the stop remain.
    EXPECT_EQ(sys.log.size(), 32u);
    EXPECT_TRUE(sys.Exists(folder.substr(0, 2 + 32 * 1001)));
    EXPECT_FALSE(sys.Exists(folder.substr(0, 2 + 33 * 1001)));
}

TEST_F(PathHelpersTest, ForceFoldersSurvivesPathsOfVeryManyLevels) {
    // An existing folder right at the length limit, then 200000 more levels.
    std::string folder = "C:";
    while (folder.size() + 101 <= 32767) {
        folder += "\\" + std::string(100, 'd');
    }
    // The loop ends at 32726 characters after 324 levels, so this adds a backslash and 40 letters
    // to land exactly on 32767.
    folder += "\\" + std::string(32767 - folder.size() - 1, 'e');
    ASSERT_EQ(folder.size(), 32767u);
    sys.AddFolder(folder);
    const std::string existing = folder;
    // With this many levels, an implementation that called itself once per level could exhaust the
    // stack.
    for (int i = 0; i < 200000; ++i) {
        folder += "\\a";
    }
    sys.log.clear();
    EXPECT_FALSE(ForceFolders(sys, folder));
    EXPECT_TRUE(sys.log.empty());  // the first missing level is already too long to try
    EXPECT_FALSE(sys.Exists(existing + "\\a"));
}

// "abc" and "abc\def" have no existing level to start from, so the walk upwards ends at empty text
// and raises. That happens before the first creation, which is why the log stays empty.
TEST_F(PathHelpersTest, ForceFoldersRaisesOnEmptyTextAndCreatesNothing) {
    for (const char* folder : {"", "abc", "abc\\def"}) {
        sys.log.clear();
        try {
            ForceFolders(sys, folder);
            ADD_FAILURE() << "no error for '" << folder << "'";
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), "Unable to create directory");
        }
        EXPECT_TRUE(sys.log.empty()) << folder;
    }
}

}  // namespace
