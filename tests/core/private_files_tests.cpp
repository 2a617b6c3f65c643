// The application folder, the screenshot folder and the database with its WAL files are the
// user's alone, whatever the umask the program was started with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/config.h"
#include "store/app_folders.h"
#include "store/database.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// The permission bits of a file or folder, as octal text ("700").
std::string mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

// Runs the test under the most open umask, restoring the previous one afterwards.
class PrivateFilesTest : public testing::Test {
  protected:
    PrivateFilesTest() : _saved_umask(::umask(0)) {}
    ~PrivateFilesTest() override { ::umask(_saved_umask); }

    TempHome home;

  private:
    mode_t _saved_umask;
};

TEST_F(PrivateFilesTest, FoldersAreOwnerOnlyAndWiderOnesAreNarrowedWithOneLineEach) {
    const config::Paths paths = config::make_paths(home.path(), home.path());
    testing::internal::CaptureStdout();
    setup_app_folders(paths);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // new folders: nothing to report
    EXPECT_EQ(mode_of(paths.APP_ROOT), "700");
    EXPECT_EQ(mode_of(paths.SCREENSHOT_FOLDER), "700");

    // Folders left by an earlier version, or opened up by hand.
    fs::permissions(paths.APP_ROOT, fs::perms(0755));
    fs::permissions(paths.SCREENSHOT_FOLDER, fs::perms(0777));
    std::ofstream(paths.SCREENSHOT_FOLDER / "ss_1.webp") << "kept";
    testing::internal::CaptureStdout();
    setup_app_folders(paths);
    setup_app_folders(paths);  // start-up runs it twice; the second finds nothing to do
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Restricted folder to its owner: " + paths.APP_ROOT.string() + "\n" +
                  "Restricted folder to its owner: " + paths.SCREENSHOT_FOLDER.string() + "\n");
    EXPECT_EQ(mode_of(paths.APP_ROOT), "700");
    EXPECT_EQ(mode_of(paths.SCREENSHOT_FOLDER), "700");
    EXPECT_TRUE(fs::exists(paths.SCREENSHOT_FOLDER / "ss_1.webp"));
}

TEST_F(PrivateFilesTest, DatabaseAndItsWalFilesAreOwnerOnly) {
    const fs::path db_path = home.path() / "morvaneTracker.db";
    {
        Database db(db_path);
        db.execute("CREATE TABLE t (x)");
        db.execute("INSERT INTO t VALUES (1)");
        // While the connection is open, the write-ahead log and its index lie beside the file.
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(mode_of(db_path.string() + suffix), "600") << suffix;
    }

    // A file from an earlier version with wider rights is narrowed and keeps its rows.
    fs::permissions(db_path, fs::perms(0644));
    Database db(db_path);
    EXPECT_EQ(mode_of(db_path), "600");
    EXPECT_EQ(as_int((*db.fetch_one("SELECT x FROM t"))[0]), 1);
}

}  // namespace
