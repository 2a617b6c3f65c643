#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "core/config.h"
#include "core/image_path.h"
#include "store/app_folders.h"
#include "tests/support/temp_home.h"

namespace {

TEST(ConfigTest, PathsFollowTheHomeFolderLayout) {
    const config::Paths paths = config::make_paths("/home/ada", "/opt/tracker/resources");
    EXPECT_EQ(paths.APP_ROOT, "/home/ada/VeltraTracker");
    EXPECT_EQ(paths.SCREENSHOT_FOLDER, "/home/ada/VeltraTracker/screenshots");
    EXPECT_EQ(paths.DATABASE_FOLDER, paths.APP_ROOT);
    EXPECT_EQ(paths.DB_PATH, "/home/ada/VeltraTracker/morvaneTracker.db");
    EXPECT_EQ(paths.APP_TRAY_ICON, "/opt/tracker/resources/icon64.png");
    EXPECT_EQ(paths.LOGO_PATH, "/opt/tracker/resources/logo.png");
}

TEST(ConfigTest, ApiUrlIsHttpsWithPathApiAndNoTrailingSlash) {
    const std::string& url = config::API_URL;
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    ASSERT_GE(url.size(), 4u);
    EXPECT_EQ(url.substr(url.size() - 4), "/api");
    EXPECT_EQ((url + "/login").find("//login"), std::string::npos);
}

// The program's bound on what a crash loses of a stay in one window.
TEST(ConfigTest, TheProgramRecordsALongStayEveryTenSeconds) {
    EXPECT_EQ(config::OPEN_SEGMENT_RECORD_TIMER, 10);
}

TEST(ConfigTest, SetupFoldersCreatesTheLayoutAndIsIdempotent) {
    TempHome home;
    const config::Paths paths = config::make_paths(home.path(), home.path());
    setup_app_folders(paths);
    std::ofstream(paths.SCREENSHOT_FOLDER / "keep.webp") << "x";
    setup_app_folders(paths);
    EXPECT_TRUE(std::filesystem::is_directory(paths.SCREENSHOT_FOLDER));
    EXPECT_TRUE(std::filesystem::exists(paths.SCREENSHOT_FOLDER / "keep.webp"));
}

TEST(ConfigTest, AFileInThePlaceOfTheAppFolderFailsNamingThePath) {
    TempHome home;
    const config::Paths paths = config::make_paths(home.path(), home.path());
    std::ofstream(paths.APP_ROOT) << "not a folder";
    try {
        setup_app_folders(paths);
        FAIL() << "setup_app_folders should fail";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.path1(), paths.APP_ROOT);
    }
}

TEST(ConfigTest, InstalledResourcesLieBesideTheExecutable) {
    TempHome install;
    std::filesystem::create_directories(install.path() / "bin" / "resources");
    EXPECT_EQ(get_resource_path("icon64.png", install.path() / "bin" / "tracker"),
              install.path() / "bin" / "resources" / "icon64.png");
}

// A home folder the system could not name stops start-up rather than putting the data elsewhere.
TEST(ConfigTest, AnEmptyHomeFolderIsRefused) {
    EXPECT_THROW(config::load_config({}), std::runtime_error);
}

TEST(ConfigTest, ResourcesComeFromTheWorkingDirectoryAtLoadTime) {
    // Without a "resources" folder beside the executable, as when run from a build tree.
    TempHome first;
    TempHome second;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(first.path());
    config::load_config(first.path());
    std::filesystem::current_path(second.path());
    EXPECT_EQ(config::paths().APP_TRAY_ICON, first.path() / "icon64.png");
    EXPECT_EQ(get_resource_path("logo.png", {}), second.path() / "logo.png");
    std::filesystem::current_path(previous);
}

}  // namespace
