#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "login/loginController.h"
#include "platform/linux/data_protection_linux.h"
#include "store/database.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/temp_home.h"

namespace {

using nlohmann::ordered_json;

constexpr const char* kToken = "tok-S3CRET-91";

ordered_json employee_record(int64_t id = 42, ordered_json token = kToken) {
    return {{"id", id},
            {"name", "Ada Lovelace"},
            {"email", "ada@example.test"},
            {"company_id", 3},
            {"active_token", token},
            {"toddays_worked_time", "01:02:03"},
            {"toddays_active_time", "00:50:00"},
            {"toddays_inactive_time", "00:12:03"},
            {"task_note", "Ship it"}};
}

std::string login_answer(ordered_json status, ordered_json data = employee_record()) {
    return ordered_json{{"status", status}, {"message", "Welcome"}, {"data", data}}.dump();
}

class LoginControllerTest : public testing::Test {
  protected:
    LoginControllerTest() { settings.request_timeout = std::chrono::seconds(2); }

    std::vector<DbRow> employee_rows() {
        return Database(db_path).fetch_all("SELECT * FROM employee ORDER BY id");
    }
    // Presses Login and runs what the worker posts to the UI thread.
    void log_in(const std::string& email = "ada@example.test", const std::string& password = "pw") {
        controller.api_login(email, password);
        ASSERT_TRUE(ui.run_next()) << "the login worker posted nothing";
    }

    TempHome home;
    std::filesystem::path db_path = home.path() / "morvaneTracker.db";
    std::unique_ptr<DataProtection> protection =
        make_key_file_data_protection(home.path() / "key" / "token.key");
    ScriptedHttpsServer server;
    ServiceSettings settings = test_settings(server.base_url());
    RecordingUiBridge ui;
    LoginController controller{ui, *protection, settings, db_path};
};

TEST_F(LoginControllerTest, LoginAnswersAsATable) {
    const ordered_json no_task_note = [] {
        ordered_json record = employee_record();
        record.erase("task_note");
        return record;
    }();
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* box_title;  // nullptr: the dashboard is shown
        const char* box_text;   // nullptr: any text
        bool stored;
    };
    const Case cases[] = {
        {"status 1", ScriptedReply::json(200, login_answer(1)), nullptr, nullptr, true},
        {"status text", ScriptedReply::json(200, login_answer("no")), nullptr, nullptr, true},
        {"status 0", ScriptedReply::json(200, R"({"status":0,"message":"Bad password"})"),
         "Login Failed", "Bad password", false},
        {"status null", ScriptedReply::json(200, R"({"status":null,"message":"Bad password"})"),
         "Login Failed", "Bad password", false},
        {"status false", ScriptedReply::json(200, R"({"status":false,"message":"Bad password"})"),
         "Login Failed", "Bad password", false},
        {"401 refusal", ScriptedReply::json(401, R"({"status":false,"message":"Invalid login"})"),
         "Login Failed", "Invalid login", false},
        {"refusal with null message",
         ScriptedReply::json(200, R"({"status":false,"message":null})"), "Login Failed", "", false},
        {"refusal without message", ScriptedReply::json(200, R"({"status":false})"), "Login Failed",
         "", false},
        {"500 html", ScriptedReply::json(500, "<html>oops</html>"), "Error", nullptr, false},
        {"no status", ScriptedReply::json(200, R"({"message":"hi"})"), "Error", nullptr, false},
        {"no task_note", ScriptedReply::json(200, login_answer(true, no_task_note)), "Error",
         "The employee record has no task_note.", false},
        {"no data", ScriptedReply::json(200, R"({"status":true})"), "Error", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database(db_path).execute("DELETE FROM employee");
        ui.boxes.clear();
        ui.dashboards = 0;
        server.on("/api/login", c.reply);
        log_in();
        if (c.box_title == nullptr) {
            EXPECT_EQ(ui.dashboards, 1);
            EXPECT_TRUE(ui.boxes.empty());
        } else {
            EXPECT_EQ(ui.dashboards, 0);
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].title, c.box_title);
            if (c.box_text)
                EXPECT_EQ(ui.boxes[0].text, c.box_text);
        }
        EXPECT_EQ(employee_rows().size(), c.stored ? 1u : 0u);
    }
}

TEST_F(LoginControllerTest, LoginSendsTheJsonBodyInOrderAndStoresTheTokenProtected) {
    server.on("/api/login", ScriptedReply::json(200, login_answer(true)));
    log_in("zoë@example.test", "p w");
    ASSERT_EQ(server.requests_to("/api/login").size(), 1u);
    EXPECT_EQ(server.requests_to("/api/login")[0].body,
              R"({"email":"zo\u00eb@example.test","password":"p w"})");

    const auto rows = employee_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(as_int(rows[0][0]), 42);
    EXPECT_EQ(as_text(rows[0][1]), "Ada Lovelace");
    EXPECT_EQ(as_int(rows[0][3]), 3);
    const auto stored_token = as_text(rows[0][4]);
    ASSERT_TRUE(stored_token);
    EXPECT_EQ(stored_token->find(kToken), std::string::npos);
    EXPECT_EQ(*protection->unprotect(*stored_token), kToken);
    EXPECT_EQ(as_text(rows[0][8]), "Ship it");
}

TEST_F(LoginControllerTest, UnreachableServiceShowsTheErrorAndKeepsTheStoredEmployee) {
    ASSERT_TRUE(controller.employee_local_save(employee_record(7)));
    server.stop();
    log_in();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Error");
    EXPECT_FALSE(ui.boxes[0].text.empty());
    ASSERT_EQ(employee_rows().size(), 1u);
    EXPECT_EQ(as_int(employee_rows()[0][0]), 7);
}

TEST_F(LoginControllerTest, ARefusalInLatin1ShowsItsMessageDecoded) {
    ScriptedReply refusal =
        ScriptedReply::json(401, "{\"status\":false,\"message\":\"Mot de passe erron\xe9\"}");
    refusal.content_type = "application/json; charset=ISO-8859-1";
    server.on("/api/login", refusal);
    log_in();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Login Failed");
    EXPECT_EQ(ui.boxes[0].text, "Mot de passe erron\xc3\xa9");
}

TEST_F(LoginControllerTest, SavesReplaceTheRowAndANullTokenStaysNull) {
    ASSERT_TRUE(controller.employee_local_save(employee_record(1)));
    ASSERT_TRUE(controller.employee_local_save(employee_record(2, nullptr)));
    const auto rows = employee_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(as_int(rows[0][0]), 2);
    EXPECT_TRUE(is_null(rows[0][4]));

    ordered_json broken = employee_record(3);
    broken.erase("email");
    EXPECT_FALSE(controller.employee_local_save(broken));
    EXPECT_EQ(as_int(employee_rows()[0][0]), 2);  // the previous row stays
}

// The delete and the insert are one transaction: an insert that fails after the delete
// (refused here by a trigger) leaves the earlier employee in place.
TEST_F(LoginControllerTest, ALoginWhoseInsertFailsKeepsTheEarlierEmployee) {
    ASSERT_TRUE(controller.employee_local_save(employee_record(7)));
    Database(db_path).execute(
        "CREATE TRIGGER refuse_employee_9 BEFORE INSERT ON employee WHEN NEW.id = 9 "
        "BEGIN SELECT RAISE(ABORT, 'employee 9 refused'); END");
    server.on("/api/login", ScriptedReply::json(200, login_answer(true, employee_record(9))));

    log_in();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Error");
    EXPECT_EQ(ui.boxes[0].text, "Cannot store the employee: employee 9 refused");
    EXPECT_EQ(ui.dashboards, 0);
    const auto rows = employee_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(as_int(rows[0][0]), 7);
    EXPECT_EQ(as_text(rows[0][1]), "Ada Lovelace");
    EXPECT_EQ(*protection->unprotect(*as_text(rows[0][4])), kToken);
}

TEST_F(LoginControllerTest, StartUpCheck) {
    server.on("/api/login-check", ScriptedReply::json(200, R"({"status":true})"));
    EXPECT_FALSE(controller.login_status_check());  // no row: nothing sent
    EXPECT_TRUE(server.requests().empty());

    ASSERT_TRUE(controller.employee_local_save(employee_record(5)));
    {
        Database db(db_path);  // a second row with a higher id, token stored as the program does
        db.execute("INSERT INTO employee (id, active_token) VALUES (?, ?)",
                   {int64_t{9}, *protection->protect("tok-nine")});
    }
    EXPECT_TRUE(controller.login_status_check());
    ASSERT_EQ(server.requests_to("/api/login-check").size(), 1u);
    EXPECT_EQ(server.requests_to("/api/login-check")[0].body, "id=9&token=tok-nine");

    Database(db_path).execute("UPDATE employee SET active_token=NULL WHERE id=9");
    EXPECT_TRUE(controller.login_status_check());
    EXPECT_EQ(server.requests_to("/api/login-check")[1].body, "id=9");

    for (const char* refusal :
         {R"({"status":false})", R"({"status":0})", R"({"message":"x"})", "not json"}) {
        server.on("/api/login-check", ScriptedReply::json(200, refusal));
        EXPECT_FALSE(controller.login_status_check()) << refusal;
    }
}

TEST_F(LoginControllerTest, StartUpCheckFailsQuietlyOnAForeignTokenAndASilentService) {
    ServiceSettings short_check = settings;
    short_check.request_timeout = std::chrono::seconds(5);
    short_check.startup_check_timeout = std::chrono::milliseconds(700);
    LoginController bounded(ui, *protection, short_check, db_path);
    server.on("/api/login-check", ScriptedReply::json(200, R"({"status":true})"));
    const auto other_user = make_key_file_data_protection(home.path() / "other" / "token.key");
    Database(db_path).execute("INSERT INTO employee (id, active_token) VALUES (?, ?)",
                              {int64_t{5}, *other_user->protect(kToken)});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bounded.login_status_check());
    EXPECT_TRUE(server.requests().empty());

    // The window waits for the check: the start-up bound ends it as a whole, also when the
    // answer comes a byte at a time and no single wait reaches the per-wait bound.
    Database(db_path).execute("UPDATE employee SET active_token=NULL");
    ScriptedReply trickle = ScriptedReply::json(200, std::string(40, ' ') + R"({"status":true})");
    trickle.pause_between_bytes = std::chrono::milliseconds(150);  // 8 s in all
    for (const ScriptedReply& reply : {ScriptedReply::never_answer(), trickle}) {
        server.on("/api/login-check", reply);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(bounded.login_status_check());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LoginControllerTest, TheTokenNeverAppearsInOutputOrErrors) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    server.on("/api/login", ScriptedReply::json(200, login_answer(true)));
    log_in();
    server.on("/api/login-check", ScriptedReply::json(500, std::string("<p>") + kToken + "</p>"));
    EXPECT_FALSE(controller.login_status_check());
    server.on(
        "/api/login",
        ScriptedReply::json(200, login_answer(true, employee_record(1, ordered_json::array()))));
    log_in();
    const std::string output =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.find(kToken), std::string::npos);
    for (const auto& box : ui.boxes)
        EXPECT_EQ(box.text.find(kToken), std::string::npos);
}

}  // namespace
