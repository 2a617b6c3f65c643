#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "store/db_init.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/socket_test_servers.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/temp_home.h"
#include "tracking/activity_upload.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr const char* UPLOAD_PATH = "/api/upload/employee-activity";
constexpr std::chrono::milliseconds ROUND_PAUSE = 30s;

template <class T>
T& leaked() {  // used by the loop's detached thread, which outlives the test
    return *new T();
}

class ActivityUploadTest : public testing::Test {
  protected:
    ActivityUploadTest() {
        testing::internal::CaptureStdout();
        init_db(db_path);
        testing::internal::GetCapturedStdout();
        server.on("/", ScriptedReply::page(200, "<html>home</html>"));
    }

    // Starts the loop for session 18 the way a Start does, and waits for its first pause.
    void start(ServiceSettings settings) {
        loops.add_process_loop(
            [parts = ActivityUploadParts{settings, db_path, clock, tracking_active}](
                ProcessLoopContext& context) { upload_to_api(context, parts); });
        tracking_active = true;
        loops.start_session({3, 5, "tok", 18});
        ASSERT_TRUE(clock.wait_until_waiting(1, ROUND_PAUSE));
    }
    void start() { start(test_settings(server.base_url(), server.root_url())); }

    // Ends the pause and waits until the round is over: the next pause, or the loop's end.
    // Gives what the round printed.
    std::string round() {
        testing::internal::CaptureStdout();
        clock.release(ROUND_PAUSE);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (clock.waiting(ROUND_PAUSE) == 0 && loops.running_process_loops() > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return testing::internal::GetCapturedStdout();
    }
    bool loop_ended() { return loops.running_process_loops() == 0; }

    void add_tick(int64_t id, int64_t session, const char* minute_type) {
        char created_at[32];
        std::snprintf(created_at, sizeof created_at, "2026-03-02 09:01:%02d", int(id));
        Database(db_path).execute(
            "INSERT INTO employee_activity_logs (id, company_id, employee_id, work_session_id, "
            "minute_type, duration_seconds, created_at) VALUES (?, 3, 5, ?, ?, 1, ?)",
            {id, session, std::string(minute_type), std::string(created_at)});
    }
    void add_application(std::optional<std::string> app_name, const std::string& title,
                         int64_t session) {
        Database(db_path).execute(
            "INSERT INTO application_usages (company_id, employee_id, work_session_id, "
            "app_name, window_title, active_seconds, created_at) VALUES (3, 5, ?, ?, ?, 2, "
            "'2026-03-02 09:00:10')",
            {session, app_name ? DbValue(*app_name) : DbValue(DbNull{}), title});
    }
    int64_t count(const std::string& table) {
        return *as_int(Database(db_path).fetch_one("SELECT COUNT(*) FROM " + table)->at(0));
    }
    std::vector<std::string> upload_bodies() {
        std::vector<std::string> bodies;
        for (const RecordedRequest& request : server.requests_to(UPLOAD_PATH))
            bodies.push_back(request.body);
        return bodies;
    }

    TempHome home;
    std::filesystem::path db_path = home.path() / "morvaneTracker.db";
    ScriptedHttpsServer server;
    SessionLoops& loops = leaked<SessionLoops>();
    SteppingClock& clock = leaked<SteppingClock>();
    std::atomic<bool>& tracking_active = leaked<std::atomic<bool>>();
};

TEST_F(ActivityUploadTest, ARoundSendsEveryPendingRowAsOneDocumentAndDeletesItOnAcceptance) {
    add_application(std::nullopt, "Untitled - Editor", 18);
    add_application("mail", "Inbox", 17);
    Database(db_path).execute(
        "INSERT INTO website_usages (company_id, employee_id, work_session_id, domain, "
        "active_seconds, created_at) VALUES (3, 5, 18, 'Inbox - Mail', 4, '2026-03-02 09:00:14')");
    // Session 18: 6 ACTIVE and 4 INACTIVE ticks, interleaved; then session 17, stored later.
    const char* ticks_of_18[] = {"ACTIVE", "INACTIVE", "ACTIVE", "ACTIVE", "INACTIVE",
                                 "ACTIVE", "INACTIVE", "ACTIVE", "ACTIVE", "INACTIVE"};
    for (int64_t id = 1; id <= 10; ++id)
        add_tick(id, 18, ticks_of_18[id - 1]);
    add_tick(11, 17, "ACTIVE");
    add_tick(12, 17, "INACTIVE");
    server.on(UPLOAD_PATH, ScriptedReply::json(200, R"({"status":true})"));

    start();
    EXPECT_TRUE(server.requests().empty());  // the first round comes after the pause
    EXPECT_EQ(round(), "API Upload: 200 {\"status\":true}\n");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /");  // the probe first
    EXPECT_EQ(requests[1].method + " " + requests[1].path, std::string("POST ") + UPLOAD_PATH);
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body,
              R"({"employee_id":5,"company_id":3,"active_token":"tok","work_session_id":18,)"
              R"("applications":[[1,3,5,18,null,"Untitled - Editor",2,"2026-03-02 09:00:10"],)"
              R"([2,3,5,17,"mail","Inbox",2,"2026-03-02 09:00:10"]],)"
              R"("websites":[[1,3,5,18,"Inbox - Mail",4,"2026-03-02 09:00:14"]],)"
              R"("activities":[[9,3,5,18,"ACTIVE",6,"2026-03-02 09:01:09"],)"
              R"([10,3,5,18,"INACTIVE",4,"2026-03-02 09:01:10"],)"
              R"([11,3,5,17,"ACTIVE",1,"2026-03-02 09:01:11"],)"
              R"([12,3,5,17,"INACTIVE",1,"2026-03-02 09:01:12"]]})");
    for (const char* table : {"application_usages", "website_usages", "employee_activity_logs"})
        EXPECT_EQ(count(table), 0) << table;

    // Nothing left while the session runs: no request, no line, and the loop goes on.
    EXPECT_EQ(round(), "");
    EXPECT_EQ(upload_bodies().size(), 1u);
    EXPECT_FALSE(loop_ended());
    // Nothing left after Stop: the loop ends.
    tracking_active = false;
    EXPECT_EQ(round(), "");
    EXPECT_TRUE(loop_ended());
    EXPECT_EQ(upload_bodies().size(), 1u);
}

TEST_F(ActivityUploadTest, AfterStopRefusedRowsGoAgainWithNewOnesUntilAcceptedThenTheLoopEnds) {
    add_tick(1, 18, "ACTIVE");
    server.on(UPLOAD_PATH, std::vector{ScriptedReply::json(500, R"({"status":true})"),
                                       ScriptedReply::page(200, "<html>portal</html>"),
                                       ScriptedReply::json(200, R"({"status":false})")});
    start();
    tracking_active = false;  // Stop with a row pending

    EXPECT_EQ(round(), "API Upload: 500 {\"status\":true}\n");
    EXPECT_EQ(count("employee_activity_logs"), 1);
    EXPECT_FALSE(loop_ended());
    // A 200 that is not the service's answer at all (a captive portal's page) keeps the rows.
    EXPECT_EQ(round(),
              "API Upload: 200 <html>portal</html>\nUpload error: The server's answer is not valid "
              "JSON.\n");
    EXPECT_EQ(count("employee_activity_logs"), 1);
    EXPECT_FALSE(loop_ended());

    add_tick(2, 18, "INACTIVE");
    add_application("editor", "Notes", 18);
    // Accepted on HTTP 200 alone, whatever the envelope says.
    EXPECT_EQ(round(), "API Upload: 200 {\"status\":false}\n");
    const auto bodies = upload_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    const auto last = nlohmann::json::parse(bodies[2]);
    EXPECT_EQ(last["applications"].dump(),
              R"([[1,3,5,18,"editor","Notes",2,"2026-03-02 09:00:10"]])");
    EXPECT_EQ(last["activities"].dump(), R"([[1,3,5,18,"ACTIVE",1,"2026-03-02 09:01:01"],)"
                                           R"([2,3,5,18,"INACTIVE",1,"2026-03-02 09:01:02"]])");
    EXPECT_EQ(count("employee_activity_logs") + count("application_usages"), 0);
    EXPECT_FALSE(loop_ended());

    EXPECT_EQ(round(), "");
    EXPECT_TRUE(loop_ended());
}

TEST_F(ActivityUploadTest, RowsStoredWhileTheRequestIsOnItsWaySurviveTheDeletion) {
    for (int64_t id = 1; id <= 3; ++id)
        add_tick(id, 18, "ACTIVE");
    add_application("editor", "Notes", 18);
    server.on(UPLOAD_PATH, [this](const RecordedRequest&) {
        add_tick(4, 18, "ACTIVE");  // the same group as the ticks on their way
        add_application("mail", "Inbox", 18);
        return ScriptedReply::json(200, "{}");
    });
    start();
    round();
    EXPECT_EQ(count("employee_activity_logs"), 1);
    EXPECT_EQ(count("application_usages"), 1);

    server.on(UPLOAD_PATH, ScriptedReply::json(200, "{}"));
    round();
    const auto next = nlohmann::json::parse(upload_bodies().at(1));
    EXPECT_EQ(next["applications"].dump(),
              R"([[2,3,5,18,"mail","Inbox",2,"2026-03-02 09:00:10"]])");
    EXPECT_EQ(next["activities"].dump(), R"([[4,3,5,18,"ACTIVE",1,"2026-03-02 09:01:04"]])");
}

TEST_F(ActivityUploadTest, AServiceThatCannotBeReachedTouchesNothing) {
    add_tick(1, 18, "ACTIVE");
    start(test_settings(server.base_url(),
                        "https://127.0.0.1:" + std::to_string(refused_port()) + "/"));
    EXPECT_EQ(round(), "No Internet Connection Found.\n");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(count("employee_activity_logs"), 1);
    EXPECT_FALSE(loop_ended());
}

TEST_F(ActivityUploadTest, AnUploadWithoutAnswerWithinTheRequestBoundIsAnError) {
    add_tick(1, 18, "ACTIVE");
    server.on(UPLOAD_PATH, ScriptedReply::never_answer());
    ServiceSettings settings = test_settings(server.base_url(), server.root_url());
    settings.request_timeout = 1s;
    start(settings);
    EXPECT_THAT(round(), testing::StartsWith("Upload error: "));
    EXPECT_EQ(count("employee_activity_logs"), 1);
    EXPECT_FALSE(loop_ended());
}

TEST_F(ActivityUploadTest, AFailedDeletionIsRolledBackWholeAndTheRowsGoAgain) {
    add_application("editor", "Notes", 18);
    add_tick(1, 18, "ACTIVE");
    // Deleting ticks fails after the applications' deletion has run in the same transaction.
    Database(db_path).execute(
        "CREATE TRIGGER keep_ticks BEFORE DELETE ON employee_activity_logs "
        "BEGIN SELECT RAISE(ABORT, 'ticks are kept'); END");
    server.on(UPLOAD_PATH, ScriptedReply::json(200, "{}"));
    start();
    EXPECT_EQ(round(), "API Upload: 200 {}\nUpload error: ticks are kept\n");
    EXPECT_EQ(count("application_usages"), 1);
    // No lock stays held: a connection that will not wait can write at once.
    Database(db_path, 0ms).execute("DROP TRIGGER keep_ticks");

    round();
    const auto bodies = upload_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1], bodies[0]);
    EXPECT_EQ(count("application_usages") + count("employee_activity_logs"), 0);
}

}  // namespace
