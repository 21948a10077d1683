// The install-folder proposal: default, five probes, then the installed-programs scan.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "InstallProposal.h"

#include "MemorySystem.h"

namespace {

// Written without its root: Stage pairs it with RegRoot::LocalMachine and creates the key even for
// a row that has no subkeys.
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// One key to place under kUninstall. kind decides what Stage writes there: Text puts value into
// InstallLocation, OtherType gives InstallLocation a type that is not text, and NoValue writes a
// DisplayName instead, so that the key exists without an InstallLocation. value is used for Text
// alone.
struct Subkey {
    std::string name;
    enum { Text, OtherType, NoValue } kind = Text;
    std::string value;
};

// One staged machine and the text the field must hold afterwards. The title also becomes the
// test's name, with each character other than a letter or digit turned into '_', so two titles
// must still differ after that change.
struct ProposalCase {
    const char* title;
    std::vector<std::string> files;    // quenlar.exe files present
    std::vector<std::string> folders;  // folders present (never a match by themselves)
    std::vector<Subkey> subkeys;       // under the Uninstall key, in enumeration order
    std::string expected;
};

// Test logs name the case, not its bytes.
void PrintTo(const ProposalCase& c, std::ostream* os) { *os << c.title; }

std::string Exe(const std::string& folder) {
    return folder + "\\quenlar.exe";
}

// Numbered by precedence: a later hit replaces an earlier one, so with files at kProbe2 and
// kProbe5 the proposal is kProbe5.
const std::string kProbe1 = "C:\\Program Files (x86)\\Polvane\\Quenlar";
const std::string kProbe2 = "C:\\Program Files\\Polvane\\Квенлар";
const std::string kProbe3 = "C:\\Program Files (x86)\\Polvane\\Квенлар";
const std::string kProbe4 = "C:\\Polvane\\Квенлар";
const std::string kProbe5 = "C:\\Polvane\\Quenlar";

// Must stand below the kProbe strings, because the rows copy them and objects of one source file
// are initialised in the order of their definitions. A registry match is expected exactly as
// stored, with its closing backslash or its %ProgramFiles% left alone.
const ProposalCase kCases[] = {
    {"nothing installed gives the default", {}, {}, {}, "C:\\Program Files\\Polvane\\Quenlar"},
    {"the default folder is not probed",
     {Exe("C:\\Program Files\\Polvane\\Quenlar")},
     {},
     {},
     "C:\\Program Files\\Polvane\\Quenlar"},
    {"probe 1 alone", {Exe(kProbe1)}, {}, {}, kProbe1},
    {"probe 3 alone", {Exe(kProbe3)}, {}, {}, kProbe3},
    {"probe 4 alone", {Exe(kProbe4)}, {}, {}, kProbe4},
    {"the later probe wins", {Exe(kProbe2), Exe(kProbe5)}, {}, {}, kProbe5},
    {"a folder named quenlar.exe is no program",
     {},
     {Exe(kProbe4)},
     {},
     "C:\\Program Files\\Polvane\\Quenlar"},
    {"the exact display name matches and beats every probe",
     {Exe(kProbe5)},
     {},
     {{"Квенлар", Subkey::Text, "D:\\Apps\\Q\\"}},
     "D:\\Apps\\Q\\"},
    {"the name followed by a version matches",
     {},
     {},
     {{"Квенлар 1.3", Subkey::Text, "E:\\Q13"}},
     "E:\\Q13"},
    {"the later of two matching subkeys wins",
     {},
     {},
     {{"Квенлар 1.2", Subkey::Text, "E:\\Q12"}, {"Квенлар 1.3", Subkey::Text, "E:\\Q13"}},
     "E:\\Q13"},
    {"the name standing later does not match",
     {Exe(kProbe2)},
     {},
     {{"Polvane Квенлар", Subkey::Text, "E:\\Other"}},
     kProbe2},
    {"another letter case does not match",
     {},
     {},
     {{"КВЕНЛАР", Subkey::Text, "E:\\Upper"}, {"квенлар", Subkey::Text, "E:\\Lower"}},
     "C:\\Program Files\\Polvane\\Quenlar"},
    {"a part of the name does not match",
     {},
     {},
     {{"Квенла", Subkey::Text, "E:\\Part"}},
     "C:\\Program Files\\Polvane\\Quenlar"},
    {"an unrelated program is passed over",
     {},
     {},
     {{"Квенлар", Subkey::Text, "E:\\Q"}, {"Notepad++", Subkey::Text, "E:\\N"}},
     "E:\\Q"},
    {"environment references stay unexpanded",
     {},
     {},
     {{"Квенлар", Subkey::Text, "%ProgramFiles%\\Polvane\\Quenlar"}},
     "%ProgramFiles%\\Polvane\\Quenlar"},
    {"a subkey without the value keeps the earlier proposal",
     {Exe(kProbe4)},
     {},
     {{"Квенлар", Subkey::Text, "E:\\Q"}, {"Квенлар 2", Subkey::NoValue, ""}},
     "E:\\Q"},
    {"an empty value keeps the probe's folder",
     {Exe(kProbe4)},
     {},
     {{"Квенлар", Subkey::Text, ""}},
     kProbe4},
};

class Proposal : public testing::TestWithParam<ProposalCase> {};

// Subkeys are made in row order, and MemorySystem lists them in order of creation. The rows about
// the later of two matches depend on that.
void Stage(MemorySystem& sys, const ProposalCase& c) {
    for (const auto& file : c.files) sys.AddFile(file, "MZ");
    for (const auto& folder : c.folders) sys.AddFolder(folder);
    // Made before the loop, so that a row without subkeys meets an empty list and not a missing
    // key.
    sys.AddRegKey(RegRoot::LocalMachine, kUninstall);
    for (const Subkey& k : c.subkeys) {
        const std::string key = std::string(kUninstall) + "\\" + k.name;
        switch (k.kind) {
            case Subkey::Text:
                sys.SetRegText(RegRoot::LocalMachine, key, "InstallLocation", k.value);
                break;
            case Subkey::OtherType:
                sys.SetRegOtherType(RegRoot::LocalMachine, key, "InstallLocation");
                break;
            case Subkey::NoValue:
                // SetRegText creates the key on the way, so the subkey is listed although a read
                // of its InstallLocation reports ValueMissing.
                sys.SetRegText(RegRoot::LocalMachine, key, "DisplayName", k.name);
                break;
        }
    }
}

TEST_P(Proposal, FillsTheField) {
    const ProposalCase& c = GetParam();
    MemorySystem sys;
    Stage(sys, c);
    // Starts with text in it, so that a proposal that writes nothing fails the rows that expect
    // the default folder.
    std::string field = "left over";
    ProposeInstallFolder(sys, field);
    EXPECT_EQ(field, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Proposal, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ProposalCase>& info) {
                             // GoogleTest takes only letters, digits and underscores here, so
                             // "probe 1 alone" becomes "probe_1_alone". The cast is needed because
                             // isalnum is undefined for negative char values.
                             std::string name;
                             for (const char* p = info.param.title; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Leaves Stage out, since that would create the key. The folder of the probe has to stay in the
// field and no error may come out.
TEST(ProposalScan, MissingInstalledProgramsKeyIsSkippedSilently) {
    MemorySystem sys;
    sys.AddFile(Exe(kProbe3), "MZ");
    std::string field;
    ProposeInstallFolder(sys, field);
    EXPECT_EQ(field, kProbe3);
}

// The first subkey has replaced the probe's folder by the time the second raises the error, so the
// field must end as E:\First. E:\Third in its place would mean that the scan went on.
TEST(ProposalScan, WrongTypeEndsTheScanWithTheFieldAsBeforeThatSubkey) {
    MemorySystem sys;
    Stage(sys, {"",
                {Exe(kProbe1)},
                {},
                {{"Квенлар 1", Subkey::Text, "E:\\First"},
                 {"Квенлар 2", Subkey::OtherType, ""},
                 {"Квенлар 3", Subkey::Text, "E:\\Third"}},
                ""});
    std::string field;
    try {
        ProposeInstallFolder(sys, field);
        // FAIL returns from the test, so the check of the field below is reached only by way of
        // the catch.
        FAIL() << "no error raised";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'InstallLocation'");
    }
    EXPECT_EQ(field, "E:\\First");
}

TEST(PlainFileExists, FindsFilesOnlyAndNeverExpandsWildcards) {
    MemorySystem sys;
    sys.AddFile("C:\\Quenlar\\quenlar.exe", "MZ");
    EXPECT_TRUE(PlainFileExists(sys, "C:\\Quenlar\\quenlar.exe"));
    EXPECT_TRUE(PlainFileExists(sys, "c:\\QUENLAR\\Quenlar.EXE"));
    EXPECT_FALSE(PlainFileExists(sys, "C:\\Quenlar"));
    // MemorySystem rejects '*' and '?' as name characters, so a path with a wildcard resolves to
    // no file at all.
    EXPECT_FALSE(PlainFileExists(sys, "C:\\Q*\\quenlar.exe"));
    EXPECT_FALSE(PlainFileExists(sys, "C:\\Quenlar\\quenlar.ex?"));
    // Without a drive this names the root of the current folder's drive, where no such file was
    // staged.
    EXPECT_FALSE(PlainFileExists(sys, "\\quenlar.exe"));
    EXPECT_FALSE(PlainFileExists(sys, ""));
}

}  // namespace
