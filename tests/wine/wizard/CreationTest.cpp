// The creation step: where the program finds its archive.

#include <string>

#include "Global.h"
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

}  // namespace
