// The general error report: the full-stop rule, and the program going on after a report.

#include <string>

#include "Application.h"
#include "Global.h"
#include "WizardFixture.h"

namespace {

// The last character decides: a full stop is added when its code is above that of '.', 0x2E. So
// '?' (0x3F) and '/' (0x2F) get one, while '!', quotes, ')', ',' and a space lie below it and do
// not; an empty text stays empty.
TEST(ErrorReportText, AddsAFullStopOnlyAfterACharacterAboveIt) {
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Out of memory", "Out of memory."},
        {"Ошибка записи", "Ошибка записи."},
        {"Code 42", "Code 42."},
        {"Continue?", "Continue?."},
        {"Done.", "Done."},
        {"trailing ", "trailing "},
        {"Invalid data type for 'InstallLocation'", "Invalid data type for 'InstallLocation'"},
        {"quoted \"x\"", "quoted \"x\""},
        {"(note)", "(note)"},
        {"Stop!", "Stop!"},
        {"a-b,", "a-b,"},
        {"a/", "a/."},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorReportText(c.message), c.shown) << c.message;
}

class SourceFolder : public WizardTest {};

TEST_F(SourceFolder, IsTheProgramsFolderWithoutTrailingBackslash) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Updates\\Setup.exe", "C:\\Updates"},
        {"C:\\Setup.exe", "C:"},
        {"\\\\server\\share\\upd\\Setup.exe", "\\\\server\\share\\upd"},
    };
    for (const auto& [exe, folder] : cases) {
        // Create sets the global SourceDir from the program's path. In the root of a drive the
        // backslash goes too, leaving "C:".
        Create(exe);
        EXPECT_EQ(SourceDir, folder);
        form.reset();
    }
}

}  // namespace
