#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>
#include <thread>
#include <tuple>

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
    std::string round(std::chrono::seconds limit = 20s) {
        testing::internal::CaptureStdout();
        clock.release(ROUND_PAUSE);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (clock.waiting(ROUND_PAUSE) == 0 && loops.running_process_loops() > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return testing::internal::GetCapturedStdout();
    }
    bool loop_ended() { return loops.running_process_loops() == 0; }

    void add_tick(int64_t id, int64_t session, const char* minute_type, int64_t company = 3,
                  int64_t employee = 5) {
        char created_at[32];
        std::snprintf(created_at, sizeof created_at, "2026-03-02 09:01:%02d", int(id));
        Database(db_path).execute(
            "INSERT INTO employee_activity_logs (id, company_id, employee_id, work_session_id, "
            "minute_type, duration_seconds, created_at) VALUES (?, ?, ?, ?, ?, 1, ?)",
            {id, company, employee, session, std::string(minute_type), std::string(created_at)});
    }
    void add_application(std::optional<std::string> app_name, const std::string& title,
                         int64_t session, int64_t company = 3, int64_t employee = 5) {
        Database(db_path).execute(
            "INSERT INTO application_usages (company_id, employee_id, work_session_id, "
            "app_name, window_title, active_seconds, created_at) VALUES (?, ?, ?, ?, ?, 2, "
            "'2026-03-02 09:00:10')",
            {company, employee, session, app_name ? DbValue(*app_name) : DbValue(DbNull{}), title});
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

TEST_F(ActivityUploadTest, AfterStopARefusedPageGoesAgainUnchangedThenNewRowsUntilTheLoopEnds) {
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
    // The page whose answer was not the service's goes again unchanged, so that the service,
    // which may have stored it, recognises it; accepted on HTTP 200 alone, whatever the envelope
    // says. The rows stored since follow in a page of their own.
    EXPECT_EQ(round(), "API Upload: 200 {\"status\":false}\nAPI Upload: 200 {\"status\":false}\n");
    const auto bodies = upload_bodies();
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[1], bodies[0]);
    EXPECT_EQ(bodies[2], bodies[0]);
    EXPECT_EQ(nlohmann::json::parse(bodies[0])["activities"].dump(),
              R"([[1,3,5,18,"ACTIVE",1,"2026-03-02 09:01:01"]])");
    const auto last = nlohmann::json::parse(bodies[3]);
    EXPECT_EQ(last["applications"].dump(),
              R"([[1,3,5,18,"editor","Notes",2,"2026-03-02 09:00:10"]])");
    EXPECT_EQ(last["activities"].dump(), R"([[2,3,5,18,"INACTIVE",1,"2026-03-02 09:01:02"]])");
    EXPECT_EQ(count("employee_activity_logs") + count("application_usages"), 0);
    EXPECT_FALSE(loop_ended());

    EXPECT_EQ(round(), "");
    EXPECT_TRUE(loop_ended());
}

// A night asleep during the pause: the loop goes on with one round and one new pause of 30 s,
// not with the rounds the night would have held.
TEST_F(ActivityUploadTest, AfterANightAsleepOneRoundThenTheUsualPause) {
    add_tick(1, 18, "ACTIVE");
    server.on(UPLOAD_PATH, ScriptedReply::json(200, "{}"));
    start();
    clock.jump(8h);
    EXPECT_EQ(round(), "API Upload: 200 {}\n");
    EXPECT_TRUE(clock.wait_until_waiting(1, ROUND_PAUSE));
    std::this_thread::sleep_for(200ms);  // room for a round that should not come
    EXPECT_EQ(server.requests_to(UPLOAD_PATH).size(), 1u);
    EXPECT_EQ(clock.waiting(ROUND_PAUSE), 1u);
    EXPECT_EQ(count("employee_activity_logs"), 0);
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

// Rows that another employee left on this computer (or that an employee of the same id in
// another company left) are not the signed-in employee's to send: the service passes them over
// and answers 200 all the same, so sending them would lose them at the deletion.
TEST_F(ActivityUploadTest, OnlyTheSignedInEmployeesRowsAreSentAndDeletedOthersStay) {
    add_application("editor", "Mine", 18);                             // 1
    add_application("editor", "Employee 6's", 9, 3, 6);                // 2
    add_application("editor", "Employee 5's of company 4", 12, 4, 5);  // 3
    add_application("mail", "Mine too", 18);                           // 4
    Database(db_path).execute(
        "INSERT INTO website_usages (company_id, employee_id, work_session_id, domain, "
        "active_seconds, created_at) VALUES (3, 6, 9, 'Employee 6''s page', 4, "
        "'2026-03-02 09:00:14')");
    add_tick(1, 9, "ACTIVE", 3, 6);
    add_tick(2, 18, "ACTIVE");
    add_tick(3, 12, "ACTIVE", 4, 5);
    add_tick(4, 18, "ACTIVE");
    server.on(UPLOAD_PATH, ScriptedReply::json(200, R"({"status":true})"));

    start();
    round();
    ASSERT_EQ(upload_bodies().size(), 1u);
    EXPECT_EQ(upload_bodies()[0],
              R"({"employee_id":5,"company_id":3,"active_token":"tok","work_session_id":18,)"
              R"("applications":[[1,3,5,18,"editor","Mine",2,"2026-03-02 09:00:10"],)"
              R"([4,3,5,18,"mail","Mine too",2,"2026-03-02 09:00:10"]],"websites":[],)"
              R"("activities":[[4,3,5,18,"ACTIVE",2,"2026-03-02 09:01:04"]]})");
    const auto ids = [this](const std::string& table) {
        std::vector<int64_t> left;
        for (const DbRow& row : Database(db_path).fetch_all("SELECT id FROM " + table))
            left.push_back(*as_int(row[0]));
        return left;
    };
    EXPECT_THAT(ids("application_usages"), ElementsAre(2, 3));
    EXPECT_THAT(ids("website_usages"), ElementsAre(1));
    EXPECT_THAT(ids("employee_activity_logs"), ElementsAre(1, 3));

    // After Stop the loop ends once nothing of this employee's is left; the others' rows stay
    // for their own login.
    tracking_active = false;
    EXPECT_EQ(round(), "");
    EXPECT_TRUE(loop_ended());
    EXPECT_EQ(upload_bodies().size(), 1u);
    EXPECT_EQ(
        count("application_usages") + count("website_usages") + count("employee_activity_logs"), 5);
}

// A week offline: 100,000 ticks over ten sessions and 10,000 segments with non-ASCII titles.
// The round sends them in pages of at most 2,000 rows and 1 MiB as sent, oldest first, each
// deleted once accepted; a refused page ends the round and goes again with the next one.
TEST_F(ActivityUploadTest, AWeeksBacklogGoesInBoundedPagesOldestFirstNothingLostOrSentTwice) {
    constexpr int TICKS = 100'000;
    constexpr int APPLICATIONS = 7'000;
    constexpr int WEBSITES = 3'000;
    constexpr int64_t FIRST_SESSION = 1000;  // ten sessions, 1000 to 1009
    const auto stamp = [](int second_of_week) {
        char text[32];
        std::snprintf(text, sizeof text, "2026-03-%02d %02d:%02d:%02d", 2 + second_of_week / 86'400,
                      second_of_week / 3600 % 24, second_of_week / 60 % 60, second_of_week % 60);
        return std::string(text);
    };
    // Long titles, as a browser's or a document's can be: about 1,000 and 700 bytes as sent.
    const auto title_of = [](int i) {
        std::string title = "Отчёт за квартал №" + std::to_string(i) + " — ";
        for (int part = 0; part < 2; ++part)
            title += "Квартальный отчёт отдела продаж, черновик для согласования с руководством; ";
        return title + "— Писатель 文書 😀";
    };
    const auto domain_of = [](int i) {
        std::string domain = "Обсуждение #" + std::to_string(i) + " — ";
        for (int part = 0; part < 2; ++part)
            domain += "Планирование выпуска и обзор изменений в модуле выгрузки; ";
        return domain + "— Пример";
    };
    {
        Database db(db_path);
        Transaction transaction(db);
        for (int i = 0; i < TICKS; ++i) {
            db.execute(
                "INSERT INTO employee_activity_logs (company_id, employee_id, work_session_id, "
                "minute_type, duration_seconds, created_at) VALUES (3, 5, ?, ?, 1, ?)",
                {FIRST_SESSION + i / 10'000, std::string(i % 4 == 3 ? "INACTIVE" : "ACTIVE"),
                 stamp(i * 2)});
        }
        // Segments of both kinds interleaved in time, as the tracking loop stores them.
        for (int i = 0; i < APPLICATIONS + WEBSITES; ++i) {
            const int64_t session = FIRST_SESSION + i / 1'000;
            if (i % 10 < 7) {
                db.execute(
                    "INSERT INTO application_usages (company_id, employee_id, work_session_id, "
                    "app_name, window_title, active_seconds, created_at) "
                    "VALUES (3, 5, ?, 'writer', ?, 10, ?)",
                    {session, title_of(i), stamp(i * 20)});
            } else {
                db.execute(
                    "INSERT INTO website_usages (company_id, employee_id, work_session_id, "
                    "domain, active_seconds, created_at) VALUES (3, 5, ?, ?, 10, ?)",
                    {session, domain_of(i), stamp(i * 20)});
            }
        }
        transaction.commit();
    }
    // The third page is refused; every other is accepted.
    const auto ok = ScriptedReply::json(200, R"({"status":true})");
    server.on(UPLOAD_PATH, std::vector{ok, ok, ScriptedReply::json(500, "{}"), ok});
    start();

    const std::string first_round = round(120s);
    auto pages = server.requests_to(UPLOAD_PATH);
    ASSERT_EQ(pages.size(), 3u) << first_round;
    EXPECT_THAT(first_round, testing::EndsWith("API Upload: 500 {}\n"));
    const std::string refused_page = pages[2].body;
    const int64_t left_after_refusal = count("application_usages") + count("website_usages");
    EXPECT_GT(left_after_refusal, 0);
    EXPECT_LT(left_after_refusal, APPLICATIONS + WEBSITES);

    round(120s);
    pages = server.requests_to(UPLOAD_PATH);
    ASSERT_GT(pages.size(), 3u);
    EXPECT_EQ(pages[3].body, refused_page);  // the refused page goes again, first
    pages.erase(pages.begin() + 2);          // and counts once, as accepted
    for (const char* table : {"application_usages", "website_usages", "employee_activity_logs"})
        EXPECT_EQ(count(table), 0) << table;

    std::vector<int64_t> application_ids;
    std::vector<int64_t> website_ids;
    std::map<std::pair<int64_t, std::string>, int64_t> seconds_per_group;
    std::string newest_so_far;
    size_t all_bytes = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::string& body = pages[p].body;
        EXPECT_LE(body.size(), 1024u * 1024u);
        all_bytes += body.size();
        const auto page = nlohmann::json::parse(body);
        EXPECT_EQ(page["employee_id"], 5);
        EXPECT_EQ(page["work_session_id"], 18);
        EXPECT_LE(page["applications"].size() + page["websites"].size() + page["activities"].size(),
                  2000u);
        // Oldest first: nothing in this page was stored before something of an earlier page.
        std::string oldest = "9999";
        std::string newest;
        for (const auto& [kind, ids, created_at] : {std::tuple{"applications", &application_ids, 7},
                                                    std::tuple{"websites", &website_ids, 6}}) {
            for (const auto& row : page[kind]) {
                ids->push_back(row[0]);
                oldest = std::min(oldest, row[created_at].get<std::string>());
                newest = std::max(newest, row[created_at].get<std::string>());
            }
        }
        EXPECT_GE(oldest, newest_so_far);
        newest_so_far = std::max(newest_so_far, newest);
        // The page's ticks in groups: one per session and minute type, newest session first.
        std::vector<std::pair<int64_t, std::string>> keys;
        for (const auto& group : page["activities"]) {
            keys.emplace_back(-group[3].get<int64_t>(), group[4].get<std::string>());
            seconds_per_group[{group[3], group[4]}] += group[5].get<int64_t>();
        }
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    }
    // Every row exactly once, in the order stored.
    std::vector<int64_t> all_applications(APPLICATIONS);
    std::iota(all_applications.begin(), all_applications.end(), 1);
    std::vector<int64_t> all_websites(WEBSITES);
    std::iota(all_websites.begin(), all_websites.end(), 1);
    EXPECT_EQ(application_ids, all_applications);
    EXPECT_EQ(website_ids, all_websites);
    ASSERT_EQ(seconds_per_group.size(), 20u);
    for (int64_t session = FIRST_SESSION; session < FIRST_SESSION + 10; ++session) {
        EXPECT_EQ((seconds_per_group[{session, "ACTIVE"}]), 7'500) << session;
        EXPECT_EQ((seconds_per_group[{session, "INACTIVE"}]), 2'500) << session;
    }
    // As one document the backlog would be past the reference service's 8 MiB.
    EXPECT_GT(all_bytes, 8u * 1024 * 1024);
    // The titles arrive as they were stored.
    const auto first = nlohmann::json::parse(pages[0].body);
    EXPECT_EQ(first["applications"][0][5], title_of(0));
    EXPECT_EQ(first["websites"][0][4], domain_of(7));
}

// Ticks of many sessions: a page carries at most 2,000 groups, oldest first, and each group
// sums every tick of it up to where the page ends; a later tick of the same group goes in a
// later page, in a group of its own.
TEST_F(ActivityUploadTest, TicksOfManySessionsGoInPagesOfAtMost2000GroupsEachTickOnce) {
    constexpr int64_t SESSIONS = 2'500;
    {
        Database db(db_path);
        Transaction transaction(db);
        const auto tick = [&](int64_t session, const char* minute_type) {
            db.execute(
                "INSERT INTO employee_activity_logs (company_id, employee_id, work_session_id, "
                "minute_type, duration_seconds, created_at) "
                "VALUES (3, 5, ?, ?, 1, '2026-03-02 09:00:00')",
                {session, std::string(minute_type)});
        };
        for (int64_t session = 1; session <= SESSIONS; ++session) {
            tick(session, "ACTIVE");
            tick(session, "INACTIVE");
        }
        tick(1, "ACTIVE");  // the first session's group again, after all the others
        tick(SESSIONS, "ACTIVE");
        transaction.commit();
    }
    server.on(UPLOAD_PATH, ScriptedReply::json(200, R"({"status":true})"));
    start();
    round(60s);

    const auto pages = upload_bodies();
    ASSERT_EQ(pages.size(), 3u);
    std::map<std::pair<int64_t, std::string>, int64_t> seconds;
    std::vector<size_t> groups_per_page;
    for (const std::string& body : pages) {
        const auto page = nlohmann::json::parse(body);
        groups_per_page.push_back(page["activities"].size());
        for (const auto& group : page["activities"])
            seconds[{group[3], group[4]}] += group[5].get<int64_t>();
    }
    EXPECT_THAT(groups_per_page, ElementsAre(2000, 2000, 1001));
    ASSERT_EQ(seconds.size(), size_t(2 * SESSIONS));
    for (const auto& [group, sum] : seconds) {
        const bool again =
            group.second == "ACTIVE" && (group.first == 1 || group.first == SESSIONS);
        EXPECT_EQ(sum, again ? 2 : 1) << group.first << " " << group.second;
    }
    EXPECT_EQ(count("employee_activity_logs"), 0);
}

}  // namespace
