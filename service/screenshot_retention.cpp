#include "service/screenshot_retention.h"

#include <system_error>
#include <vector>

#include "core/clock.h"
#include "core/diagnostics.h"
#include "service/sql_connection.h"

namespace fs = std::filesystem;

namespace {

// One statement, so one short transaction of its own. The oldest first, so that a pass cut
// short leaves the newest of the expired for the next.
int64_t mark_batch(SqlConnection& db, const std::string& cutoff, const std::string& now) {
    db.execute(
        "UPDATE screenshots SET removed_at = ?1 WHERE id IN (SELECT id FROM screenshots "
        "WHERE removed_at IS NULL AND capture_time < ?2 ORDER BY capture_time LIMIT ?3)",
        {now, cutoff, RETENTION_BATCH_ROWS});
    return db.changes();
}

// Deletes the files of the rows marked removed whose files may still be there (this pass's, or
// those of a pass that ended between its commit and its deletions). A file that cannot be deleted
// keeps its name in the row and is tried again at the next pass.
int64_t remove_marked_files(SqlConnection& db, const fs::path& screenshot_dir) {
    int64_t removed = 0;
    int64_t after_id = 0;
    for (;;) {
        const auto rows = db.fetch_all(
            "SELECT id, stored_name FROM screenshots WHERE removed_at IS NOT NULL AND "
            "stored_name IS NOT NULL AND id > ? ORDER BY id LIMIT ?",
            {after_id, RETENTION_BATCH_ROWS});
        if (rows.empty())
            return removed;
        std::vector<int64_t> gone;
        for (const DbRow& row : rows) {
            const int64_t id = as_int(row[0]).value_or(0);
            after_id = id;
            // The service names the files itself; the name is still never let out of the folder.
            const fs::path file =
                screenshot_dir / fs::path(as_text(row[1]).value_or("")).filename();
            std::error_code error;
            if (fs::remove(file, error))
                ++removed;
            if (error) {
                print_diagnostic("Cannot remove the expired screenshot " + file.string() + ":",
                                 error.message());
                continue;
            }
            gone.push_back(id);
        }
        SqlTransaction transaction(db);
        for (const int64_t id : gone)
            db.execute("UPDATE screenshots SET stored_name = NULL WHERE id = ?", {id});
        transaction.commit();
    }
}

}  // namespace

RetentionPass remove_expired_screenshots(SqlConnector& database, const fs::path& screenshot_dir,
                                         std::chrono::days keep, UtcTime now,
                                         const StopToken* stop) {
    const std::string cutoff = format_utc_timestamp(now - keep);
    const std::string now_text = format_utc_timestamp(now);
    const SqlHandle connection = database.connect();
    SqlConnection& db = *connection;
    RetentionPass pass;
    // Leftovers of an interrupted pass first.
    pass.files_removed += remove_marked_files(db, screenshot_dir);
    while (stop == nullptr || !stop->stop_requested()) {
        const int64_t marked = mark_batch(db, cutoff, now_text);
        if (marked == 0)
            break;
        pass.marked += marked;
        pass.files_removed += remove_marked_files(db, screenshot_dir);
    }
    return pass;
}

RetentionLoop::RetentionLoop(std::shared_ptr<SqlConnector> database, fs::path screenshot_dir,
                             std::chrono::days keep, Clock& clock)
    : _database(std::move(database)),
      _screenshot_dir(std::move(screenshot_dir)),
      _keep(keep),
      _clock(clock),
      _thread([this] { run(); }) {}

RetentionLoop::~RetentionLoop() {
    _stop.request_stop();
    _thread.join();
}

void RetentionLoop::run() {
    do {
        try {
            const auto now = std::chrono::floor<std::chrono::seconds>(_clock.utc_now());
            const RetentionPass pass =
                remove_expired_screenshots(*_database, _screenshot_dir, _keep, now, &_stop);
            if (pass.marked > 0) {
                print_diagnostic("Screenshots older than " + std::to_string(_keep.count()) +
                                 " days removed: " + std::to_string(pass.marked));
            }
        } catch (const std::exception& failure) {
            // Busy beyond the timeout, a full disk: the next pass takes up what is left.
            print_diagnostic("Removing expired screenshots failed:", failure.what());
        }
    } while (_clock.sleep_for(RETENTION_INTERVAL, &_stop));
}
