// Which registry values an unattended apply takes as the install folder.

#include <gtest/gtest.h>

#include "InstallFolderFinder.h"

namespace {

TEST(UnusableLocation, TakesOnlyFullPathsWithoutReferences) {
    struct Case {
        const char* value;
        const char* reason;  // empty: usable
    };
    const char* kNotFull = "it is not a full path (a drive with a backslash, or \\\\server\\share)";
    const char* kReference = "it holds an unexpanded %...% reference";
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
