// Work sessions: Start, Stop and whose a session is.
#include "service/service_store.h"

#include "core/clock.h"
#include "service/session_spans.h"
#include "service/store_rows.h"
#include "service/store_writer.h"

using namespace store_rows;

namespace {

// Both within the writer's transaction (service/write_batcher.h).
int64_t create_session_in(SqlConnection& db, int64_t employee_id, int64_t company_id,
                          const std::string& start) {
    // Two Starts at once, on two instances of a shared PostgreSQL database, take turns as they do
    // on SQLite's write lock, so that the second closes the first's session.
    if (db.dialect() == SqlDialect::postgresql)
        db.execute("SELECT 1 FROM employees WHERE id = ? FOR UPDATE", {employee_id});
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
    return inserted_id(
        db.fetch_one("INSERT INTO work_sessions (employee_id, company_id, start_time) "
                     "VALUES (?, ?, ?) RETURNING id",
                     {employee_id, company_id, start}));
}

StopOutcome stop_session_in(SqlConnection& db, int64_t employee_id, int64_t session_id,
                            const std::string& end) {
    if (!db.fetch_one("SELECT 1 FROM work_sessions WHERE id = ? AND employee_id = ?",
                      {session_id, employee_id})) {
        return StopOutcome::not_found;
    }
    // The employee's own Stop also replaces the service's close (the session ran on elsewhere).
    db.execute(
        "UPDATE work_sessions SET end_time = ?1, ended_by = ?2 WHERE id = ?3 AND "
        "(end_time IS NULL OR ended_by = ?4)",
        {end, std::string(ENDED_BY_STOP), session_id, std::string(ENDED_BY_NEXT_START)});
    return StopOutcome::stopped;
}

}  // namespace

int64_t ServiceStore::create_session(int64_t employee_id, int64_t company_id,
                                     const std::string& start) {
    return _writer->batcher.run(
        [&](SqlConnection& db) { return create_session_in(db, employee_id, company_id, start); });
}

StopOutcome ServiceStore::stop_session(int64_t employee_id, int64_t session_id,
                                       const std::string& end) {
    return _writer->batcher.run(
        [&](SqlConnection& db) { return stop_session_in(db, employee_id, session_id, end); });
}

bool ServiceStore::session_belongs_to(int64_t session_id, int64_t employee_id) {
    const SqlHandle connection = connect();
    SqlConnection& db = *connection;
    return db
        .fetch_one("SELECT 1 FROM work_sessions WHERE id = ? AND employee_id = ?",
                   {session_id, employee_id})
        .has_value();
}
