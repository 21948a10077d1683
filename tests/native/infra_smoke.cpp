/*
 * Checks plain arithmetic, so it exercises only the test build and runner.
 */
#include <gtest/gtest.h>
TEST(Infra, Runs) { EXPECT_EQ(1 + 1, 2); }
