// The client's requests against the real reference service over HTTPS, certificate checks on.
#include <gtest/gtest.h>
#include <httplib.h>
#include <webp/encode.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

#include "login/loginController.h"
#include "loops/session_loops.h"
#include "net/envelope.h"
#include "net/http_client.h"
#include "net/internet_check.h"
#include "platform/linux/data_protection_linux.h"
#include "screenshots/screenshot_controller.h"
#include "session/work_session_controller.h"
#include "store/database.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_screen_grab.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/socket_test_servers.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/temp_home.h"
#include "tracking/activity_upload.h"

namespace {

using nlohmann::ordered_json;

constexpr const char* kEmail = "ada@example.test";
constexpr const char* kPassword = "correct horse";
constexpr const char* kEmployer = "boss";
constexpr const char* kEmployerPassword = "staple battery";

class ClientServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(data);
        const Finished added =
            run_to_end({TRACKER_SERVICE, "--data", data.string(), "--add-employee", "--email",
                        kEmail, "--password", kPassword, "--name", "Ada Lovelace", "--company-id",
                        "3", "--task-note", "Write the report"});
        ASSERT_EQ(added.exit_code, 0) << added.err;
        service = std::make_unique<ChildProcess>(std::vector<std::string>{
            TRACKER_SERVICE, "--listen", "127.0.0.1:0", "--data", data.string(), "--cert",
            std::string(TRACKER_TEST_PKI_DIR) + "/server.pem", "--key",
            std::string(TRACKER_TEST_PKI_DIR) + "/server.key", "--employer-name", kEmployer,
            "--employer-password", kEmployerPassword});
        const auto line = service->read_line(std::chrono::seconds(20));
        const std::string prefix = "Listening on https://127.0.0.1:";
        ASSERT_TRUE(line && line->rfind(prefix, 0) == 0) << line.value_or("no start line");
        port = std::stoi(line->substr(prefix.size()));
        const std::string root = "https://127.0.0.1:" + std::to_string(port);
        settings = test_settings(root + "/api", root + "/");
        testing::internal::CaptureStdout();
        controller = std::make_unique<LoginController>(ui, *protection, settings, db_path);
        testing::internal::GetCapturedStdout();
    }

    ordered_json stored_employee() {
        const DbRow row = *Database(db_path).fetch_one("SELECT * FROM employee");
        ordered_json employee;
        employee["id"] = *as_int(row[0]);
        employee["company_id"] = *as_int(row[3]);
        employee["token"] = *protection->unprotect(*as_text(row[4]));
        employee["active"] = as_text(row[6]).value_or("");
        employee["inactive"] = as_text(row[7]).value_or("");
        employee["task_note"] = as_text(row[8]).value_or("");
        return employee;
    }

    std::filesystem::path write_webp() {
        std::vector<uint8_t> rgb(16 * 16 * 3, 200);
        uint8_t* encoded = nullptr;
        const size_t size = WebPEncodeRGB(rgb.data(), 16, 16, 16 * 3, 45, &encoded);
        const auto path = home.path() / "ss_20260302_090000.webp";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(encoded), size);
        WebPFree(encoded);
        return path;
    }

    TempHome home;
    std::filesystem::path data = home.path() / "service";
    std::filesystem::path db_path = home.path() / "morvaneTracker.db";
    std::unique_ptr<DataProtection> protection =
        make_key_file_data_protection(home.path() / "key" / "token.key");
    std::unique_ptr<ChildProcess> service;
    int port = 0;
    ServiceSettings settings;
    RecordingUiBridge ui;
    std::unique_ptr<LoginController> controller;
    FakeClock clock;
};

TEST_F(ClientServiceTest, AWorkingDay) {
    controller->api_login(kEmail, "wrong password");
    ASSERT_TRUE(ui.run_next());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Login Failed");
    EXPECT_FALSE(controller->login_status_check());

    controller->api_login(kEmail, kPassword);
    ASSERT_TRUE(ui.run_next());
    ASSERT_EQ(ui.dashboards, 1) << (ui.boxes.size() > 1 ? ui.boxes[1].text : "");
    ordered_json employee = stored_employee();
    EXPECT_EQ(employee["company_id"], 3);
    EXPECT_EQ(employee["task_note"], "Write the report");
    EXPECT_TRUE(controller->login_status_check());

    clock.set_utc(std::chrono::system_clock::now());
    WorkSessionController sessions(settings, db_path, clock);
    const int64_t employee_id = employee["id"];
    const std::string token = employee["token"];
    const auto started = sessions.start_session(employee_id, 3, token);
    ASSERT_TRUE(started && started->session_id) << (started ? "" : started.error().message);
    const int64_t session_id = *started->session_id;
    const auto refused = sessions.start_session(employee_id, 3, std::string("not-the-token"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->session_id);

    const std::string now = format_utc_timestamp(std::chrono::system_clock::now());
    const ordered_json document = {
        {"employee_id", employee_id},
        {"company_id", 3},
        {"active_token", token},
        {"work_session_id", session_id},
        {"applications",
         {{1, 3, employee_id, session_id, "code", "main.cpp – Editor", 15, now},
          {2, 3, employee_id, session_id, nullptr, "<script>alert(1)</script>", 3, now}}},
        {"websites", {{1, 3, employee_id, session_id, "Docs", 4, now}}},
        {"activities",
         {{6, 3, employee_id, session_id, "ACTIVE", 6, now},
          {10, 3, employee_id, session_id, "INACTIVE", 4, now}}}};
    const HttpClient client(settings);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto answer =
            client.post_json(endpoint_url(settings, "/upload/employee-activity"), document);
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_TRUE(passes_http_200(answer->status_code)) << answer->body;
    }

    const auto webp = write_webp();
    const auto uploaded =
        client.post_multipart(endpoint_url(settings, "/screenshot/upload"),
                              {{"employee_id", std::to_string(employee_id)},
                               {"company_id", "3"},
                               {"work_session_id", std::to_string(session_id)},
                               {"capture_time", now}},
                              {"photo", webp.string(), "image/webp"}, std::chrono::seconds(15));
    ASSERT_TRUE(uploaded) << uploaded.error().message;
    EXPECT_TRUE(*passes_http_200_and_truthy(uploaded->status_code, uploaded->body))
        << uploaded->body;

    clock.advance(std::chrono::minutes(5));
    const auto stopped = sessions.stop_session(employee_id, session_id, token);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->stopped);

    // The next login carries today's summary worked out from what arrived, the repeated upload
    // counted once: 6 active and 4 inactive samples of 2 seconds each.
    controller->api_login(kEmail, kPassword);
    ASSERT_TRUE(ui.run_next());
    EXPECT_EQ(ui.dashboards, 2);
    const ordered_json today = stored_employee();
    EXPECT_EQ(today["active"], "00:00:12");
    EXPECT_EQ(today["inactive"], "00:00:08");

    // The probe is content with any answer, also the refusal of a page behind the employer's
    // login, which is all that the program itself gets to see of it.
    const auto probe = is_connected(settings);
    ASSERT_TRUE(probe);
    EXPECT_TRUE(*probe);
    const auto closed_page = client.get(settings.probe_url);
    ASSERT_TRUE(closed_page);
    EXPECT_EQ(closed_page->status_code, 401);
    EXPECT_EQ(closed_page->body.find("Ada Lovelace"), std::string::npos);
    httplib::SSLClient employer("127.0.0.1", port);
    employer.set_ca_cert_path(TRACKER_TEST_PKI_DIR "/ca.pem");
    employer.enable_server_certificate_verification(true);
    employer.set_basic_auth(kEmployer, kEmployerPassword);
    const auto home_page = employer.Get("/");
    ASSERT_TRUE(home_page);
    EXPECT_EQ(home_page->status, 200);
    EXPECT_NE(home_page->body.find("Ada Lovelace"), std::string::npos);
    EXPECT_EQ(home_page->body.find("<script>alert(1)"), std::string::npos);
    const Finished ended = [&] {
        service->send_signal(SIGTERM);
        return service->wait();
    }();
    EXPECT_EQ((ended.out + ended.err).find(token), std::string::npos);
}

// Two employees on one computer. Ada stops while the service is out of reach and signs out;
// Grace signs in and works. The service stores a row only under its own employee's token and
// answers 200 for the others too, so Grace's uploads must carry none of Ada's rows, or they
// would be deleted unsent. Ada's screenshot carries its own ids and goes up meanwhile; her
// activity goes up under her own token after her next login and Start.
TEST_F(ClientServiceTest, TwoEmployeesOnOneComputerEachRowArrivesUnderItsOwnEmployee) {
    const Finished added = run_to_end({TRACKER_SERVICE, "--data", data.string(), "--add-employee",
                                       "--email", "grace@example.test", "--password", "cobol rules",
                                       "--name", "Grace", "--company-id", "3"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    const auto sign_in = [&](const char* email, const char* password) {
        controller->api_login(email, password);
        EXPECT_TRUE(ui.run_next());
        return stored_employee();
    };

    // The activity upload loop as the program registers it, one round at a time on its clock;
    // detached, so what it uses outlives the test.
    auto& loops = *new SessionLoops();
    auto& loop_clock = *new SteppingClock();
    auto& tracking_active = *new std::atomic<bool>(false);
    constexpr std::chrono::milliseconds ROUND_PAUSE = std::chrono::seconds(30);
    loops.add_process_loop(
        [parts = ActivityUploadParts{settings, db_path, loop_clock, tracking_active}](
            ProcessLoopContext& context) { upload_to_api(context, parts); });
    std::string printed;
    const auto upload_round = [&] {
        ASSERT_TRUE(loop_clock.wait_until_waiting(1, ROUND_PAUSE));
        testing::internal::CaptureStdout();
        loop_clock.release(ROUND_PAUSE);
        // The round is over at the next pause, or when the loop ended.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (loop_clock.waiting(ROUND_PAUSE) == 0 && loops.running_process_loops() > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        printed += testing::internal::GetCapturedStdout();
    };

    clock.set_utc(std::chrono::system_clock::now());
    WorkSessionController sessions(settings, db_path, clock);
    const auto start = [&](const ordered_json& employee) {
        const auto started =
            sessions.start_session(employee["id"], 3, std::string(employee["token"]));
        EXPECT_TRUE(started && started->session_id);
        const int64_t session = started && started->session_id ? *started->session_id : 0;
        tracking_active = true;
        loops.start_session({3, employee["id"], std::string(employee["token"]), session});
        return session;
    };
    // What the tracking loop stores in a few seconds: a segment of each kind and three ticks.
    const auto record = [&](int64_t employee_id, int64_t session, const std::string& name) {
        Database db(db_path);
        db.execute(
            "INSERT INTO application_usages (company_id, employee_id, work_session_id, app_name, "
            "window_title, active_seconds) VALUES (3, ?, ?, 'writer', ?, 3)",
            {employee_id, session, name + "'s notes"});
        db.execute(
            "INSERT INTO website_usages (company_id, employee_id, work_session_id, domain, "
            "active_seconds) VALUES (3, ?, ?, ?, 2)",
            {employee_id, session, name + "'s page"});
        for (const char* minute_type : {"ACTIVE", "ACTIVE", "INACTIVE"}) {
            db.execute(
                "INSERT INTO employee_activity_logs (company_id, employee_id, work_session_id, "
                "minute_type, duration_seconds) VALUES (3, ?, ?, ?, 1)",
                {employee_id, session, std::string(minute_type)});
        }
    };
    const auto pending_of = [&](int64_t employee_id) {
        Database db(db_path);
        int64_t rows = 0;
        for (const char* table :
             {"application_usages", "website_usages", "employee_activity_logs", "screenshots"}) {
            rows += *as_int(db.fetch_one(std::string("SELECT COUNT(*) FROM ") + table +
                                             " WHERE employee_id = ?",
                                         {employee_id})
                                ->at(0));
        }
        return rows;
    };
    // What the service stored, per employee: titles and pages, seconds per minute type,
    // screenshots with their session.
    const auto arrived = [&](int64_t employee_id) {
        Database service_db(data / "service.db");
        std::vector<std::string> facts;
        for (const DbRow& row : service_db.fetch_all(
                 "SELECT work_session_id, window_title FROM application_usages WHERE "
                 "employee_id = ? UNION ALL SELECT work_session_id, domain FROM website_usages "
                 "WHERE employee_id = ? UNION ALL SELECT work_session_id, minute_type || ' ' || "
                 "SUM(total_seconds) FROM activity_groups WHERE employee_id = ? GROUP BY "
                 "work_session_id, minute_type UNION ALL SELECT work_session_id, 'screenshot' "
                 "FROM screenshots WHERE employee_id = ? ORDER BY 1, 2",
                 {employee_id, employee_id, employee_id, employee_id})) {
            facts.push_back(std::to_string(*as_int(row[0])) + " " + *as_text(row[1]));
        }
        return facts;
    };

    // Ada works; every round of hers falls while the service is out of reach, so none goes.
    const ordered_json ada = sign_in(kEmail, kPassword);
    const int64_t ada_id = ada["id"];
    const int64_t adas_session = start(ada);
    record(ada_id, adas_session, "Ada");
    FakeScreenGrab grab;
    std::filesystem::create_directories(home.path() / "screenshots");
    ScreenshotController screenshots(grab, clock, settings, db_path, home.path() / "screenshots");
    ASSERT_TRUE(screenshots.capture_screenshot(ada_id, 3, adas_session));
    // Stop out of reach of the service, then Logout.
    WorkSessionController offline(
        test_settings("https://127.0.0.1:" + std::to_string(refused_port()) + "/api"), db_path,
        clock);
    EXPECT_FALSE(offline.stop_session(ada_id, adas_session, std::string(ada["token"])));
    tracking_active = false;
    ASSERT_EQ(pending_of(ada_id), 6);

    // Grace signs in on the same computer and works: her rows go up, Ada's stay.
    const ordered_json grace = sign_in("grace@example.test", "cobol rules");
    const int64_t grace_id = grace["id"];
    ASSERT_NE(grace_id, ada_id);
    const int64_t graces_session = start(grace);
    record(grace_id, graces_session, "Grace");
    upload_round();
    EXPECT_EQ(pending_of(grace_id), 0);
    EXPECT_EQ(pending_of(ada_id), 6);
    const std::string s = std::to_string(graces_session) + " ";
    EXPECT_EQ(arrived(grace_id), (std::vector<std::string>{s + "ACTIVE 2", s + "Grace's notes",
                                                           s + "Grace's page", s + "INACTIVE 1"}));
    // Ada's screenshot goes up under Ada while Grace works.
    ASSERT_TRUE(screenshots.upload_pending());
    const std::string a = std::to_string(adas_session) + " ";
    EXPECT_EQ(arrived(ada_id), std::vector<std::string>{a + "screenshot"});
    EXPECT_EQ(pending_of(ada_id), 5);

    // Grace stops: the loop ends once her rows are gone, and Ada's still wait.
    ASSERT_TRUE(sessions.stop_session(grace_id, graces_session, std::string(grace["token"])));
    tracking_active = false;
    upload_round();
    EXPECT_EQ(loops.running_process_loops(), 0u);
    EXPECT_EQ(pending_of(ada_id), 5);

    // Ada's next login and Start: her rows arrive under her, in the session they were recorded in.
    const ordered_json ada_again = sign_in(kEmail, kPassword);
    start(ada_again);
    upload_round();
    EXPECT_EQ(pending_of(ada_id), 0);
    EXPECT_EQ(arrived(ada_id),
              (std::vector<std::string>{a + "ACTIVE 2", a + "Ada's notes", a + "Ada's page",
                                        a + "INACTIVE 1", a + "screenshot"}));
    EXPECT_EQ(arrived(grace_id).size(), 4u);
    // Each upload was stored whole: the service passed nothing over as another employee's.
    size_t answers = 0;
    for (size_t at = printed.find("\"ignored\":"); at != std::string::npos;
         at = printed.find("\"ignored\":", at + 1)) {
        ++answers;
        EXPECT_EQ(printed.compare(at, 12, "\"ignored\":0}"), 0) << printed;
    }
    EXPECT_EQ(answers, 2u) << printed;
    tracking_active = false;
}

}  // namespace
