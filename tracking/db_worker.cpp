#include "tracking/db_worker.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <thread>

#include "core/diagnostics.h"

namespace {

using std::chrono::milliseconds;

constexpr const char* ERROR_PREFIX = "DB Worker Error:";

// Waits for another connection's lock through the injectable clock, so that the 30 s time-out
// is real in the program and takes no time in tests. The pauses grow like SQLite's own.
struct LockWait {
    Clock& clock;
    milliseconds limit;
    std::chrono::steady_clock::time_point started{};
};

int wait_for_lock(void* context, int attempts_so_far) {
    auto& wait = *static_cast<LockWait*>(context);
    constexpr std::array<int, 12> pauses_ms{1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const auto now = wait.clock.monotonic_now();
    if (attempts_so_far == 0)
        wait.started = now;
    const auto waited = std::chrono::duration_cast<milliseconds>(now - wait.started);
    if (waited >= wait.limit)
        return 0;  // give up: the statement fails with SQLite's busy error
    const size_t step = std::min<size_t>(attempts_so_far, pauses_ms.size() - 1);
    wait.clock.sleep_for(std::min(milliseconds(pauses_ms[step]), wait.limit - waited), nullptr);
    return 1;
}

// The statement and the parameters that store one record; no statement for an unknown kind.
struct Insert {
    const char* sql;
    std::vector<DbValue> params;
};

DbValue value_of(const std::optional<std::string>& text) {
    return text ? DbValue(*text) : DbValue(DbNull{});
}
DbValue value_of(const std::optional<int64_t>& number) {
    return number ? DbValue(*number) : DbValue(DbNull{});
}
// In the form of the tables' own CURRENT_TIMESTAMP, which the upload sends and the service reads.
DbValue value_of(const std::optional<std::chrono::system_clock::time_point>& time) {
    return time ? DbValue(format_utc_timestamp(*time)) : DbValue(DbNull{});
}

std::optional<Insert> insert_for(const ActivityRecord& record) {
    std::vector<DbValue> params{record.company_id, record.employee_id, record.work_session_id};
    if (record.type == "APP") {
        params.insert(params.end(),
                      {value_of(record.app_name), value_of(record.window_title),
                       value_of(record.active_seconds), value_of(record.last_sample_time)});
        return Insert{
            "INSERT INTO application_usages (company_id, employee_id, work_session_id, app_name, "
            "window_title, active_seconds, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, COALESCE(?, CURRENT_TIMESTAMP))",
            std::move(params)};
    }
    if (record.type == "WEB") {
        params.insert(params.end(), {value_of(record.domain), value_of(record.active_seconds),
                                     value_of(record.last_sample_time)});
        return Insert{
            "INSERT INTO website_usages (company_id, employee_id, work_session_id, domain, "
            "active_seconds, created_at) VALUES (?, ?, ?, ?, ?, COALESCE(?, CURRENT_TIMESTAMP))",
            std::move(params)};
    }
    if (record.type == "LOG") {
        params.insert(params.end(),
                      {value_of(record.minute_type), value_of(record.duration_seconds)});
        return Insert{
            "INSERT INTO employee_activity_logs (company_id, employee_id, work_session_id, "
            "minute_type, duration_seconds) VALUES (?, ?, ?, ?, ?)",
            std::move(params)};
    }
    return std::nullopt;
}

// Stores one record. A busy database is waited out however long it takes, with one line for
// the whole wait; any other failure drops the record with a line of its own.
void store(Database& db, const ActivityRecord& record, Clock& clock) {
    const std::optional<Insert> insert = insert_for(record);
    if (!insert)
        return;
    bool wait_reported = false;
    for (;;) {
        try {
            Transaction transaction(db);
            db.execute(insert->sql, insert->params);
            transaction.commit();
            return;
        } catch (const DbError& error) {
            if (error.kind() != DbErrorKind::busy) {
                print_diagnostic(ERROR_PREFIX, error.what());
                return;
            }
            if (!wait_reported)
                print_diagnostic(ERROR_PREFIX, error.what());
            wait_reported = true;
            // The lock wait itself took the busy time-out; this pause only keeps a lock that
            // fails at once (without a wait) from turning the retry into a busy loop.
            clock.sleep_for(milliseconds(100), nullptr);
        } catch (const std::exception& error) {
            print_diagnostic(ERROR_PREFIX, error.what());
            return;
        }
    }
}

// Opens the writer's connection, trying again every reopen_pause; one line for all attempts.
// No connection only when the queue was closed meanwhile.
std::optional<Database> open_connection(const DbQueue& queue, const DbWorkerSettings& settings) {
    bool failure_reported = false;
    for (;;) {
        try {
            return Database(settings.db_path, settings.busy_timeout);
        } catch (const DbError& error) {
            if (!failure_reported)
                print_diagnostic(ERROR_PREFIX, error.what());
            failure_reported = true;
        }
        if (queue.closed())
            return std::nullopt;
        settings.clock.sleep_for(settings.reopen_pause, nullptr);
    }
}

}  // namespace

void db_worker(DbQueue& queue, const DbWorkerSettings& settings) {
    std::optional<Database> db = open_connection(queue, settings);
    if (!db)
        return;
    // One commit per record: in WAL mode NORMAL makes a commit a write without a flush to disk.
    // A power cut may then lose the last moments recorded; the database itself stays sound.
    db->execute("PRAGMA synchronous=NORMAL");
    LockWait lock_wait{settings.clock, settings.busy_timeout};
    sqlite3_busy_handler(db->handle(), wait_for_lock, &lock_wait);
    while (std::optional<ActivityRecord> record = queue.take()) {
        store(*db, *record, settings.clock);
        queue.task_done();
    }
}

void start_db_worker(DbQueue& queue, DbWorkerSettings settings) {
    std::thread([&queue, settings] { db_worker(queue, settings); }).detach();
}
