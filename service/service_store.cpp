#include "service/service_store.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>
#include <system_error>

#include "core/clock.h"
#include "service/day_activity.h"
#include "service/passwords.h"
#include "service/schema_upgrade.h"
#include "service/session_activity_view.h"
#include "service/session_spans.h"
#include "store/database.h"

namespace fs = std::filesystem;

namespace {

constexpr int RECENT_ITEMS = 10;

const char* const SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS employees (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    task_note TEXT);
CREATE TABLE IF NOT EXISTS tokens (
    token_hash TEXT PRIMARY KEY,
    employee_id INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    last_used_at TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS work_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL,
    company_id INTEGER NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT,
    -- 'stop' for the employee's Stop; 'next_start' when the service closed it at the employee's
    -- next Start, at its last sign of life (kept up to date as its late rows arrive).
    ended_by TEXT);
CREATE INDEX IF NOT EXISTS work_sessions_by_employee ON work_sessions (employee_id, start_time);
CREATE TABLE IF NOT EXISTS application_usages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    client_row_id INTEGER NOT NULL,
    company_id INTEGER,
    employee_id INTEGER NOT NULL,
    work_session_id INTEGER NOT NULL,
    app_name TEXT,
    window_title TEXT,
    active_seconds INTEGER,
    created_at TEXT,
    uploaded_by INTEGER NOT NULL,
    received_at TEXT NOT NULL,
    UNIQUE (employee_id, work_session_id, client_row_id));
CREATE TABLE IF NOT EXISTS website_usages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    client_row_id INTEGER NOT NULL,
    company_id INTEGER,
    employee_id INTEGER NOT NULL,
    work_session_id INTEGER NOT NULL,
    domain TEXT,
    active_seconds INTEGER,
    created_at TEXT,
    uploaded_by INTEGER NOT NULL,
    received_at TEXT NOT NULL,
    UNIQUE (employee_id, work_session_id, client_row_id));
CREATE TABLE IF NOT EXISTS activity_groups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    last_id INTEGER NOT NULL,
    company_id INTEGER,
    employee_id INTEGER NOT NULL,
    work_session_id INTEGER NOT NULL,
    minute_type TEXT NOT NULL,
    total_seconds INTEGER NOT NULL,
    last_activity_time TEXT,
    uploaded_by INTEGER NOT NULL,
    received_at TEXT NOT NULL,
    UNIQUE (employee_id, work_session_id, minute_type, last_id));
CREATE INDEX IF NOT EXISTS activity_groups_by_day ON activity_groups (employee_id, received_at);
CREATE TABLE IF NOT EXISTS screenshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL,
    company_id INTEGER NOT NULL,
    work_session_id INTEGER NOT NULL,
    capture_time TEXT NOT NULL,
    original_name TEXT NOT NULL,
    stored_name TEXT,
    size_bytes INTEGER NOT NULL,
    received_at TEXT NOT NULL,
    content_hash TEXT NOT NULL DEFAULT '',
    -- When the retention deleted the file (the row stays as the record of the capture).
    removed_at TEXT,
    UNIQUE (employee_id, work_session_id, capture_time, original_name, content_hash));
-- The day page reads one employee's day by each row's own time.
CREATE INDEX IF NOT EXISTS application_usages_by_time ON application_usages (employee_id, created_at);
CREATE INDEX IF NOT EXISTS website_usages_by_time ON website_usages (employee_id, created_at);
CREATE INDEX IF NOT EXISTS activity_groups_by_time
    ON activity_groups (employee_id, last_activity_time);
CREATE INDEX IF NOT EXISTS screenshots_by_time ON screenshots (employee_id, capture_time);
)sql";

// Made after the upgrade, as they name columns that an earlier table lacks. The retention finds
// the oldest screenshots still kept, and the files still to delete, without reading the others.
const char* const INDEXES_AFTER_UPGRADE = R"sql(
CREATE INDEX IF NOT EXISTS screenshots_kept_by_capture ON screenshots (capture_time)
    WHERE removed_at IS NULL;
CREATE INDEX IF NOT EXISTS screenshots_files_to_remove ON screenshots (id)
    WHERE removed_at IS NOT NULL AND stored_name IS NOT NULL;
)sql";

DbValue value_of(const std::optional<std::string>& text) {
    return text ? DbValue{*text} : DbValue{DbNull{}};
}
DbValue value_of(const std::optional<int64_t>& number) {
    return number ? DbValue{*number} : DbValue{DbNull{}};
}

std::string text_or_empty(const DbValue& value) {
    return as_text(value).value_or("");
}

EmployeeRecord employee_from(const DbRow& row) {
    return EmployeeRecord{as_int(row[0]).value_or(0), as_int(row[1]).value_or(0),
                          text_or_empty(row[2]), text_or_empty(row[3]), as_text(row[4])};
}

const char* const EMPLOYEE_COLUMNS = "id, company_id, name, email, task_note";

// A sum of 2-second samples as seconds. The sums are TOTAL()s, floating point, which never
// overflow as SUM() does on rows stored before their values were bounded; the seconds are
// clamped to what fits.
int64_t seconds_of_samples(const DbValue& total) {
    double samples = 0;
    if (const auto* real = std::get_if<double>(&total))
        samples = *real;
    else if (const auto integer = as_int(total))
        samples = static_cast<double>(*integer);
    constexpr double most = static_cast<double>(std::numeric_limits<int64_t>::max() / 4);
    return static_cast<int64_t>(std::clamp(samples, 0.0, most)) * 2;
}

// Compared against when the address is unknown, so that a wrong address costs as long as a
// wrong password and the answer time does not tell which addresses exist.
const std::string& decoy_hash() {
    static const std::string hash = [] {
        auto made = hash_password("decoy password, never valid");
        return made ? *made : std::string();
    }();
    return hash;
}

// A session the service closed at the employee's next Start ends at its last sign of life; rows
// that arrive for it later (sent after a restart) move that end on.
class LatestRowTimes {
  public:
    void add(int64_t session_id, const std::optional<std::string>& time) {
        if (!time || !parse_utc_timestamp(*time))
            return;
        std::string& latest = _latest[session_id];
        latest = std::max(latest, *time);
    }
    void extend_sessions_closed_by_service(Database& db) const {
        for (const auto& [session_id, time] : _latest) {
            db.execute(
                "UPDATE work_sessions SET end_time = ?1 WHERE id = ?2 AND ended_by = ?3 AND "
                "end_time < ?1",
                {time, session_id, std::string(ENDED_BY_NEXT_START)});
        }
    }

  private:
    std::map<int64_t, std::string> _latest;
};

}  // namespace

Result<ServiceStore> ServiceStore::open(const fs::path& data_dir) {
    ServiceStore store(data_dir);
    std::error_code error;
    fs::create_directories(store.screenshot_dir(), error);
    if (error) {
        return Error{"cannot create " + store.screenshot_dir().string() + ": " + error.message()};
    }
    try {
        Database db(store.db_path());
        db.execute_script(SCHEMA);
        upgrade_schema(db, SCHEMA, store.screenshot_dir());
        db.execute_script(INDEXES_AFTER_UPGRADE);
    } catch (const DbError& failure) {
        return Error{"cannot prepare " + store.db_path().string() + ": " + failure.what()};
    }
    return store;
}

Result<int64_t> ServiceStore::upsert_employee(const NewEmployee& employee) {
    if (employee.email.empty() || employee.password.empty() || employee.name.empty()) {
        return Error{"e-mail address, password and name must not be empty"};
    }
    auto hash = hash_password(employee.password);
    if (!hash)
        return hash.error();
    try {
        Database db(db_path());
        Transaction transaction(db);
        int64_t id = 0;
        const auto existing = db.fetch_one(
            "SELECT id, password_hash FROM employees WHERE email = ?", {employee.email});
        if (existing) {
            id = as_int((*existing)[0]).value_or(0);
            db.execute(
                "UPDATE employees SET company_id = ?, name = ?, password_hash = ?, task_note = ? "
                "WHERE id = ?",
                {employee.company_id, employee.name, *hash, value_of(employee.task_note), id});
            if (!verify_password(text_or_empty((*existing)[1]), employee.password)) {
                db.execute("DELETE FROM tokens WHERE employee_id = ?", {id});
            }
        } else {
            db.execute(
                "INSERT INTO employees (company_id, name, email, password_hash, task_note) "
                "VALUES (?, ?, ?, ?, ?)",
                {employee.company_id, employee.name, employee.email, *hash,
                 value_of(employee.task_note)});
            id = db.last_insert_id();
        }
        transaction.commit();
        return id;
    } catch (const DbError& failure) {
        return Error{std::string("cannot save the employee: ") + failure.what()};
    }
}

std::optional<EmployeeRecord> ServiceStore::find_employee(int64_t id) {
    Database db(db_path());
    const auto row = db.fetch_one(
        std::string("SELECT ") + EMPLOYEE_COLUMNS + " FROM employees WHERE id = ?", {id});
    if (!row)
        return std::nullopt;
    return employee_from(*row);
}

std::optional<EmployeeRecord> ServiceStore::check_credentials(const std::string& email,
                                                              const std::string& password) {
    std::optional<DbRow> row;
    {
        Database db(db_path());
        row = db.fetch_one(std::string("SELECT ") + EMPLOYEE_COLUMNS +
                               ", password_hash FROM employees WHERE email = ?",
                           {email});
    }
    if (!row) {
        verify_password(decoy_hash(), password);
        return std::nullopt;
    }
    if (!verify_password(text_or_empty((*row)[5]), password))
        return std::nullopt;
    return employee_from(*row);
}

std::string ServiceStore::issue_token(int64_t employee_id, UtcTime now) {
    std::string token = new_token();
    const std::string now_text = format_utc_timestamp(now);
    Database db(db_path());
    Transaction transaction(db);
    // Tokens that can no longer be used are of no use to keep.
    db.execute("DELETE FROM tokens WHERE last_used_at < ?",
               {format_utc_timestamp(now - TOKEN_IDLE_LIMIT)});
    db.execute(
        "INSERT INTO tokens (token_hash, employee_id, created_at, last_used_at) "
        "VALUES (?, ?, ?, ?)",
        {token_digest(token), employee_id, now_text, now_text});
    transaction.commit();
    return token;
}

bool ServiceStore::token_valid(int64_t employee_id, const std::string& token, UtcTime now) {
    if (token.empty())
        return false;
    Database db(db_path());
    db.execute(
        "UPDATE tokens SET last_used_at = ? "
        "WHERE token_hash = ? AND employee_id = ? AND last_used_at >= ?",
        {format_utc_timestamp(now), token_digest(token), employee_id,
         format_utc_timestamp(now - TOKEN_IDLE_LIMIT)});
    return db.changes() > 0;
}

TodaySummary ServiceStore::today_summary(int64_t employee_id,
                                         std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const UtcTime day_start = start_of_utc_day(now);
    const UtcTime day_end = day_start + days{1};
    const UtcTime now_s = floor<seconds>(now);
    const std::string from = format_utc_timestamp(day_start), to = format_utc_timestamp(day_end);

    Database db(db_path());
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

int64_t ServiceStore::create_session(int64_t employee_id, int64_t company_id,
                                     const std::string& start) {
    Database db(db_path());
    Transaction transaction(db);
    // A session still open here was left so (an exit without Stop, a crash, a refused Stop): it
    // ends at its last sign of life, marked so that it is not taken for a Stop.
    for (const DbRow& row :
         db.fetch_all("SELECT id, start_time FROM work_sessions WHERE employee_id = ? AND "
                      "end_time IS NULL",
                      {employee_id})) {
        const int64_t id = as_int(row[0]).value_or(0);
        const auto opened = parse_utc_timestamp(text_or_empty(row[1]));
        if (!opened)
            continue;
        db.execute("UPDATE work_sessions SET end_time = ?, ended_by = ? WHERE id = ?",
                   {format_utc_timestamp(last_sign_of_life(db, employee_id, id, *opened)),
                    std::string(ENDED_BY_NEXT_START), id});
    }
    db.execute("INSERT INTO work_sessions (employee_id, company_id, start_time) VALUES (?, ?, ?)",
               {employee_id, company_id, start});
    const int64_t id = db.last_insert_id();
    transaction.commit();
    return id;
}

StopOutcome ServiceStore::stop_session(int64_t employee_id, int64_t session_id,
                                       const std::string& end) {
    Database db(db_path());
    Transaction transaction(db);
    if (!db.fetch_one("SELECT 1 FROM work_sessions WHERE id = ? AND employee_id = ?",
                      {session_id, employee_id})) {
        return StopOutcome::not_found;
    }
    // The employee's own Stop also replaces the service's close (the session ran on elsewhere).
    db.execute(
        "UPDATE work_sessions SET end_time = ?1, ended_by = ?2 WHERE id = ?3 AND "
        "(end_time IS NULL OR ended_by = ?4)",
        {end, std::string(ENDED_BY_STOP), session_id, std::string(ENDED_BY_NEXT_START)});
    transaction.commit();
    return StopOutcome::stopped;
}

bool ServiceStore::session_belongs_to(int64_t session_id, int64_t employee_id) {
    Database db(db_path());
    return db
        .fetch_one("SELECT 1 FROM work_sessions WHERE id = ? AND employee_id = ?",
                   {session_id, employee_id})
        .has_value();
}

UploadCounts ServiceStore::store_activity(const ActivityUpload& upload,
                                          const EmployeeRecord& uploader,
                                          const std::string& received_at) {
    Database db(db_path());
    Transaction transaction(db);
    UploadCounts counts;
    const int64_t uploaded_by = uploader.id;
    // A row is stored only under the uploader's own employee, company and work sessions; any
    // other (a row left by an earlier user of the same computer, or a forged one) is counted
    // and passed over, so it neither blocks the upload nor shadows a genuine row.
    std::map<int64_t, bool> own_sessions;
    const auto session_is_own = [&](int64_t session_id) {
        auto found = own_sessions.find(session_id);
        if (found == own_sessions.end()) {
            const bool own =
                db.fetch_one("SELECT 1 FROM work_sessions WHERE id = ? AND employee_id = ?",
                             {session_id, uploader.id})
                    .has_value();
            found = own_sessions.emplace(session_id, own).first;
        }
        return found->second;
    };
    const auto is_own = [&](int64_t employee_id, const std::optional<int64_t>& company_id,
                            int64_t session_id) {
        const bool own = employee_id == uploader.id && company_id == uploader.company_id &&
                         session_is_own(session_id);
        if (!own)
            ++counts.ignored;
        return own;
    };
    // INSERT OR IGNORE against the UNIQUE keys: a row seen before changes nothing.
    LatestRowTimes latest;
    const auto count = [&](int64_t& stored) {
        if (db.changes() > 0) {
            ++stored;
        } else {
            ++counts.duplicates;
        }
    };
    for (const ApplicationRow& row : upload.applications) {
        if (!is_own(row.employee_id, row.company_id, row.work_session_id)) {
            continue;
        }
        db.execute(
            "INSERT OR IGNORE INTO application_usages (client_row_id, company_id, employee_id, "
            "work_session_id, app_name, window_title, active_seconds, created_at, uploaded_by, "
            "received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {row.client_id, value_of(row.company_id), row.employee_id, row.work_session_id,
             value_of(row.app_name), value_of(row.window_title), value_of(row.active_seconds),
             value_of(row.created_at), uploaded_by, received_at});
        count(counts.applications);
        latest.add(row.work_session_id, row.created_at);
    }
    for (const WebsiteRow& row : upload.websites) {
        if (!is_own(row.employee_id, row.company_id, row.work_session_id)) {
            continue;
        }
        db.execute(
            "INSERT OR IGNORE INTO website_usages (client_row_id, company_id, employee_id, "
            "work_session_id, domain, active_seconds, created_at, uploaded_by, received_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {row.client_id, value_of(row.company_id), row.employee_id, row.work_session_id,
             value_of(row.domain), value_of(row.active_seconds), value_of(row.created_at),
             uploaded_by, received_at});
        count(counts.websites);
        latest.add(row.work_session_id, row.created_at);
    }
    for (const ActivityGroup& group : upload.activities) {
        if (!is_own(group.employee_id, group.company_id, group.work_session_id)) {
            continue;
        }
        db.execute(
            "INSERT OR IGNORE INTO activity_groups (last_id, company_id, employee_id, "
            "work_session_id, minute_type, total_seconds, last_activity_time, uploaded_by, "
            "received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {group.last_id, value_of(group.company_id), group.employee_id, group.work_session_id,
             group.minute_type, group.total_seconds, value_of(group.last_activity_time),
             uploaded_by, received_at});
        count(counts.activities);
        latest.add(group.work_session_id, group.last_activity_time);
    }
    latest.extend_sessions_closed_by_service(db);
    transaction.commit();
    return counts;
}

ScreenshotOutcome ServiceStore::store_screenshot(const ScreenshotUpload& upload,
                                                 const std::string& received_at) {
    Database db(db_path());
    Transaction transaction(db);
    // A repeat has the same bytes too: an upload that only shares the ids, time and name is
    // another screenshot, never a reason to tell the client that its own was already here.
    db.execute(
        "INSERT OR IGNORE INTO screenshots (employee_id, company_id, work_session_id, "
        "capture_time, original_name, size_bytes, received_at, content_hash) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {upload.employee_id, upload.company_id, upload.work_session_id, upload.capture_time,
         upload.original_name, static_cast<int64_t>(upload.bytes->size()), received_at,
         content_digest(*upload.bytes)});
    if (db.changes() == 0)
        return ScreenshotOutcome::duplicate;

    // The file is named by the row id alone, so nothing the client sent reaches a path.
    const int64_t id = db.last_insert_id();
    const std::string stored_name = std::to_string(id) + ".webp";
    const fs::path final_path = screenshot_dir() / stored_name;
    const fs::path part_path = screenshot_dir() / (stored_name + ".part");
    try {
        {
            std::ofstream out(part_path, std::ios::binary | std::ios::trunc);
            out.write(upload.bytes->data(), static_cast<std::streamsize>(upload.bytes->size()));
            out.close();
            if (!out)
                throw std::runtime_error("cannot write " + part_path.string());
        }
        fs::rename(part_path, final_path);
        db.execute("UPDATE screenshots SET stored_name = ? WHERE id = ?", {stored_name, id});
        LatestRowTimes latest;
        latest.add(upload.work_session_id, upload.capture_time);
        latest.extend_sessions_closed_by_service(db);
        transaction.commit();
    } catch (...) {
        std::error_code ignored;
        fs::remove(part_path, ignored);
        fs::remove(final_path, ignored);
        throw;
    }
    return ScreenshotOutcome::stored;
}

std::optional<ScreenshotFile> ServiceStore::screenshot_file(int64_t screenshot_id) {
    Database db(db_path());
    const auto row = db.fetch_one(
        "SELECT stored_name, size_bytes FROM screenshots WHERE id = ? AND stored_name IS NOT NULL "
        "AND removed_at IS NULL",
        {screenshot_id});
    if (!row)
        return std::nullopt;
    return ScreenshotFile{screenshot_dir() / text_or_empty((*row)[0]),
                          as_int((*row)[1]).value_or(0)};
}

std::vector<EmployeeView> ServiceStore::overview(UtcTime now) {
    Database db(db_path());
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
    Database db(db_path());
    return read_day_activity(db, employee_id, day);
}
