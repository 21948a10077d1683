// The program's start: the window that cannot be built, and where the program finds its
// archive.

#include <string>

#include "Application.h"
#include "Global.h"
#include "Program.h"
#include "RefusedWindowClass.h"
#include "SingleInstance.h"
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
            EXPECT_EQ(RunProgram(sys, dialogs, "C:\\Updates\\Setup.exe", 96, [&](HWND) { ++told; }),
                      1);
        }
        EXPECT_EQ(errorReports, std::vector<std::string>{"Cannot create the window."});
        EXPECT_EQ(told, 0);
        EXPECT_EQ(FormMain, nullptr);
        EXPECT_EQ(::FindWindowW(L"TFormMain", nullptr), nullptr) << "nothing left behind";
    }
}

// The taskbar, the general error report and a second Setup.exe looking for the window all go
// by one title.
TEST_F(ProgramStart, TheApplicationIsTitledAsItsWindowWhichASecondInstanceFinds) {
    std::string title, caption;
    HWND built = nullptr, found = nullptr;
    const int exitCode = RunProgram(sys, dialogs, "C:\\Updates\\Setup.exe", 96, [&](HWND window) {
        built = window;
        title = Application().Title();
        caption = Text(window);
        found = SingleInstance::FindWizardWindow();
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(title, "Установка обновлений");
    EXPECT_EQ(caption, title);
    EXPECT_EQ(found, built);
}

}  // namespace
