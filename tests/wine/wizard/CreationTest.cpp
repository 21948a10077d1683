// The program's start: the window that cannot be built, and where the program finds its
// archive.

#include <string>

#include "Global.h"
#include "Program.h"
#include "RefusedWindowClass.h"
#include "WizardFixture.h"

namespace {

class SourceFolder : public WizardTest {};

TEST_F(SourceFolder, IsTheProgramsFolderWithoutTrailingBackslash) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Updates\\Setup.exe", "C:\\Updates"},
        {"C:\\Setup.exe", "C:"},
        {"\\\\server\\share\\upd\\Setup.exe", "\\\\server\\share\\upd"},
    };
    for (const auto& [exe, folder] : cases) {
        Create(exe);
        EXPECT_EQ(SourceDir, folder);
        form.reset();
    }
}

class ProgramStart : public WizardTest {};

TEST_F(ProgramStart, AWindowThatCannotBeBuiltIsReportedAndTheProgramEnds) {
    // The window itself, and one of its controls after the window exists.
    for (const wchar_t* refused : {L"TFormMain", L"Edit"}) {
        SCOPED_TRACE(Narrow(refused));
        errorReports.clear();
        int told = 0;
        {
            RefusedWindowClass refusal(refused);
            ASSERT_TRUE(refusal);
            EXPECT_EQ(RunProgram(sys, dialogs, "C:\\Updates\\Setup.exe", 96,
                                 [&](HWND) { ++told; }),
                      1);
        }
        EXPECT_EQ(errorReports, std::vector<std::string>{"Cannot create the window."});
        EXPECT_EQ(told, 0);
        EXPECT_EQ(FormMain, nullptr);
        EXPECT_EQ(::FindWindowW(L"TFormMain", nullptr), nullptr) << "nothing left behind";
    }
}

}  // namespace
