// A screenshot's bytes and name are on the disk before its row is written. What reaches the disk
// cannot be watched from a test, but the system calls that put it there can: this program puts
// its own fsync, rename and link in front of the C library's (they still do their work) and
// records those on the files of a test's folder, in order. Its own executable, so that no other
// test runs with them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/durable_files.h"
#include "screenshots/screenshot_controller.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_screen_grab.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/tracker_folders.h"

namespace {

namespace fs = std::filesystem;

// The calls on files under `watched`, each as "fsync NAME" or "rename FROM -> TO", with the
// names relative to the folder ("." for the folder itself).
struct CallLog {
    std::mutex mutex;
    std::string watched;
    std::vector<std::string> calls;

    std::string relative(const std::string& path) {
        if (path == watched)
            return ".";
        if (path.rfind(watched + "/", 0) == 0)
            return path.substr(watched.size() + 1);
        return {};
    }
    void note(const std::string& call, const std::string& path, const std::string& to = {}) {
        std::lock_guard lock(mutex);
        if (watched.empty())
            return;
        const std::string name = relative(path);
        if (name.empty())
            return;
        calls.push_back(call + " " + name + (to.empty() ? "" : " -> " + relative(to)));
    }
    void watch(const fs::path& folder) {
        std::lock_guard lock(mutex);
        watched = fs::canonical(folder).string();
        calls.clear();
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        watched.clear();
        return calls;
    }
};
CallLog& call_log() {
    static CallLog* log = new CallLog();
    return *log;
}

std::string path_of_descriptor(int fd) {
    char target[PATH_MAX];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

std::string absolute(const char* path) {
    return fs::weakly_canonical(fs::absolute(path)).string();
}

template <class Function>
Function* next_definition(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
    call_log().note("fsync", path_of_descriptor(fd));
    static auto* real = next_definition<int(int)>("fsync");
    return real(fd);
}

int fdatasync(int fd) {
    call_log().note("fdatasync", path_of_descriptor(fd));
    static auto* real = next_definition<int(int)>("fdatasync");
    return real(fd);
}

int rename(const char* from, const char* to) noexcept {
    call_log().note("rename", absolute(from), absolute(to));
    static auto* real = next_definition<int(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned int flags) noexcept {
    call_log().note(flags & RENAME_NOREPLACE ? "rename-unless-taken" : "rename", absolute(from),
                    absolute(to));
    static auto* real =
        next_definition<int(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) noexcept {
    call_log().note("link", absolute(from), absolute(to));
    static auto* real = next_definition<int(const char*, const char*)>("link");
    return real(from, to);
}

}  // extern "C"

namespace {

TEST(DurableScreenshotTest, TheFileAndItsFolderAreFlushedBeforeAndAfterTheRename) {
    TempHome home;
    const config::Paths paths = prepare_tracker_folders(home.path());
    FakeClock clock;
    clock.set_utc(std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + std::chrono::hours{9} +
                  std::chrono::minutes{5} + std::chrono::seconds{7});
    FakeScreenGrab grab(64, 48);
    ScreenshotController controller(grab, clock, test_settings("https://127.0.0.1:9/api"),
                                    paths.DB_PATH, paths.SCREENSHOT_FOLDER);

    call_log().watch(paths.SCREENSHOT_FOLDER);
    ASSERT_TRUE(controller.capture_screenshot(5, 3, 11));
    const std::vector<std::string> calls = call_log().taken();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "fsync ss_2025_01_31_09_05_07.webp.part",
                         "fsync .",
                         "rename-unless-taken ss_2025_01_31_09_05_07.webp.part -> "
                         "ss_2025_01_31_09_05_07.webp",
                         "fsync .",
                     }));
    EXPECT_EQ(Database(paths.DB_PATH).fetch_all("SELECT id FROM screenshots").size(), 1u);
}

// The rename never replaces a file, and tells that the name was taken.
TEST(DurableFilesTest, ATakenNameIsNeverReplaced) {
    TempHome home;
    const fs::path kept = home.path() / "ss_1.webp", partial = home.path() / "ss_1.webp.part",
                   free_name = home.path() / "ss_1-2.webp";
    std::ofstream(kept) << "earlier";
    const std::string bytes = "later";
    ASSERT_TRUE(write_file_to_disk(partial,
                                   {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));

    const Result<bool> onto_kept = rename_on_disk_unless_taken(partial, kept);
    ASSERT_TRUE(onto_kept);
    EXPECT_FALSE(*onto_kept);
    const Result<bool> onto_free = rename_on_disk_unless_taken(partial, free_name);
    ASSERT_TRUE(onto_free);
    EXPECT_TRUE(*onto_free);

    const auto content = [](const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(content(kept), "earlier");
    EXPECT_EQ(content(free_name), "later");
    EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
