// What the pages read: today's summary, the overview of every employee and one employee's day.
#include "service/service_store.h"

#include "core/clock.h"
#include "service/day_activity.h"
#include "service/session_activity_view.h"
#include "service/session_spans.h"
#include "service/store_rows.h"

using namespace store_rows;

namespace {

constexpr int RECENT_ITEMS = 10;

}  // namespace

TodaySummary ServiceStore::today_summary(int64_t employee_id,
                                         std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const UtcTime day_start = start_of_utc_day(now);
    const UtcTime day_end = day_start + days{1};
    const UtcTime now_s = floor<seconds>(now);
    const std::string from = format_utc_timestamp(day_start), to = format_utc_timestamp(day_end);

    const SqlHandle connection = connect();
    SqlConnection& db = *connection;
    TodaySummary summary;
    // As on the day page: gaps left out, shared time once, an open session up to its last sign
    // of life unless it still runs.
    const std::vector<DaySession> sessions = read_sessions(db, employee_id, day_start, day_end);
    summary.worked_seconds =
        worked_seconds(session_spans(sessions, day_start, day_end, now_s), day_start, day_end);
    // The client samples every 2 seconds and each tick it sends is one sample, so a group's
    // total_seconds counts samples: the time it stands for is twice that. "Today" means the
    // groups received today (UTC), the service's own record of when they arrived.
    const auto groups = db.fetch_all(
        "SELECT minute_type, TOTAL(total_seconds) FROM activity_groups "
        "WHERE employee_id = ? AND received_at >= ? AND received_at < ? GROUP BY minute_type",
        {employee_id, from, to});
    for (const DbRow& row : groups) {
        const int64_t seconds = seconds_of_samples(row[1]);
        const std::string type = text_or_empty(row[0]);
        if (type == "ACTIVE")
            summary.active_seconds += seconds;
        if (type == "INACTIVE")
            summary.inactive_seconds += seconds;
    }
    return summary;
}

std::vector<EmployeeView> ServiceStore::overview(UtcTime now) {
    const SqlHandle connection = connect();
    SqlConnection& db = *connection;
    std::vector<EmployeeView> views;
    const auto count_of = [&](const std::string& sql, int64_t id) {
        const auto row = db.fetch_one(sql, {id});
        return row ? as_int((*row)[0]).value_or(0) : 0;
    };
    const auto usages_of = [&](const std::string& sql, int64_t id) {
        std::vector<UsageView> usages;
        for (const DbRow& row : db.fetch_all(sql, {id, int64_t{RECENT_ITEMS}})) {
            usages.push_back({as_text(row[0]), as_text(row[1]), as_int(row[2]), as_text(row[3])});
        }
        return usages;
    };
    for (const DbRow& employee_row :
         db.fetch_all(std::string("SELECT ") + EMPLOYEE_COLUMNS + " FROM employees ORDER BY id")) {
        EmployeeView view;
        view.employee = employee_from(employee_row);
        const int64_t id = view.employee.id;
        for (const DbRow& row : db.fetch_all("SELECT id, start_time, end_time FROM work_sessions "
                                             "WHERE employee_id = ? ORDER BY id DESC LIMIT ?",
                                             {id, int64_t{RECENT_ITEMS}})) {
            SessionView session;
            session.id = as_int(row[0]).value_or(0);
            session.start_time = text_or_empty(row[1]);
            session.end_time = as_text(row[2]);
            if (const auto stored = read_session(db, id, session.id)) {
                const SessionSpan span = session_span(*stored, now);
                if (span.state == SessionState::running)
                    session.state = "running";
                else if (span.state == SessionState::not_closed)
                    session.state = "not closed, last seen " + format_utc_timestamp(span.end);
                else if (span.state == SessionState::ended_by_next_start)
                    session.state = "not stopped: closed at the next Start";
            }
            add_session_activity(db, id, session, RECENT_ITEMS);
            view.sessions.push_back(std::move(session));
        }
        view.application_rows =
            count_of("SELECT COUNT(*) FROM application_usages WHERE employee_id = ?", id);
        view.website_rows =
            count_of("SELECT COUNT(*) FROM website_usages WHERE employee_id = ?", id);
        for (const DbRow& row :
             db.fetch_all("SELECT minute_type, TOTAL(total_seconds) FROM activity_groups "
                          "WHERE employee_id = ? GROUP BY minute_type",
                          {id})) {
            const int64_t seconds = seconds_of_samples(row[1]);
            if (text_or_empty(row[0]) == "ACTIVE")
                view.active_seconds += seconds;
            if (text_or_empty(row[0]) == "INACTIVE")
                view.inactive_seconds += seconds;
        }
        view.recent_applications = usages_of(
            "SELECT window_title, app_name, active_seconds, created_at FROM application_usages "
            "WHERE employee_id = ? ORDER BY id DESC LIMIT ?",
            id);
        view.recent_websites = usages_of(
            "SELECT domain, NULL, active_seconds, created_at FROM website_usages "
            "WHERE employee_id = ? ORDER BY id DESC LIMIT ?",
            id);
        view.screenshot_count =
            count_of("SELECT COUNT(*) FROM screenshots WHERE employee_id = ?", id);
        for (const DbRow& row :
             db.fetch_all("SELECT id, work_session_id, original_name, size_bytes, capture_time, "
                          "received_at FROM screenshots WHERE employee_id = ? AND "
                          "removed_at IS NULL ORDER BY id DESC LIMIT ?",
                          {id, int64_t{RECENT_ITEMS}})) {
            view.recent_screenshots.push_back(
                {as_int(row[0]).value_or(0), as_int(row[1]).value_or(0), text_or_empty(row[2]),
                 as_int(row[3]).value_or(0), text_or_empty(row[4]), text_or_empty(row[5])});
        }
        views.push_back(std::move(view));
    }
    return views;
}

DayActivity ServiceStore::day_activity(int64_t employee_id, const LocalDay& day) {
    const SqlHandle connection = connect();
    SqlConnection& db = *connection;
    return read_day_activity(db, employee_id, day);
}
