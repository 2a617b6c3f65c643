// Worked time as the employer's day page and the tracker's "today" summary count it, through the
// real server: sessions never stopped, sessions that overlap, a session over midnight and one
// whose tracker slept; and how the service closes a session left open when the next one starts.
#include "store/database.h"
#include "tests/service/service_api_fixture.h"

namespace {

// 2024-05-01, 15:00 UTC; the service's clock is on UTC.
class WorkedTimeTest : public ServiceApiTest {
  protected:
    void SetUp() override {
        ServiceApiTest::SetUp();
        _clock.set(utc("2024-05-01 15:00:00"));
        auto store = open_store();
        ASSERT_TRUE(store);
        _store = std::make_unique<ServiceStore>(std::move(store).value());
    }

    int64_t new_employee(const std::string& email) {
        const auto id = _store->upsert_employee({email, "pass word", "Someone", 7, {}});
        EXPECT_TRUE(id);
        return id ? *id : 0;
    }

    // What a tracker sends for a stretch it tracked: a minute-long segment every minute and a
    // group of 150 ACTIVE ticks every 5 minutes, arrived at `received`.
    void record(int64_t employee, int64_t session, const char* from, const char* to,
                const char* received) {
        ActivityUpload upload;
        for (UtcTime end = *parse_utc_timestamp(from) + std::chrono::minutes{1};
             end <= *parse_utc_timestamp(to); end += std::chrono::minutes{1}) {
            upload.applications.push_back(
                {++_row, 7, employee, session, "editor", "notes", 30, format_utc_timestamp(end)});
            if ((end - *parse_utc_timestamp(from)) % std::chrono::minutes{5} ==
                std::chrono::seconds{0}) {
                upload.activities.push_back(
                    {++_row, 7, employee, session, "ACTIVE", 150, format_utc_timestamp(end)});
            }
        }
        _store->store_activity(upload, *_store->find_employee(employee), received);
    }

    std::string day_page(int64_t employee, const char* date) {
        const auto page =
            _employer_client->Get("/employees/" + std::to_string(employee) + "/day?date=" + date);
        EXPECT_TRUE(page && page->status == 200);
        return page ? page->body : "";
    }

    const ScopedZone _utc{"UTC"};
    std::unique_ptr<ServiceStore> _store;
    int64_t _row = 0;
};

TEST_F(WorkedTimeTest, DayTotalsAndTodaysSummaryCountWhatWasTracked) {
    struct Case {
        const char* name;
        std::function<void(int64_t employee)> day;
        int64_t worked_seconds;   // on 2024-05-01, the page's total and the summary alike
        const char* session_row;  // the last session's row on the page, from its start
    };
    const Case cases[] = {
        {"open for days, nothing after its first morning",
         [&](int64_t e) {
             const int64_t s = _store->create_session(e, 7, "2024-04-29 08:00:00");
             record(e, s, "2024-04-29 08:00:00", "2024-04-29 10:00:00", "2024-04-29 10:00:30");
         },
         0, nullptr},
        {"open, rows until 10:00 today",
         [&](int64_t e) {
             const int64_t s = _store->create_session(e, 7, "2024-05-01 08:00:00");
             record(e, s, "2024-05-01 08:00:00", "2024-05-01 10:00:00", "2024-05-01 10:00:30");
         },
         2 * 3600, "<td>08:00:00</td><td>not closed, last seen 10:00</td>"},
        {"the newest, open, a tick a minute ago",
         [&](int64_t e) {
             const int64_t s = _store->create_session(e, 7, "2024-05-01 14:00:00");
             record(e, s, "2024-05-01 14:00:00", "2024-05-01 14:59:00", "2024-05-01 14:59:10");
         },
         3600, "<td>14:00:00</td><td>running</td><td data-seconds=\"3600\">"},
        {"two closed sessions that overlap",
         [&](int64_t e) {
             const int64_t first = _store->create_session(e, 7, "2024-05-01 08:00:00");
             record(e, first, "2024-05-01 08:00:00", "2024-05-01 12:00:00", "2024-05-01 12:00:30");
             const int64_t second = _store->create_session(e, 7, "2024-05-01 10:00:00");
             record(e, second, "2024-05-01 10:00:00", "2024-05-01 13:00:00", "2024-05-01 13:00:30");
             _store->stop_session(e, first, "2024-05-01 12:00:00");
             _store->stop_session(e, second, "2024-05-01 13:00:00");
         },
         5 * 3600, "<td>10:00:00</td><td>13:00:00</td><td data-seconds=\"10800\">"},
        {"over midnight",
         [&](int64_t e) {
             const int64_t s = _store->create_session(e, 7, "2024-04-30 22:00:00");
             record(e, s, "2024-04-30 22:00:00", "2024-05-01 02:00:00", "2024-05-01 02:00:30");
             _store->stop_session(e, s, "2024-05-01 02:00:00");
         },
         2 * 3600, "<td>2024-04-30 22:00:00</td><td>02:00:00</td><td data-seconds=\"7200\">"},
        {"a 9-hour gap in its rows",
         [&](int64_t e) {
             const int64_t s = _store->create_session(e, 7, "2024-05-01 01:00:00");
             record(e, s, "2024-05-01 01:00:00", "2024-05-01 02:00:00", "2024-05-01 02:00:30");
             record(e, s, "2024-05-01 11:00:00", "2024-05-01 12:00:00", "2024-05-01 12:00:30");
             _store->stop_session(e, s, "2024-05-01 12:00:00");
         },
         2 * 3600,
         "<td>01:00:00</td><td>12:00:00</td><td data-seconds=\"7200\">02:00:00</td>"
         "<td>02:00:00 to 11:00:00</td>"},
    };
    std::vector<int64_t> employees;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string email = "case" + std::to_string(employees.size()) + "@example.com";
        const int64_t employee = new_employee(email);
        employees.push_back(employee);
        c.day(employee);
        const std::string page = day_page(employee, "2024-05-01");
        EXPECT_NE(page.find("id=\"total-worked\" data-seconds=\"" +
                            std::to_string(c.worked_seconds) + "\""),
                  std::string::npos);
        if (c.session_row)
            EXPECT_NE(page.find(c.session_row), std::string::npos) << page;
        else
            EXPECT_NE(page.find("none on this day"), std::string::npos);
        EXPECT_EQ(login_data(email, "pass word")["toddays_worked_time"],
                  format_duration_hms(c.worked_seconds));
    }
    // The session left open counts on its own day up to its last sign of life.
    const std::string monday = day_page(employees.front(), "2024-04-29");
    EXPECT_NE(monday.find("id=\"total-worked\" data-seconds=\"7200\""), std::string::npos);
    EXPECT_NE(monday.find("<td>08:00:00</td><td>not closed, last seen 10:00</td>"),
              std::string::npos);
}

TEST_F(WorkedTimeTest, ANewSessionClosesTheOpenOneAtItsLastSignOfLife) {
    const std::string token = login_data("ann@example.com", "right horse")["active_token"];
    const int64_t left_open = start_session(_ann, token, "2024-05-01 09:00:00");
    record(_ann, left_open, "2024-05-01 09:00:00", "2024-05-01 09:30:00", "2024-05-01 09:30:10");
    const int64_t next = start_session(_ann, token, "2024-05-01 10:00:00");

    const auto stored = [&](int64_t session) {
        const SqlHandle handle = database();
        SqlConnection& db = *handle;
        const auto row =
            db.fetch_one("SELECT end_time, ended_by FROM work_sessions WHERE id = ?", {session});
        return std::pair{as_text((*row)[0]).value_or("open"), as_text((*row)[1]).value_or("")};
    };
    EXPECT_EQ(stored(left_open),
              std::pair(std::string("2024-05-01 09:30:00"), std::string("next_start")));
    EXPECT_EQ(stored(next), std::pair(std::string("open"), std::string()));
    EXPECT_NE(day_page(_ann, "2024-05-01")
                  .find("<td>09:00:00</td><td>not closed, last seen 09:30 (closed at the next "
                        "Start)</td><td data-seconds=\"1800\">"),
              std::string::npos);

    // Its rows still pending on the computer arrive later and move its end on.
    record(_ann, left_open, "2024-05-01 09:30:00", "2024-05-01 09:40:00", "2024-05-01 10:01:00");
    EXPECT_EQ(stored(left_open),
              std::pair(std::string("2024-05-01 09:40:00"), std::string("next_start")));
    // Its own Stop, from a computer where it ran on, is the end after all.
    ASSERT_EQ(stop_session(_ann, left_open, token, "2024-05-01 09:45:00").status, 200);
    EXPECT_EQ(stored(left_open),
              std::pair(std::string("2024-05-01 09:45:00"), std::string("stop")));
    ASSERT_EQ(stop_session(_ann, next, token, "2024-05-01 11:00:00").status, 200);
    EXPECT_EQ(stored(next), std::pair(std::string("2024-05-01 11:00:00"), std::string("stop")));
}

}  // namespace
