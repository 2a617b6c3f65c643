// The capture chain as a Start runs it: through the session loop starter, with a screen of
// known content, a clock whose timers the test fires, and a real database and folder.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/config.h"
#include "loops/session_loops.h"
#include "screenshots/screenshot_controller.h"
#include "screenshots/screenshot_files.h"
#include "screenshots/screenshot_loops.h"
#include "store/db_init.h"
#include "tests/support/fake_screen_grab.h"
#include "tests/support/gated_clock.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/socket_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/tracker_folders.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Detached chains may outlive a test by a moment, as they outlive a session in the program.
template <class T, class... Args>
T& leaked(Args&&... args) {
    return *new T(std::forward<Args>(args)...);
}

bool is_capture_wait(GatedClock::Duration wait) {
    return wait >= 70s && wait <= 120s;
}

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

std::optional<Decoded> decode_webp_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Decoded decoded;
    uint8_t* rgb = WebPDecodeRGB(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 &decoded.width, &decoded.height);
    if (rgb == nullptr)
        return std::nullopt;
    decoded.rgb.assign(rgb, rgb + static_cast<size_t>(decoded.width) * decoded.height * 3);
    WebPFree(rgb);
    return decoded;
}

class CaptureChainTest : public testing::Test {
  protected:
    CaptureChainTest() { register_screenshot_loops(loops, controller); }
    ~CaptureChainTest() override {
        // Every chain ends before its folder goes.
        config::tracking_active = false;
        clock.fire();
        EXPECT_TRUE(clock.wait_for_sleeping(0, is_capture_wait));
    }

    void start(int64_t session_id) {
        config::tracking_active = true;
        loops.start_session({3, 5, "tok", session_id});
    }
    std::vector<DbRow> rows() {
        return Database(paths.DB_PATH).fetch_all("SELECT * FROM screenshots ORDER BY id");
    }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(paths.SCREENSHOT_FOLDER))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempHome home;
    config::Paths paths = prepare_tracker_folders(home.path());
    // The upload loop that a Start also starts finds itself offline and touches nothing.
    std::string offline = "https://127.0.0.1:" + std::to_string(refused_port()) + "/";
    GatedClock& clock = leaked<GatedClock>();
    FakeScreenGrab& grab = leaked<FakeScreenGrab>(64, 48);
    std::atomic<bool>& screen_locked = leaked<std::atomic<bool>>(false);
    ScreenshotController& controller = leaked<ScreenshotController>(
        grab, clock, test_settings(offline + "api", offline), paths.DB_PATH,
        paths.SCREENSHOT_FOLDER, std::function<void()>{},
        [&locked = screen_locked] { return locked.load(); });
    SessionLoops& loops = leaked<SessionLoops>();
};

TEST_F(CaptureChainTest, StartCapturesAtOnceAndAStoppedChainEndsAtItsTimer) {
    clock.set_utc(std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + 9h + 5min + 7s + 600ms);
    start(11);
    ASSERT_TRUE(clock.wait_for_sleeping(1, is_capture_wait));

    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    const std::string path = paths.SCREENSHOT_FOLDER.string() + "/ss_2025_01_31_09_05_07.webp";
    const DbRow expected{int64_t{1}, int64_t{5}, int64_t{11},
                         path,       int64_t{3}, std::string("2025-01-31 09:05:07"),
                         int64_t{0}};
    EXPECT_EQ(stored[0], expected);
    EXPECT_EQ(files(), std::vector<std::string>{"ss_2025_01_31_09_05_07.webp"});

    const auto decoded = decode_webp_file(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64);
    EXPECT_EQ(decoded->height, 48);
    // The middle of each quadrant keeps its colour within what lossy WebP gives away.
    const int points[4][2] = {{16, 12}, {48, 12}, {16, 36}, {48, 36}};
    const int colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int q = 0; q < 4; ++q) {
        const uint8_t* pixel = &decoded->rgb[(points[q][1] * 64 + points[q][0]) * 3];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], colours[q][c], 24) << "quadrant " << q << " channel " << c;
    }

    // Stop within the second; the timer fires 70 to 120 s later and ends the chain.
    config::tracking_active = false;
    clock.fire();
    ASSERT_TRUE(clock.wait_for_sleeping(0, is_capture_wait));
    std::this_thread::sleep_for(200ms);  // room for a wrong capture to show
    EXPECT_EQ(grab.grabs, 1);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(clock.sleeping(is_capture_wait), 0u);
}

TEST_F(CaptureChainTest, ANewStartBeforeTheOldTimerFiresLeavesOneChainWithTheNewIds) {
    start(11);
    ASSERT_TRUE(clock.wait_for_sleeping(1, is_capture_wait));
    config::tracking_active = false;  // Stop
    clock.set_utc(clock.utc_now() + 2s);
    start(12);
    // The old chain's wait ends at once; the new chain captures and sets the only timer.
    ASSERT_TRUE(eventually([&] {
        const auto waits = clock.requested();
        return std::count_if(waits.begin(), waits.end(), is_capture_wait) == 2 &&
               clock.sleeping(is_capture_wait) == 1;
    }));
    EXPECT_EQ(grab.grabs, 2);

    clock.fire();
    ASSERT_TRUE(eventually([&] { return grab.grabs == 3; }));
    ASSERT_TRUE(clock.wait_for_sleeping(1, is_capture_wait));
    std::vector<int64_t> sessions;
    for (const DbRow& row : rows())
        sessions.push_back(as_int(row[2]).value_or(-1));
    EXPECT_EQ(sessions, (std::vector<int64_t>{11, 12, 12}));
    EXPECT_EQ(loops.running_process_loops(), 1u);  // one upload loop for both Starts
}

size_t capture_waits_requested(GatedClock& clock) {
    const auto waits = clock.requested();
    return static_cast<size_t>(std::count_if(waits.begin(), waits.end(), is_capture_wait));
}

// The lock screen is not the user's screen: a step that finds the session locked grabs nothing,
// stores nothing, reports no error and draws its next wait as usual; the first step after the
// unlock captures again.
TEST_F(CaptureChainTest, AStepBehindTheLockScreenCapturesNothingAndWaitsAsUsual) {
    screen_locked = true;
    testing::internal::CaptureStdout();
    start(11);
    ASSERT_TRUE(clock.wait_for_sleeping(1, is_capture_wait));
    clock.fire();
    ASSERT_TRUE(eventually([&] {
        return capture_waits_requested(clock) == 2 && clock.sleeping(is_capture_wait) == 1;
    }));
    EXPECT_EQ(grab.grabs, 0);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("SS capture error"), std::string::npos);

    screen_locked = false;
    clock.fire();
    ASSERT_TRUE(eventually([&] {
        return capture_waits_requested(clock) == 3 && clock.sleeping(is_capture_wait) == 1;
    }));
    EXPECT_EQ(grab.grabs, 1);
    EXPECT_EQ(rows().size(), 1u);
}

// A pause during a wait, beyond the wait itself: how far each clock moved on. On Linux a machine
// asleep moves only the wall clock on (the monotonic clock stands still while it sleeps); a
// process held moves both.
struct Pause {
    const char* name;
    std::chrono::seconds wall_jump;
    std::chrono::seconds monotonic_jump;
};

void PrintTo(const Pause& pause, std::ostream* out) {
    *out << pause.name;
}

class CaptureChainPauseTest : public CaptureChainTest, public testing::WithParamInterface<Pause> {};

// After a pause the chain goes on with one capture and one new wait of 70 to 120 s, not with the
// captures the pause would have held, whichever clock moved on.
TEST_P(CaptureChainPauseTest, AfterAPauseTheChainTakesOneCaptureAndWaitsAgain) {
    start(11);
    ASSERT_TRUE(clock.wait_for_sleeping(1, is_capture_wait));
    clock.set_utc(clock.utc_now() + GetParam().wall_jump);
    clock.move_monotonic(GetParam().monotonic_jump);
    clock.fire();
    ASSERT_TRUE(eventually([&] {
        return capture_waits_requested(clock) == 2 && clock.sleeping(is_capture_wait) == 1;
    }));
    std::this_thread::sleep_for(200ms);  // room for a wrong capture to show
    EXPECT_EQ(grab.grabs, 2);
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(capture_waits_requested(clock), 2u);
}

INSTANTIATE_TEST_SUITE_P(Pauses, CaptureChainPauseTest,
                         testing::Values(Pause{"night_asleep_wall_clock_only", 8h, 0s},
                                         Pause{"process_held_both_clocks", 8h, 8h},
                                         Pause{"monotonic_clock_while_the_wall_clock_was_set_back",
                                               -1h, 8h}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureChainTest, TheRowIsInsertedOnlyOnceTheFileIsComplete) {
    // Hold the database so that the capture's insert has to wait.
    Database blocker(paths.DB_PATH);
    blocker.execute("BEGIN EXCLUSIVE");
    start(11);
    const fs::path path = paths.SCREENSHOT_FOLDER / "ss_2025_01_31_09_00_00.webp";
    ASSERT_TRUE(eventually([&] { return fs::exists(path); }));
    EXPECT_EQ(files(), std::vector<std::string>{"ss_2025_01_31_09_00_00.webp"});
    const auto decoded = decode_webp_file(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width * decoded->height, 64 * 48);
    EXPECT_EQ(blocker.fetch_all("SELECT * FROM screenshots").size(), 0u);
    blocker.execute("COMMIT");
    ASSERT_TRUE(clock.wait_for_sleeping(1, is_capture_wait));
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(CaptureChainTest, FailuresAreReportedAndTheChainGoesOnUntilTheDatabaseIsGone) {
    testing::internal::CaptureStdout();
    grab.fail_with("the workstation is locked");
    start(11);
    ASSERT_TRUE(clock.wait_for_sleeping(1, is_capture_wait));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SS capture error: the workstation is locked\n");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(files().empty());

    // The folder removed while the program runs: no file, no row, and it is not made again.
    testing::internal::CaptureStdout();
    grab.fail_with(std::nullopt);
    fs::remove_all(paths.SCREENSHOT_FOLDER);
    clock.fire();
    ASSERT_TRUE(eventually([&] { return grab.grabs == 2; }));
    ASSERT_TRUE(clock.wait_for_sleeping(1, is_capture_wait));
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line.rfind("SS capture error: cannot create ", 0), 0u) << line;
    EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(fs::exists(paths.SCREENSHOT_FOLDER));

    // A database that cannot be opened ends the chain until the next Start.
    testing::internal::CaptureStdout();
    fs::remove_all(paths.APP_ROOT);
    clock.fire();
    ASSERT_TRUE(clock.wait_for_sleeping(0, is_capture_wait));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(clock.sleeping(is_capture_wait), 0u);
    EXPECT_EQ(grab.grabs, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("SS capture error: ", 0), 0u);
}

// Two captures in one second (an old chain's timer during a new Start, or the wall clock set
// back) never share a file: the later one takes the next free name, and each row has its own.
TEST_F(CaptureChainTest, CapturesOfTheSameSecondKeepAFileAndARowEach) {
    const auto second = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + 9h + 5min + 7s;
    clock.set_utc(second + 100ms);
    start(11);
    ASSERT_TRUE(clock.wait_for_sleeping(1, is_capture_wait));
    config::tracking_active = false;  // Stop, the wall clock set back, Start
    clock.set_utc(second + 600ms);
    start(12);
    ASSERT_TRUE(eventually([&] {
        const auto waits = clock.requested();
        return std::count_if(waits.begin(), waits.end(), is_capture_wait) == 2 &&
               clock.sleeping(is_capture_wait) == 1;
    }));

    const std::string folder = paths.SCREENSHOT_FOLDER.string();
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0],
              (DbRow{int64_t{1}, int64_t{5}, int64_t{11}, folder + "/ss_2025_01_31_09_05_07.webp",
                     int64_t{3}, std::string("2025-01-31 09:05:07"), int64_t{0}}));
    EXPECT_EQ(stored[1],
              (DbRow{int64_t{2}, int64_t{5}, int64_t{12}, folder + "/ss_2025_01_31_09_05_07-2.webp",
                     int64_t{3}, std::string("2025-01-31 09:05:07"), int64_t{0}}));
    EXPECT_EQ(files(), (std::vector<std::string>{"ss_2025_01_31_09_05_07-2.webp",
                                                 "ss_2025_01_31_09_05_07.webp"}));
    for (const DbRow& row : stored)
        EXPECT_TRUE(decode_webp_file(*as_text(row[3]))) << *as_text(row[3]);
}

// Captures on several threads at the same moment: each its own file and row, none lost.
TEST_F(CaptureChainTest, SimultaneousCapturesOfOneSecondKeepAFileAndARowEach) {
    clock.set_utc(std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + 9h + 5min + 7s);
    testing::internal::CaptureStdout();
    std::vector<std::thread> captures;
    for (int64_t session = 21; session <= 24; ++session)
        captures.emplace_back([&, session] { (void)controller.capture_screenshot(5, 3, session); });
    for (std::thread& capture : captures)
        capture.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(files(), (std::vector<std::string>{
                           "ss_2025_01_31_09_05_07-2.webp", "ss_2025_01_31_09_05_07-3.webp",
                           "ss_2025_01_31_09_05_07-4.webp", "ss_2025_01_31_09_05_07.webp"}));
    std::set<std::string> paths_stored;
    std::set<int64_t> sessions;
    for (const DbRow& row : rows()) {
        paths_stored.insert(*as_text(row[3]));
        sessions.insert(*as_int(row[2]));
        EXPECT_TRUE(decode_webp_file(*as_text(row[3]))) << *as_text(row[3]);
    }
    EXPECT_EQ(paths_stored.size(), 4u);
    EXPECT_EQ(sessions, (std::set<int64_t>{21, 22, 23, 24}));
}

// GNOME's first grab waits until the user has answered its permission prompts: the screenshot
// is named and timed by the moment it shows, not by when the capture began.
TEST_F(CaptureChainTest, TheNameAndTimeAreThoseOfTheGrabsEnd) {
    clock.set_utc(std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + 9h + 5min + 7s);
    grab.while_grabbing = [this] { clock.set_utc(clock.utc_now() + 3min + 20s); };
    start(11);
    ASSERT_TRUE(clock.wait_for_sleeping(1, is_capture_wait));
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(as_text(stored[0][3]),
              paths.SCREENSHOT_FOLDER.string() + "/ss_2025_01_31_09_08_27.webp");
    EXPECT_EQ(as_text(stored[0][5]), "2025-01-31 09:08:27");
    EXPECT_EQ(files(), std::vector<std::string>{"ss_2025_01_31_09_08_27.webp"});
}

// At start: a power cut can leave a committed row on a file whose bytes never reached the disk.
// Such an empty screenshot goes with its row and one line; a .part file goes silently; whole
// screenshots and their rows stay.
TEST(UnfinishedScreenshotsTest, EmptyFilesGoWithTheirRowsAndPartialOnesSilently) {
    TempHome home;
    const config::Paths paths = prepare_tracker_folders(home.path());
    const std::string folder = paths.SCREENSHOT_FOLDER.string();
    const auto insert_row = [&](const std::string& name) {
        Database(paths.DB_PATH)
            .execute(
                "INSERT INTO screenshots (employee_id, company_id, work_session_id, photo_path, "
                "capture_time) VALUES (5, 3, 11, ?, '2025-01-31 09:05:07')",
                {folder + "/" + name});
    };
    std::ofstream(paths.SCREENSHOT_FOLDER / "ss_2025_01_31_09_05_07.webp");  // empty, with a row
    insert_row("ss_2025_01_31_09_05_07.webp");
    std::ofstream(paths.SCREENSHOT_FOLDER / "ss_2025_01_31_09_06_30.webp", std::ios::binary)
        << "RIFF whole";
    insert_row("ss_2025_01_31_09_06_30.webp");
    std::ofstream(paths.SCREENSHOT_FOLDER / "ss_2025_01_31_09_08_00.webp.part") << "RIFF half";
    std::ofstream(paths.SCREENSHOT_FOLDER / "ss_2025_01_31_09_09_00.webp");  // empty, no row

    testing::internal::CaptureStdout();
    discard_unfinished_screenshots(paths.SCREENSHOT_FOLDER, paths.DB_PATH);
    std::istringstream output(testing::internal::GetCapturedStdout());
    std::set<std::string> lines;
    for (std::string line; std::getline(output, line);)
        lines.insert(line);
    EXPECT_EQ(
        lines,
        (std::set<std::string>{
            "Empty screenshot file and its row removed: " + folder + "/ss_2025_01_31_09_05_07.webp",
            "Empty screenshot file removed: " + folder + "/ss_2025_01_31_09_09_00.webp",
        }));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(paths.SCREENSHOT_FOLDER))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"ss_2025_01_31_09_06_30.webp"});
    const auto stored = Database(paths.DB_PATH).fetch_all("SELECT photo_path FROM screenshots");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(as_text(stored[0][0]), folder + "/ss_2025_01_31_09_06_30.webp");
}

TEST(CaptureWaitTest, DrawsCoverSeventyToOneHundredTwentySecondsAndNothingElse) {
    std::set<int> seen;
    for (int draw = 0; draw < 20000; ++draw)
        seen.insert(draw_capture_wait_seconds());
    EXPECT_EQ(*seen.begin(), 70);
    EXPECT_EQ(*seen.rbegin(), 120);
    EXPECT_EQ(seen.size(), 51u);
}

// A desktop where screenshots cannot be taken: a Start starts no capture chain at all, and the
// upload loop still sends what earlier sessions stored.
TEST(NoScreenTest, AStartCapturesNothingAndStoredScreenshotsStillGoUp) {
    TempHome home;
    const config::Paths paths = prepare_tracker_folders(home.path());
    const fs::path stored = paths.SCREENSHOT_FOLDER / "ss_2025_01_31_09_05_07.webp";
    std::ofstream(stored, std::ios::binary) << std::string("RIFF\x04\0\0\0WEBP", 12) << "earlier";
    Database(paths.DB_PATH)
        .execute(
            "INSERT INTO screenshots (employee_id, company_id, work_session_id, photo_path, "
            "capture_time) VALUES (5, 3, 11, ?, '2025-01-31 09:05:07')",
            {stored.string()});
    ScriptedHttpsServer server;
    server.on("/", ScriptedReply::page(200, "<html>up</html>"));
    server.on("/api/screenshot/upload", ScriptedReply::json(200, R"({"status":true})"));
    auto& clock = leaked<GatedClock>();
    auto& grab = leaked<FakeScreenGrab>(64, 48);
    auto& controller = leaked<ScreenshotController>(
        grab, clock, test_settings(server.base_url(), server.root_url()), paths.DB_PATH,
        paths.SCREENSHOT_FOLDER);
    auto& loops = leaked<SessionLoops>();
    register_screenshot_loops(loops, controller, false);

    config::tracking_active = true;
    loops.start_session({3, 5, "tok", 12});
    // The upload loop's first round ends in its 45 s pause; the upload went before it.
    ASSERT_TRUE(
        clock.wait_for_sleeping(1, [](GatedClock::Duration pause) { return pause == 45s; }));
    EXPECT_EQ(server.requests_to("/api/screenshot/upload").size(), 1u);
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_TRUE(Database(paths.DB_PATH).fetch_all("SELECT id FROM screenshots").empty());
    std::this_thread::sleep_for(100ms);  // room for a wrong capture to show
    EXPECT_EQ(grab.grabs, 0);
    EXPECT_EQ(clock.sleeping(is_capture_wait), 0u);
    config::tracking_active = false;
}

}  // namespace
