#include <gtest/gtest.h>

#include <functional>

#include "session/work_session_controller.h"
#include "store/db_init.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/temp_home.h"

namespace {

class WorkSessionControllerTest : public testing::Test {
  protected:
    WorkSessionControllerTest() {
        testing::internal::CaptureStdout();
        init_db(db_path);
        testing::internal::GetCapturedStdout();
    }
    std::vector<DbRow> sessions() {
        return Database(db_path).fetch_all(
            "SELECT session_api_id, employee_id, start_time, end_time FROM work_sessions ORDER BY "
            "id");
    }

    TempHome home;
    std::filesystem::path db_path = home.path() / "morvaneTracker.db";
    ScriptedHttpsServer server;
    FakeClock clock;
    WorkSessionController controller{test_settings(server.base_url()), db_path, clock};
};

TEST_F(WorkSessionControllerTest, StartAnswersAsATable) {
    struct Case {
        int http_status;
        const char* body;
        std::optional<int64_t> session_id;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {500, R"({"status":false,"message":"Already running"})", std::nullopt, "Already running"},
        {200, R"({"status":false})", std::nullopt, std::nullopt},
        {404, R"({"status":true,"data":{"id":7}})", 7, "OK"},
        {200, R"({"data":{"id":12}})", 12, "OK"},
        {200, R"({"status":0,"data":{"id":13}})", 13, "OK"},
        {200, R"({"status":null,"data":{"id":14}})", 14, "OK"},
    };
    size_t rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.on("/api/work-session/create", ScriptedReply::json(c.http_status, c.body));
        const auto result = controller.start_session(5, 3, "tok");
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->session_id, c.session_id);
        EXPECT_EQ(result->message, c.message);
        if (c.session_id)
            ++rows;
        ASSERT_EQ(sessions().size(), rows);
        if (c.session_id)
            EXPECT_EQ(as_int(sessions().back()[0]), *c.session_id);
    }
}

TEST_F(WorkSessionControllerTest, StartSendsItsFieldsAndStoresTheSameStartTime) {
    server.on("/api/work-session/create",
              ScriptedReply::json(200, R"({"status":true,"data":{"id":7}})"));
    ASSERT_TRUE(controller.start_session(5, 3, "to ken&="));
    const auto request = server.requests_to("/api/work-session/create").at(0);
    EXPECT_EQ(request.body,
              "employee_id=5&company_id=3&active_token=to+ken%26%3D&session_start=2026-03-02+09%"
              "3A00%3A00");
    const auto row = sessions().at(0);
    EXPECT_EQ(as_int(row[1]), 5);
    EXPECT_EQ(as_text(row[2]), "2026-03-02 09:00:00");
    EXPECT_TRUE(is_null(row[3]));
}

TEST_F(WorkSessionControllerTest, StopSetsTheEndTimeOnTheSessionsRowsOnly) {
    server.on("/api/work-session/create",
              ScriptedReply::json(200, R"({"status":true,"data":{"id":7}})"));
    server.on("/api/work-session/stop", ScriptedReply::json(200, R"({"status":true})"));
    ASSERT_TRUE(controller.start_session(5, 3, "tok"));
    clock.advance(std::chrono::minutes(90));

    const auto unknown = controller.stop_session(5, 99, "tok");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->stopped);
    EXPECT_EQ(unknown->message, "OK");
    EXPECT_TRUE(is_null(sessions().at(0)[3]));

    ASSERT_TRUE(controller.stop_session(5, 7, std::nullopt));
    EXPECT_EQ(server.requests_to("/api/work-session/stop").back().body,
              "employee_id=5&session_id=7&session_end=2026-03-02+10%3A30%3A00");
    EXPECT_EQ(as_text(sessions().at(0)[3]), "2026-03-02 10:30:00");

    server.on("/api/work-session/stop",
              ScriptedReply::json(500, R"({"status":false,"message":"No"})"));
    const auto refused = controller.stop_session(5, 7, "tok");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->stopped);
    EXPECT_EQ(refused->message, "No");
}

TEST_F(WorkSessionControllerTest, BrokenAnswersAreErrorsAndWriteNothing) {
    for (const char* body :
         {"<html>502</html>", "[1,2]", R"({"status":true})", R"({"status":true,"data":{"id":"7"}})",
          R"({"status":true,"data":5})"}) {
        server.on("/api/work-session/create", ScriptedReply::json(200, body));
        EXPECT_FALSE(controller.start_session(5, 3, "tok")) << body;
    }
    server.on("/api/work-session/stop", ScriptedReply::json(200, ""));
    EXPECT_FALSE(controller.stop_session(5, 7, "tok"));
    server.stop();
    EXPECT_FALSE(controller.start_session(5, 3, "tok"));
    EXPECT_TRUE(sessions().empty());
}

}  // namespace

namespace {

TEST_F(WorkSessionControllerTest, AServiceThatNeverCompletesHoldsTheCallerOnlyForTheWindowsBound) {
    using namespace std::chrono_literals;
    ServiceSettings settings = test_settings(server.base_url());
    settings.request_timeout = 5s;
    settings.ui_request_timeout = 700ms;
    WorkSessionController bounded(settings, db_path, clock);
    ScriptedReply trickle = ScriptedReply::json(200, R"({"status": true, "data": {"id": 7}})");
    trickle.pause_between_bytes = 200ms;  // 7 s in all; no single wait reaches 5 s
    server.on("/api/work-session/create", ScriptedReply::never_answer());
    server.on("/api/work-session/stop", trickle);

    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"start", [&] { return bool(bounded.start_session(5, 3, "tok")); }},
        {"stop", [&] { return bool(bounded.stop_session(5, 7, "tok")); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(call());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    }
    EXPECT_TRUE(sessions().empty());
}

}  // namespace
