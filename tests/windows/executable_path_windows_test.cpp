#include "platform/executable_path.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ExecutablePath, NamesThisTestProgram) {
    const std::filesystem::path path = executable_path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute()) << path.string();
    EXPECT_EQ(path.filename(), "windows_platform_tests.exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path.string();
}
