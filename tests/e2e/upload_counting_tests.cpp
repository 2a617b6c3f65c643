// What the reference service counts of the ticks and segments that the real upload loop sends:
// after answers that never came back, a backlog of days, and a backlog recorded offline, drawn on
// the employer's day page. The service runs as its own program; the loop runs in this process,
// one round at a time on a stepping clock, against the service or a front that forwards each
// upload to it and then spoils the answer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "loops/session_loops.h"
#include "session/work_session_controller.h"
#include "store/database.h"
#include "store/db_init.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/temp_home.h"
#include "tracking/activity_upload.h"
#include "tracking/upload_notice.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* UPLOAD_PATH = "/api/upload/employee-activity";
constexpr std::chrono::milliseconds ROUND_PAUSE = 30s;
constexpr int64_t COMPANY = 3;
constexpr const char* EMPLOYER = "boss";
constexpr const char* EMPLOYER_PASSWORD = "open sesame";
// The service's days are those of Kathmandu, UTC+05:45 all year: a day and its 10-minute blocks
// begin at a quarter past or to the hour in UTC.
constexpr const char* SERVICE_TIME_ZONE = "Asia/Kathmandu";
constexpr std::chrono::minutes SERVICE_OFFSET{5 * 60 + 45};

template <class T>
T& leaked() {  // used by the loop's detached thread, which outlives the test
    return *new T();
}

// "2026-03-02 09:05:01" of the service's local time, as the UTC timestamp the tracker stores.
std::string utc_of_local(const std::string& local, std::chrono::seconds later = 0s) {
    std::tm tm{};
    std::sscanf(local.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const auto time = std::chrono::system_clock::from_time_t(timegm(&tm)) - SERVICE_OFFSET + later;
    return format_utc_timestamp(time);
}

class UploadCountingTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", SERVICE_TIME_ZONE, 1);  // the service inherits it
        std::filesystem::create_directories(data);
        const Finished added = run_to_end(
            {TRACKER_SERVICE, "--data", data.string(), "--add-employee", "--email",
             "ada@example.test", "--password", "pass word", "--name", "Ada", "--company-id", "3"});
        ASSERT_EQ(added.exit_code, 0) << added.err;
        service = std::make_unique<ChildProcess>(std::vector<std::string>{
            TRACKER_SERVICE, "--listen", "127.0.0.1:0", "--data", data.string(), "--cert",
            std::string(TRACKER_TEST_PKI_DIR) + "/server.pem", "--key",
            std::string(TRACKER_TEST_PKI_DIR) + "/server.key", "--employer-name", EMPLOYER,
            "--employer-password", EMPLOYER_PASSWORD});
        const auto line = service->read_line(20s);
        const std::string prefix = "Listening on https://127.0.0.1:";
        ASSERT_TRUE(line && line->rfind(prefix, 0) == 0) << line.value_or("no start line");
        port = std::stoi(line->substr(prefix.size()));

        const auto login =
            client()->Post("/api/login", R"({"email":"ada@example.test","password":"pass word"})",
                           "application/json");
        ASSERT_TRUE(login && login->status == 200);
        const json employee = json::parse(login->body)["data"];
        employee_id = employee["id"];
        token = employee["active_token"];
        testing::internal::CaptureStdout();
        init_db(db_path);
        testing::internal::GetCapturedStdout();
        FakeClock clock;
        clock.set_utc(std::chrono::system_clock::now());
        const auto started = WorkSessionController(service_settings(), db_path, clock)
                                 .start_session(employee_id, COMPANY, token);
        ASSERT_TRUE(started && started->session_id);
        session_id = *started->session_id;
    }
    void TearDown() override { tracking_active = false; }

    std::unique_ptr<httplib::SSLClient> client() const {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
        client->set_ca_cert_path(TRACKER_TEST_PKI_DIR "/ca.pem");
        client->enable_server_certificate_verification(true);
        return client;
    }
    ServiceSettings service_settings() const {
        const std::string root = "https://127.0.0.1:" + std::to_string(port);
        return test_settings(root + "/api", root + "/");
    }

    // A run of the program's upload loop, as a Start registers it.
    struct Run {
        SessionLoops& loops = leaked<SessionLoops>();
        SteppingClock& clock = leaked<SteppingClock>();
    };
    Run start_run(const ServiceSettings& settings) {
        Run run;
        run.loops.add_process_loop(
            [parts = ActivityUploadParts{settings, db_path, run.clock, tracking_active}](
                ProcessLoopContext& context) { upload_to_api(context, parts); });
        tracking_active = true;
        run.loops.start_session({COMPANY, employee_id, token, session_id});
        return run;
    }
    // One round: the pause ends, and the round is over at the next pause. Gives what it printed.
    std::string round(Run& run, std::chrono::seconds limit = 120s) {
        EXPECT_TRUE(run.clock.wait_until_waiting(1, ROUND_PAUSE));
        testing::internal::CaptureStdout();
        run.clock.release(ROUND_PAUSE);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (run.clock.waiting(ROUND_PAUSE) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return testing::internal::GetCapturedStdout();
    }

    // What the tracking loop stores: ticks (one per 2 s sample) and segments.
    void add_ticks(const std::string& first_local, int64_t count, const std::string& minute_type,
                   std::chrono::seconds apart = 2s) {
        Database db(db_path);
        Transaction transaction(db);
        for (int64_t i = 0; i < count; ++i) {
            db.execute(
                "INSERT INTO employee_activity_logs (company_id, employee_id, work_session_id, "
                "minute_type, duration_seconds, created_at) VALUES (?, ?, ?, ?, 1, ?)",
                {COMPANY, employee_id, session_id, minute_type,
                 utc_of_local(first_local, apart * i)});
        }
        transaction.commit();
    }
    void add_applications(int64_t count, int64_t seconds = 30) {
        Database db(db_path);
        for (int64_t i = 0; i < count; ++i) {
            db.execute(
                "INSERT INTO application_usages (company_id, employee_id, work_session_id, "
                "app_name, window_title, active_seconds) VALUES (?, ?, ?, 'editor', ?, ?)",
                {COMPANY, employee_id, session_id, "Draft " + std::to_string(i), seconds});
        }
    }
    int64_t pending() {
        Database db(db_path);
        int64_t rows = 0;
        for (const char* table : {"application_usages", "website_usages", "employee_activity_logs"})
            rows += *as_int(db.fetch_one(std::string("SELECT COUNT(*) FROM ") + table)->at(0));
        return rows;
    }
    // What the service holds: ticks per minute type, and segments.
    std::map<std::string, int64_t> stored() {
        Database db(data / "service.db");
        std::map<std::string, int64_t> totals;
        for (const DbRow& row : db.fetch_all("SELECT minute_type, SUM(total_seconds) FROM "
                                             "activity_groups GROUP BY minute_type"))
            totals[*as_text(row[0])] = *as_int(row[1]);
        totals["segments"] =
            *as_int(db.fetch_one("SELECT COUNT(*) FROM application_usages")->at(0));
        return totals;
    }

    TempHome home;
    std::filesystem::path data = home.path() / "service";
    std::filesystem::path db_path = home.path() / "morvaneTracker.db";
    std::unique_ptr<ChildProcess> service;
    int port = 0;
    int64_t employee_id = 0;
    std::string token;
    int64_t session_id = 0;
    std::atomic<bool>& tracking_active = leaked<std::atomic<bool>>();
};

// The first upload reaches the service and is stored, and its answer never reaches the tracker;
// meanwhile the session records on. Every tick counts once, whichever way the answer was lost.
TEST_F(UploadCountingTest, AnAnswerLostAfterTheServiceStoredThePageCountsNothingTwice) {
    enum class Loss {
        never_answered,
        gateway_timeout,
        answered_after_the_bound,
        killed_before_delete
    };
    for (const Loss loss : {Loss::never_answered, Loss::gateway_timeout,
                            Loss::answered_after_the_bound, Loss::killed_before_delete}) {
        SCOPED_TRACE(static_cast<int>(loss));
        Database(data / "service.db").execute("DELETE FROM activity_groups");
        Database(data / "service.db").execute("DELETE FROM application_usages");

        // A front that takes each upload to the service and then spoils the answer.
        ScriptedHttpsServer front;
        front.on("/", ScriptedReply::page(200, "<html>home</html>"));
        std::atomic<int> forwarded = 0;
        front.on(UPLOAD_PATH, [&](const RecordedRequest& request) {
            const auto answer = client()->Post(UPLOAD_PATH, request.body, "application/json");
            ++forwarded;
            ScriptedReply reply =
                ScriptedReply::json(answer ? answer->status : 502, answer ? answer->body : "{}");
            if (loss == Loss::never_answered)
                return ScriptedReply::never_answer();
            if (loss == Loss::gateway_timeout)
                return ScriptedReply::page(504, "<html>Gateway Timeout</html>");
            if (loss == Loss::answered_after_the_bound)
                reply.delay = 3s;
            return reply;
        });
        ServiceSettings through_front = test_settings(front.base_url(), front.root_url());
        through_front.request_timeout = 1s;

        // Ten seconds of the session: 4 active and 1 inactive sample, and a segment.
        add_ticks("2026-03-02 09:01:01", 4, "ACTIVE");
        add_ticks("2026-03-02 09:01:09", 1, "INACTIVE");
        add_applications(1);
        if (loss == Loss::killed_before_delete) {
            // The program ends between the service's answer and its own deletion: the deletion
            // never commits, as when the process is killed at that point.
            Database(db_path).execute(
                "CREATE TRIGGER killed BEFORE DELETE ON employee_activity_logs "
                "BEGIN SELECT RAISE(ABORT, 'killed'); END");
            through_front = service_settings();
        }
        Run first = start_run(through_front);
        round(first);
        EXPECT_EQ(forwarded.load(), loss == Loss::killed_before_delete ? 0 : 1);
        EXPECT_EQ(stored(), (std::map<std::string, int64_t>{
                                {"ACTIVE", 4}, {"INACTIVE", 1}, {"segments", 1}}));
        EXPECT_EQ(pending(), 6);
        tracking_active = false;  // this run goes no further: the next is a fresh one
        Database(db_path).execute("DROP TRIGGER IF EXISTS killed");

        // The session records on in the same minutes: the same groups grow.
        add_ticks("2026-03-02 09:01:11", 3, "ACTIVE");
        add_ticks("2026-03-02 09:01:17", 2, "INACTIVE");
        add_applications(1);
        Run next = start_run(service_settings());
        round(next);
        EXPECT_EQ(pending(), 0);
        EXPECT_EQ(stored(), (std::map<std::string, int64_t>{
                                {"ACTIVE", 7}, {"INACTIVE", 3}, {"segments", 2}}));
        tracking_active = false;
    }
}

// A backlog of one session larger than the service takes in one row (86,400 ticks), with
// segments: it all reaches the service within a few rounds, each tick once.
TEST_F(UploadCountingTest, ABacklogBeyondTheServicesRowLimitReachesItWhole) {
    struct Backlog {
        int64_t ticks;
        std::chrono::seconds apart;  // 0: all at one second, as after a clock that stood still
    };
    for (const Backlog& backlog :
         {Backlog{86'400, 0s}, Backlog{86'401, 0s}, Backlog{86'401, 2s}, Backlog{200'000, 0s}}) {
        SCOPED_TRACE(std::to_string(backlog.ticks) + " ticks " +
                     std::to_string(backlog.apart.count()) + " s apart");
        Database(data / "service.db").execute("DELETE FROM activity_groups");
        Database(data / "service.db").execute("DELETE FROM application_usages");
        add_ticks("2026-03-06 18:00:00", backlog.ticks, "ACTIVE", backlog.apart);
        add_applications(500);
        Run run = start_run(service_settings());
        std::string printed;
        for (int rounds = 0; rounds < 3 && pending() > 0; ++rounds)
            printed += round(run, 600s);
        EXPECT_EQ(pending(), 0) << printed.substr(0, 2000);
        EXPECT_EQ(stored(),
                  (std::map<std::string, int64_t>{{"ACTIVE", backlog.ticks}, {"segments", 500}}));
        EXPECT_EQ(printed.find("API Upload: 400"), std::string::npos);
        tracking_active = false;
    }
}

// A page that the service refuses as malformed holds back every later row: the round says so,
// naming the page's rows, on the output and on the dashboard's error line; once the service
// takes the page, the line is cleared.
TEST_F(UploadCountingTest, APageRefusedAsMalformedIsSaidNamingItsRows) {
    add_applications(2);
    add_applications(1, 90'000);  // more than a day in one segment: the service refuses it
    add_ticks("2026-03-02 09:01:01", 5, "ACTIVE");
    Run run = start_run(service_settings());
    const std::string said =
        "The service refused activity (HTTP 400: applications[2][6]: expected a whole number "
        "from 0 to 86400): applications 1 to 3, no websites, 1 tick groups up to tick 5 wait on "
        "this computer.";
    for (int rounds = 0; rounds < 2; ++rounds) {
        const std::string printed = round(run);
        EXPECT_NE(printed.find("Upload refused: " + said + "\n"), std::string::npos) << printed;
        EXPECT_EQ(activity_upload_notice().text(), said);
    }
    Database(db_path).execute("UPDATE application_usages SET active_seconds = 30");
    round(run);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(activity_upload_notice().text(), "");
}

// A backlog recorded offline, uploaded at once: the employer's day page shows each 10-minute
// block's share of active ticks and each day's totals as the ticks happened.
TEST_F(UploadCountingTest, ABacklogIsDrawnOnTheDayPageAtTheTicksOwnTimes) {
    struct Stretch {
        std::string from_local;  // its first tick's time: 1 s into a second pair, as ticks fall
        int64_t minutes;
        const char* minute_type;
    };
    struct Block {
        std::string start_local;
        double active_percent;
    };
    struct Day {
        std::string date;
        int64_t active_seconds;
        int64_t inactive_seconds;
        std::vector<Block> blocks;  // every block drawn
    };
    struct Shape {
        const char* name;
        std::vector<Stretch> stretches;
        std::vector<Day> days;
    };
    // Three hours from 09:05: 20 minutes active, then 10 idle, six times over.
    std::vector<Stretch> alternating;
    for (const char* start : {"09:05", "09:35", "10:05", "10:35", "11:05", "11:35"}) {
        const int minute = std::stoi(start) * 60 + std::stoi(start + 3);
        char idle[8];
        std::snprintf(idle, sizeof idle, "%02d:%02d", (minute + 20) / 60, (minute + 20) % 60);
        alternating.push_back({std::string("2026-03-03 ") + start + ":01", 20, "ACTIVE"});
        alternating.push_back({std::string("2026-03-03 ") + idle + ":01", 10, "INACTIVE"});
    }
    const std::vector<Shape> shapes{
        {"alternating over three hours",
         alternating,
         {{"2026-03-03",
           6 * 20 * 60,
           6 * 10 * 60,
           {{"09:00", 100},
            {"09:10", 100},
            {"09:20", 50},
            {"09:30", 50},
            {"09:40", 100},
            {"09:50", 50},
            {"10:00", 50},
            {"10:10", 100},
            {"10:20", 50},
            {"10:30", 50},
            {"10:40", 100},
            {"10:50", 50},
            {"11:00", 50},
            {"11:10", 100},
            {"11:20", 50},
            {"11:30", 50},
            {"11:40", 100},
            {"11:50", 50},
            {"12:00", 0}}}}},
        // The first tick stands for the 2 s before it, one of them in the block before.
        {"over midnight",
         {{"2026-03-03 23:40:01", 15, "ACTIVE"},
          {"2026-03-03 23:55:01", 10, "INACTIVE"},
          {"2026-03-04 00:05:01", 15, "ACTIVE"}},
         {{"2026-03-03", 15 * 60, 5 * 60, {{"23:30", 100}, {"23:40", 100}, {"23:50", 50}}},
          {"2026-03-04", 15 * 60, 5 * 60, {{"00:00", 50}, {"00:10", 100}}}}},
    };
    const auto employer = client();
    employer->set_basic_auth(EMPLOYER, EMPLOYER_PASSWORD);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Database(data / "service.db").execute("DELETE FROM activity_groups");
        for (const Stretch& stretch : shape.stretches)
            add_ticks(stretch.from_local, stretch.minutes * 30, stretch.minute_type);
        Run run = start_run(service_settings());
        round(run);
        EXPECT_EQ(pending(), 0);
        tracking_active = false;

        for (const Day& day : shape.days) {
            SCOPED_TRACE(day.date);
            const auto page = employer->Get("/employees/" + std::to_string(employee_id) +
                                            "/day?date=" + day.date);
            ASSERT_TRUE(page && page->status == 200);
            const auto total = [&](const std::string& id) {
                std::smatch found;
                const std::regex pattern("id=\"total-" + id + "\"[^>]*data-seconds=\"(\\d+)\"");
                return std::regex_search(page->body, found, pattern) ? std::stoll(found[1])
                                                                     : int64_t{-1};
            };
            EXPECT_EQ(total("active"), day.active_seconds);
            EXPECT_EQ(total("inactive"), day.inactive_seconds);
            std::map<std::string, double> drawn;  // UTC start of each block drawn, and its share
            const std::regex block(
                "class=\"activity\" data-start=\"([^\"]+)\" data-active-share=\"([0-9.]+)\"");
            for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), block);
                 it != std::sregex_iterator(); ++it)
                drawn[(*it)[1]] = std::stod((*it)[2]);
            std::map<std::string, double> expected;
            for (const Block& b : day.blocks)
                expected[utc_of_local(day.date + " " + b.start_local + ":00")] = b.active_percent;
            EXPECT_EQ(drawn.size(), expected.size());
            for (const auto& [start, share] : expected) {
                SCOPED_TRACE(start);
                EXPECT_EQ(drawn.count(start), 1u);
                EXPECT_NEAR(drawn[start], share, 1.0);
            }
        }
    }
}

}  // namespace
