#pragma once
// What the service keeps in its database (DIR/service.db, or a PostgreSQL database that several
// instances share) and in DIR/screenshots/. Reads take a connection of their own (the request
// threads share none); the uploads, Start and Stop go to the store's one writer, which commits
// whatever is waiting together (service/write_batcher.h), and the database's locks order it with
// the other writers and instances. Uniqueness of repeated uploads rests on UNIQUE keys, so two
// identical requests at once still store once, on one instance or on several. Database failures
// surface as DbError; the HTTP layer answers them with 500.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "service/sql_connection.h"
#include "service/timestamps.h"

struct DayActivity;
struct LocalDay;
struct StoreWriter;

struct EmployeeRecord {
    int64_t id = 0;
    int64_t company_id = 0;
    std::string name;
    std::string email;
    std::optional<std::string> task_note;
};

struct NewEmployee {
    std::string email;
    std::string password;
    std::string name;
    int64_t company_id = 1;
    std::optional<std::string> task_note;
};

// A token unused for this long is refused and, at the next login of anyone, removed.
inline constexpr std::chrono::days TOKEN_IDLE_LIMIT{30};

struct TodaySummary {
    int64_t worked_seconds = 0;
    int64_t active_seconds = 0;
    int64_t inactive_seconds = 0;
};

// One row of an activity upload, as the client sent it; `client_id` is its own row id.
struct ApplicationRow {
    int64_t client_id = 0;
    std::optional<int64_t> company_id;
    int64_t employee_id = 0;
    int64_t work_session_id = 0;
    std::optional<std::string> app_name;
    std::optional<std::string> window_title;
    std::optional<int64_t> active_seconds;
    std::optional<std::string> created_at;
};

struct WebsiteRow {
    int64_t client_id = 0;
    std::optional<int64_t> company_id;
    int64_t employee_id = 0;
    int64_t work_session_id = 0;
    std::optional<std::string> domain;
    std::optional<int64_t> active_seconds;
    std::optional<std::string> created_at;
};

// The sum of a group of the client's ticks; `total_seconds` counts ticks (see today_summary).
struct ActivityGroup {
    int64_t last_id = 0;
    std::optional<int64_t> company_id;
    int64_t employee_id = 0;
    int64_t work_session_id = 0;
    std::string minute_type;
    int64_t total_seconds = 0;
    std::optional<std::string> last_activity_time;
};

struct ActivityUpload {
    std::vector<ApplicationRow> applications;
    std::vector<WebsiteRow> websites;
    std::vector<ActivityGroup> activities;
};

struct UploadCounts {
    int64_t applications = 0;
    int64_t websites = 0;
    int64_t activities = 0;
    int64_t duplicates = 0;
    int64_t ignored = 0;  // rows of another employee, company or work session
};

struct ScreenshotUpload {
    int64_t employee_id = 0;
    int64_t company_id = 0;
    int64_t work_session_id = 0;
    std::string capture_time;
    std::string original_name;  // data only: never part of a path
    const std::string* bytes = nullptr;
};

enum class StopOutcome { stopped, not_found };
enum class ScreenshotOutcome { stored, duplicate };

struct ScreenshotFile {
    std::filesystem::path path;
    int64_t size_bytes = 0;
};

// What the home page shows of one employee.
struct UsageView {
    std::optional<std::string> label;  // the window title or the site
    std::optional<std::string> app_name;
    std::optional<int64_t> active_seconds;
    std::optional<std::string> created_at;
};
struct SessionView {
    int64_t id = 0;
    std::string start_time;
    std::optional<std::string> end_time;
    // How it stands now: "running", "not closed, last seen ...", or how it was closed.
    std::string state;
    // What arrived for the session (service/session_activity_view.h): ticks as seconds, and
    // the applications and websites summed per title or site, most samples first.
    int64_t active_seconds = 0;
    int64_t inactive_seconds = 0;
    std::vector<UsageView> applications;
    std::vector<UsageView> websites;
};
struct ScreenshotView {
    int64_t id = 0;
    int64_t work_session_id = 0;
    std::string original_name;
    int64_t size_bytes = 0;
    std::string capture_time;
    std::string received_at;
};
struct EmployeeView {
    EmployeeRecord employee;
    std::vector<SessionView> sessions;  // newest first, a few
    int64_t application_rows = 0;
    int64_t website_rows = 0;
    int64_t active_seconds = 0;  // all time
    int64_t inactive_seconds = 0;
    std::vector<UsageView> recent_applications;
    std::vector<UsageView> recent_websites;
    int64_t screenshot_count = 0;
    std::vector<ScreenshotView> recent_screenshots;
};

class ServiceStore {
  public:
    // Creates DIR, DIR/screenshots and the tables where missing. `database` empty: the SQLite
    // file DIR/service.db; otherwise a PostgreSQL URL (postgresql://...), whose tables are made
    // and brought up to date the same way.
    static Result<ServiceStore> open(const std::filesystem::path& data_dir,
                                     const std::string& database = {});

    // Adds the employee, or replaces the one with the same e-mail address (keeping its id).
    // A changed password ends every token the employee held. Gives the id.
    Result<int64_t> upsert_employee(const NewEmployee& employee);

    std::optional<EmployeeRecord> find_employee(int64_t id);
    // The employee when the address is known and the password matches.
    std::optional<EmployeeRecord> check_credentials(const std::string& email,
                                                    const std::string& password);
    // A new random token for the employee; only its digest is kept. Removes the tokens that
    // have expired.
    std::string issue_token(int64_t employee_id, UtcTime now);
    // True for a token of the employee's that was used within TOKEN_IDLE_LIMIT; marks it used.
    bool token_valid(int64_t employee_id, const std::string& token, UtcTime now);

    TodaySummary today_summary(int64_t employee_id, std::chrono::system_clock::time_point now);

    // Ends the employee's sessions still open here at their last signs of life first.
    int64_t create_session(int64_t employee_id, int64_t company_id, const std::string& start);
    // A session that was already stopped keeps its first end; one the service closed at the next
    // Start takes the Stop's.
    StopOutcome stop_session(int64_t employee_id, int64_t session_id, const std::string& end);
    bool session_belongs_to(int64_t session_id, int64_t employee_id);

    // Stores what is new in one transaction; rows seen before count as duplicates. Rows whose
    // employee, company or work session is not the uploader's are not stored; they count as
    // ignored.
    UploadCounts store_activity(const ActivityUpload& upload, const EmployeeRecord& uploader,
                                const std::string& received_at);
    // A repeat is the same upload with the same bytes; the bytes are hashed to tell.
    ScreenshotOutcome store_screenshot(const ScreenshotUpload& upload,
                                       const std::string& received_at);
    // None once the retention removed it.
    std::optional<ScreenshotFile> screenshot_file(int64_t screenshot_id);

    std::vector<EmployeeView> overview(UtcTime now);
    // What the employee recorded on the day (service/day_activity.h).
    DayActivity day_activity(int64_t employee_id, const LocalDay& day);

    std::filesystem::path screenshot_dir() const { return _data_dir / "screenshots"; }
    // A connection for one operation (throws DbError); the retention and the tests use it too.
    SqlHandle connect() const { return _connector->connect(); }
    const std::shared_ptr<SqlConnector>& connector() const { return _connector; }

  private:
    ServiceStore(std::filesystem::path data_dir, std::shared_ptr<SqlConnector> connector)
        : _data_dir(std::move(data_dir)), _connector(std::move(connector)) {}

    std::filesystem::path _data_dir;
    std::shared_ptr<SqlConnector> _connector;
    // The one writer thread that group-commits the uploads, Start, Stop and token uses on a
    // connection of its own (service/store_writer.h); shared by the copies of the store.
    std::shared_ptr<StoreWriter> _writer;
};
