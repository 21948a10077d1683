#include <gtest/gtest.h>

#include "PathParts.h"
#include "PathPartsCases.h"

namespace {

TEST(PathParts, ResolveAsWindowsDoes) {
    for (const PathPartsCase& c : kPathPartsCases) {
        SCOPED_TRACE(c.path);
        const auto parts = PartsOf(c.path);
        ASSERT_EQ(parts.has_value(), c.resolved != nullptr);
        if (!parts) {
            continue;
        }
        EXPECT_EQ(JoinParts(*parts, parts->names.size()), c.resolved);
        for (const std::string& name : parts->names) {
            EXPECT_EQ(name.find_first_of("\\/"), std::string::npos) << name;
            EXPECT_NE(name, "..");
        }
    }
}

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

}  // namespace
