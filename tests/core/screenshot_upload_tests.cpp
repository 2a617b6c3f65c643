// The screenshot upload loop against a scripted HTTPS service, with rounds that the test's clock
// lets go one at a time and a real database and screenshot folder.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "core/config.h"
#include "screenshots/screenshot_controller.h"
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

const std::string UPLOAD = "/api/screenshot/upload";
const ScriptedReply ACCEPTED = ScriptedReply::json(200, R"({"status":true})");

bool is_round_pause(GatedClock::Duration pause) {
    return pause == 45s;
}

// One upload loop of its own per test, ended and joined at the end.
class UploadLoopTest : public testing::Test {
  protected:
    UploadLoopTest() { server.on("/", ScriptedReply::page(200, "<html>up</html>")); }
    ~UploadLoopTest() override { end_loop(); }

    void start_loop(const std::string& probe_url = "") {
        controller = std::make_unique<ScreenshotController>(
            grab, clock,
            test_settings(server.base_url(), probe_url.empty() ? server.root_url() : probe_url),
            db_path, paths.SCREENSHOT_FOLDER);
        stop = std::make_unique<StopToken>();
        loop = std::thread([this, token = stop.get()] { controller->safe_upload(token); });
    }
    void end_loop() {
        if (stop)
            stop->request_stop();
        if (loop.joinable())
            loop.join();
    }
    // Waits for the end of round `round` (counted from 1): the loop's pause after it.
    ::testing::AssertionResult round_done(size_t round) {
        for (int tries = 0; tries < 1000; ++tries) {
            if (clock.requested().size() >= round && clock.sleeping(is_round_pause) == 1)
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(10ms);
        }
        return ::testing::AssertionFailure() << "round " << round << " did not end";
    }
    void next_round(size_t round) {
        clock.fire();
        ASSERT_TRUE(round_done(round));
    }

    // A pending screenshot as a capture leaves it: the file, then its row.
    fs::path add_pending(int second, bool with_file = true) {
        const std::string name = "ss_2025_01_31_09_05_0" + std::to_string(second) + ".webp";
        const fs::path file = paths.SCREENSHOT_FOLDER / name;
        if (with_file)
            std::ofstream(file, std::ios::binary) << std::string("RIFF\x04\0\0\0WEBP", 12) << name;
        Database(paths.DB_PATH)
            .execute(
                "INSERT INTO screenshots (employee_id, company_id, work_session_id, photo_path, "
                "capture_time) VALUES (5, 3, 11, ?, ?)",
                {paths.SCREENSHOT_FOLDER.string() + "/" + name,
                 "2025-01-31 09:05:0" + std::to_string(second)});
        return file;
    }
    std::vector<int64_t> pending_ids() {
        std::vector<int64_t> ids;
        for (const DbRow& row :
             Database(paths.DB_PATH).fetch_all("SELECT id FROM screenshots ORDER BY id"))
            ids.push_back(as_int(row[0]).value_or(-1));
        return ids;
    }
    std::vector<std::string> uploaded_names() {
        std::vector<std::string> names;
        for (const RecordedRequest& request : server.requests_to(UPLOAD))
            names.push_back(request.parts.empty() ? "" : request.parts.back().filename);
        return names;
    }

    TempHome home;
    config::Paths paths = prepare_tracker_folders(home.path());
    fs::path db_path = paths.DB_PATH;
    ScriptedHttpsServer server;
    GatedClock clock;
    FakeScreenGrab grab;
    std::unique_ptr<StopToken> stop;
    std::unique_ptr<ScreenshotController> controller;
    std::thread loop;
};

TEST_F(UploadLoopTest, FourPendingGoThreeNowAndTheFourthInTheNextRound) {
    server.on(UPLOAD, ACCEPTED);
    std::vector<fs::path> files;
    for (int second = 1; second <= 4; ++second)
        files.push_back(add_pending(second));
    start_loop();
    ASSERT_TRUE(round_done(1));

    EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"ss_2025_01_31_09_05_01.webp",
                                                          "ss_2025_01_31_09_05_02.webp",
                                                          "ss_2025_01_31_09_05_03.webp"}));
    const RecordedRequest first = server.requests_to(UPLOAD).at(0);
    ASSERT_EQ(first.parts.size(), 5u);
    const std::pair<std::string, std::string> fields[] = {{"employee_id", "5"},
                                                          {"company_id", "3"},
                                                          {"work_session_id", "11"},
                                                          {"capture_time", "2025-01-31 09:05:01"}};
    for (size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(first.parts[index].name, fields[index].first);
        EXPECT_EQ(first.parts[index].content, fields[index].second);
        EXPECT_TRUE(first.parts[index].filename.empty());
    }
    EXPECT_EQ(first.parts[4].name, "photo");
    EXPECT_EQ(first.parts[4].content_type, "image/webp");
    EXPECT_EQ(first.parts[4].content,
              std::string("RIFF\x04\0\0\0WEBP", 12) + "ss_2025_01_31_09_05_01.webp");
    EXPECT_FALSE(first.header("Authorization"));
    EXPECT_EQ(pending_ids(), std::vector<int64_t>{4});
    EXPECT_FALSE(fs::exists(files[0]) || fs::exists(files[1]) || fs::exists(files[2]));
    EXPECT_EQ(clock.requested().at(0), 45s);

    next_round(2);
    EXPECT_EQ(uploaded_names().size(), 4u);
    EXPECT_EQ(uploaded_names().back(), "ss_2025_01_31_09_05_04.webp");
    EXPECT_TRUE(pending_ids().empty());
    EXPECT_FALSE(fs::exists(files[3]));
}

TEST_F(UploadLoopTest, OnlyCode200WithATruthyStatusRemovesTheScreenshot) {
    struct Case {
        ScriptedReply reply;
        bool removed;
        std::string output;
    };
    const Case cases[] = {
        {ScriptedReply::json(200, R"({"status":true})"), true, ""},
        {ScriptedReply::json(200, R"({"status":"no"})"), true, ""},
        {ScriptedReply::json(201, R"({"status":true})"), false, ""},
        {ScriptedReply::json(200, R"({"status":false})"), false, ""},
        {ScriptedReply::page(200, "<html>busy</html>"), false, "Upload failed: "},
    };
    size_t round = 0;
    start_loop();
    ASSERT_TRUE(round_done(++round));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.body);
        server.on(UPLOAD, c.reply);
        for (const int64_t id : pending_ids())  // what an earlier case kept
            Database(paths.DB_PATH).execute("DELETE FROM screenshots WHERE id=?", {id});
        const fs::path file = add_pending(round % 10);
        testing::internal::CaptureStdout();
        next_round(++round);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(output.substr(0, c.output.size()), c.output);
        if (c.output.empty())
            EXPECT_EQ(output, "");
        EXPECT_EQ(pending_ids().empty(), c.removed);
        EXPECT_EQ(fs::exists(file), !c.removed);
    }
}

TEST_F(UploadLoopTest, ScreenshotsThatCanNeverBeSentDoNotHoldUpLaterOnes) {
    // The first three are turned down every time, each in its own way; the fourth is fine.
    server.on(UPLOAD, [](const RecordedRequest& request) {
        const std::string name = request.parts.empty() ? "" : request.parts.back().filename;
        if (name.ends_with("01.webp"))
            return ScriptedReply::json(200, R"({"status":false,"message":"Unknown session"})");
        if (name.ends_with("02.webp"))
            return ScriptedReply::json(404, R"({"status":false})");
        if (name.ends_with("03.webp"))
            return ScriptedReply::page(413, "<html>Request Entity Too Large</html>");
        return ACCEPTED;
    });
    for (int second = 1; second <= 4; ++second)
        add_pending(second);
    testing::internal::CaptureStdout();
    start_loop();
    ASSERT_TRUE(round_done(1));
    next_round(2);
    next_round(3);
    testing::internal::GetCapturedStdout();

    const std::vector<std::string> names = uploaded_names();
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.back(), "ss_2025_01_31_09_05_04.webp");
    EXPECT_EQ(pending_ids(), (std::vector<int64_t>{1, 2, 3}));
    // They are not given up: they come back, ever more rarely.
    next_round(4);
    EXPECT_EQ(uploaded_names().size(), 10u);
    next_round(5);
    EXPECT_EQ(uploaded_names().size(), 10u);
}

TEST_F(UploadLoopTest, ARowWhoseFileIsGoneIsRemovedWithOneLine) {
    server.on(UPLOAD, ACCEPTED);
    add_pending(1, false);
    add_pending(2, false);
    add_pending(3, false);
    add_pending(4);
    testing::internal::CaptureStdout();
    start_loop();
    ASSERT_TRUE(round_done(1));
    const std::string folder = paths.SCREENSHOT_FOLDER.string();
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "Screenshot file missing, row removed: " + folder + "/ss_2025_01_31_09_05_01.webp\n" +
            "Screenshot file missing, row removed: " + folder + "/ss_2025_01_31_09_05_02.webp\n" +
            "Screenshot file missing, row removed: " + folder + "/ss_2025_01_31_09_05_03.webp\n");
    EXPECT_EQ(uploaded_names(), std::vector<std::string>{"ss_2025_01_31_09_05_04.webp"});
    EXPECT_TRUE(pending_ids().empty());
}

TEST_F(UploadLoopTest, WhileOfflineTheDatabaseIsNotOpened) {
    // A database that cannot be opened shows whether a round touched it.
    db_path = home.path() / "no such folder" / "morvaneTracker.db";
    testing::internal::CaptureStdout();
    start_loop("https://127.0.0.1:" + std::to_string(refused_port()) + "/");
    ASSERT_TRUE(round_done(1));
    next_round(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(server.requests().empty());

    end_loop();
    testing::internal::CaptureStdout();
    start_loop();  // online now: the same round reaches the database and fails there
    ASSERT_TRUE(round_done(3));
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Upload error: ", 0), 0u);
}

TEST_F(UploadLoopTest, TheRowGoesBeforeTheFile) {
    // The service accepts, but the database stays locked past the 5 s busy time-out when the
    // row is to be deleted: the file must still be there, with its row.
    std::unique_ptr<Database> blocker;
    server.on(UPLOAD, [&](const RecordedRequest&) {
        blocker = std::make_unique<Database>(paths.DB_PATH);
        blocker->execute("BEGIN EXCLUSIVE");
        return ACCEPTED;
    });
    const fs::path file = add_pending(1);
    testing::internal::CaptureStdout();
    start_loop();
    ASSERT_TRUE(round_done(1));
    const std::string output = testing::internal::GetCapturedStdout();
    blocker.reset();
    EXPECT_EQ(output.rfind("Upload failed: ", 0), 0u) << output;
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(pending_ids(), std::vector<int64_t>{1});
}

}  // namespace
