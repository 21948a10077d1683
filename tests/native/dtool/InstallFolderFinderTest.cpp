// Which folder an unattended apply takes, and which registry values it passes over.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "InstallFolderFinder.h"
#include "MemorySystem.h"

namespace {

constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kDefault = "C:\\Program Files\\Polvane\\Quenlar";
const std::string kUsual2 = "C:\\Program Files\\Polvane\\Квенлар";
const std::string kUsual4 = "C:\\Polvane\\Квенлар";
const std::string kDecoy = "C:\\Polvane\\Quenlar";  // the last usual folder, anyone's to make

// The finder runs on a memory system holding quenlar.exe in the listed folders and the listed
// Uninstall entries. Two candidates without a usable entry must yield no folder at all, since
// picking one could mean picking a folder somebody else made.
TEST(FindInstallFolder, TakesNoFolderWhenQuenlarExeIsInSeveralAndNoEntryNamesOne) {
    struct Case {
        const char* title;
        std::vector<std::string> holding;                          // folders with quenlar.exe
        std::vector<std::pair<std::string, std::string>> entries;  // name, InstallLocation
        std::string folder;                                        // taken; empty: none
        std::vector<std::string> several;                          // named instead
    };
    const Case cases[] = {
        {"one usual folder", {kUsual4}, {}, kUsual4, {}},
        {"the default alone", {kDefault}, {}, kDefault, {}},
        {"two usual folders", {kUsual2, kDecoy}, {}, "", {kUsual2, kDecoy}},
        {"a decoy beside the default install", {kDecoy, kDefault}, {}, "", {kDefault, kDecoy}},
        {"an entry names the folder", {kUsual2, kDecoy}, {{"Квенлар 2", "D:\\Q\\"}}, "D:\\Q", {}},
        {"an entry that names no usable folder names none",
         {kDefault, kUsual4},
         {{"Квенлар", "Polvane\\Квенлар"}},
         "",
         {kDefault, kUsual4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MemorySystem sys;
        for (const std::string& folder : c.holding) sys.AddFile(folder + "\\quenlar.exe", "MZ");
        // The key is made even for cases without entries, so those run against an Uninstall key
        // that exists and is empty.
        sys.AddRegKey(RegRoot::LocalMachine, kUninstall);
        for (const auto& [name, value] : c.entries)
            sys.SetRegText(RegRoot::LocalMachine, std::string(kUninstall) + "\\" + name,
                           "InstallLocation", value);

        const FoundInstallFolder found = FindInstallFolder(sys);
        EXPECT_EQ(c.folder, found.folder);
        EXPECT_EQ(c.several, found.several);
        // The explanation must quote each candidate, so that whoever reads it can choose among
        // them.
        for (const std::string& folder : c.several)
            EXPECT_NE(std::string::npos, found.how.find("\"" + folder + "\"")) << found.how;
    }
}

TEST(UnusableLocation, TakesOnlyFullPathsWithoutReferences) {
    struct Case {
        const char* value;
        const char* reason;  // empty: usable
    };
    const char* kNotFull = "it is not a full path (a drive with a backslash, or \\\\server\\share)";
    const char* kReference = "it holds an unexpanded %...% reference";
    // %ProgramFiles%\Polvane\Quenlar breaks both rules and must report the reference, so that
    // check comes first. In C:\50% off\20% more the text between the signs holds a backslash and
    // is no reference. C:\5%\%APPDATA%\Q shows that the second sign, rejected as an end, must
    // still be tried as a start.
    const Case cases[] = {
        {"C:\\Program Files\\Polvane\\Квенлар", ""},
        {"d:/Polvane/Quenlar", ""},
        {"C:\\", ""},
        {"\\\\server\\share\\Quenlar", ""},
        {"C:\\100% Квенлар", ""},  // one percent sign refers to nothing
        {"C:\\%%\\Q", ""},         // nor does an empty pair
        {"C:\\50% off\\20% more", ""},
        {"Polvane\\Quenlar", kNotFull},
        {"\\Polvane\\Quenlar", kNotFull},  // the current drive's
        {"C:Quenlar", kNotFull},           // the current folder of drive C
        {"C:", kNotFull},
        {"\\\\\\share", kNotFull},
        {"1:\\Q", kNotFull},
        {"%ProgramFiles%\\Polvane\\Quenlar", kReference},
        {"C:\\Users\\%USERNAME%\\Quenlar", kReference},
        {"C:\\5%\\%APPDATA%\\Q", kReference},
    };
    for (const Case& c : cases) EXPECT_EQ(c.reason, UnusableLocation(c.value)) << c.value;
}

}  // namespace
