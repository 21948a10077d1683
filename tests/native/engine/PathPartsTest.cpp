/*
 * Checks how paths are taken apart into a root and a list of names, and how they are put together
 * again. PartsOf handles a path by itself and PartsFrom one that depends on a start folder; both
 * return an empty optional for input they refuse. Expected results are compared through
 * AsSystemWritesIt or JoinParts, or directly on the fields.
 */
#include <gtest/gtest.h>

#include "PathParts.h"
#include "PathPartsCases.h"

namespace {

TEST(PathParts, ResolveAsWindowsDoes) {
    for (const PathPartsCase& c : kPathPartsCases) {
        SCOPED_TRACE(c.path);
        const auto parts = PartsOf(c.path);
        // The assertion has to come before the dereference below; a null expected text means that
        // the path must be refused.
        ASSERT_EQ(parts.has_value(), c.resolved != nullptr);
        if (!parts) {
            continue;
        }
        EXPECT_EQ(AsSystemWritesIt(*parts), c.resolved);
        for (const std::string& name : parts->names) {
            // A separator left inside a name would turn one level into two when the parts are
            // joined.
            EXPECT_EQ(name.find_first_of("\\/"), std::string::npos) << name;
        }
    }
}

// The root of a drive path has no backslash, and for a network path the server and share together
// form it. The second argument of JoinParts is how many names to keep, so 0 leaves only the root.
TEST(PathParts, RootsAndNames) {
    const auto drive = PartsOf("C:\\Program Files\\Polvane");
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->root, "C:");
    EXPECT_EQ(drive->names, (std::vector<std::string>{"Program Files", "Polvane"}));
    EXPECT_EQ(JoinParts(*drive, 1), "C:\\Program Files");
    EXPECT_EQ(JoinParts(*drive, 0), "C:");

    const auto bare = PartsOf("C:");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->root, "C:");
    EXPECT_TRUE(bare->names.empty());

    const auto share = PartsOf("\\\\fileserver\\updates\\Quenlar\\ProgramFiles.dt");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->root, "\\\\fileserver\\updates");
    EXPECT_EQ(share->names, (std::vector<std::string>{"Quenlar", "ProgramFiles.dt"}));
}

// A path that is not absolute starts from a folder the system gives already cleaned: its names
// stand as they are, and only what the path adds is cleaned.
TEST(PathParts, RelativePathsStartFromTheFolderAsItStands) {
    const struct {
        const char* start;
        const char* path;
        const char* resolved;  // nullptr: not taken apart
    } cases[] = {
        {"C:\\Work\\c..\\", "x", "C:\\Work\\c..\\x"},
        {"C:\\Work\\b \\", "x. ", "C:\\Work\\b \\x"},
        {"C:\\Work\\", "a..\\b/c", "C:\\Work\\a.\\b\\c"},
        {"C:\\Work\\", "..\\..\\..\\x", "C:\\x"},
        {"C:\\Work\\", "\\x", "C:\\x"},
        {"D:\\Data\\", "D:x", "D:\\Data\\x"},
        {"\\\\server\\share\\P\\", "\\x", "\\\\server\\share\\x"},
        {"C:\\Work\\", "sub\\", "C:\\Work\\sub\\"},
        {"C:\\", "x", "C:\\x"},
        {"C:\\Work\\", "C:\\x", nullptr},
        {"C:\\Work\\", "\\\\?\\C:\\x", nullptr},
        {"C:\\Work\\", "\\??\\C:\\x", nullptr},
        {"", "x", nullptr},
        {"Work", "x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.path);
        const auto parts = PartsFrom(c.start, c.path);
        ASSERT_EQ(parts.has_value(), c.resolved != nullptr);
        if (parts) {
            EXPECT_EQ(AsSystemWritesIt(*parts), c.resolved);
        }
    }
}

}  // namespace
