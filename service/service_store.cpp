#include "service/service_store.h"

#include <system_error>

#include "service/schema_upgrade.h"
#include "service/sql_connection.h"
#include "service/store_writer.h"

namespace fs = std::filesystem;

namespace {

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

// What SQLite has and PostgreSQL spells otherwise: e-mail addresses compared without case, and
// TOTAL(), the floating-point sum that never overflows.
const char* const POSTGRES_PRELUDE = R"sql(
CREATE COLLATION IF NOT EXISTS nocase
    (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
CREATE OR REPLACE AGGREGATE total(double precision)
    (SFUNC = float8pl, STYPE = double precision, INITCOND = '0');
)sql";

// The schema is written for SQLite; PostgreSQL's ids and numbers are 64-bit as SQLite's are.
std::string schema_for(SqlDialect dialect, std::string schema) {
    if (dialect == SqlDialect::sqlite)
        return schema;
    const auto replace_all = [&](const std::string& from, const std::string& to) {
        for (size_t at = schema.find(from); at != std::string::npos;
             at = schema.find(from, at + to.size())) {
            schema.replace(at, from.size(), to);
        }
    };
    replace_all("INTEGER PRIMARY KEY AUTOINCREMENT",
                "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    replace_all(" INTEGER", " BIGINT");
    return schema;
}

// Instances that start at once against one PostgreSQL database make the tables one at a time.
class SchemaLock {
  public:
    explicit SchemaLock(SqlConnection& db) : _db(db) {
        if (_db.dialect() == SqlDialect::postgresql)
            _db.execute("SELECT pg_advisory_lock(?)", {SCHEMA_LOCK_KEY});
    }
    ~SchemaLock() {
        if (_db.dialect() != SqlDialect::postgresql)
            return;
        try {
            _db.execute("SELECT pg_advisory_unlock(?)", {SCHEMA_LOCK_KEY});
        } catch (const DbError&) {
            // A broken connection holds no lock.
        }
    }
    SchemaLock(const SchemaLock&) = delete;
    SchemaLock& operator=(const SchemaLock&) = delete;

  private:
    static constexpr int64_t SCHEMA_LOCK_KEY = 0x7472616b;
    SqlConnection& _db;
};

// A script's statements one at a time on PostgreSQL, each its own transaction. As one script
// they would be one transaction, which takes each table's lock for its CREATE INDEX IF NOT EXISTS
// and holds them all to the end: an instance starting beside others that serve uploads then
// deadlocks with their transactions. One statement at a time holds one table's lock at most, so
// it only waits its turn. The scripts are this file's own: outside their comments, which go
// first, a ';' ends a statement and nothing else.
void execute_statements(SqlConnection& db, const std::string& script) {
    if (db.dialect() != SqlDialect::postgresql)
        return db.execute_script(script);
    std::string code;
    for (size_t at = 0; at < script.size();) {
        const size_t comment = std::min(script.find("--", at), script.size());
        code += script.substr(at, comment - at);
        at = std::min(script.find('\n', comment), script.size());
    }
    for (size_t begin = 0; begin < code.size();) {
        const size_t end = std::min(code.find(';', begin), code.size());
        const std::string statement = code.substr(begin, end - begin);
        if (statement.find_first_not_of(" \t\r\n") != std::string::npos)
            db.execute_script(statement);
        begin = end + 1;
    }
}

}  // namespace

Result<ServiceStore> ServiceStore::open(const fs::path& data_dir, const std::string& database) {
    std::shared_ptr<SqlConnector> connector;
    if (database.empty()) {
        connector = sqlite_connector(data_dir / "service.db");
    } else {
        auto server = postgres_connector(database);
        if (!server)
            return server.error();
        connector = std::move(server).value();
    }
    ServiceStore store(data_dir, connector);
    std::error_code error;
    fs::create_directories(store.screenshot_dir(), error);
    if (error) {
        return Error{"cannot create " + store.screenshot_dir().string() + ": " + error.message()};
    }
    try {
        const SqlHandle connection = connector->connect();
        SqlConnection& db = *connection;
        const SchemaLock lock(db);
        const SqlDialect dialect = db.dialect();
        if (dialect == SqlDialect::postgresql)
            execute_statements(db, POSTGRES_PRELUDE);
        const std::string schema = schema_for(dialect, SCHEMA);
        execute_statements(db, schema);
        upgrade_schema(db, schema, store.screenshot_dir());
        execute_statements(db, INDEXES_AFTER_UPGRADE);
    } catch (const DbError& failure) {
        return Error{"cannot prepare " + connector->where() + ": " + failure.what()};
    }
    store._writer = std::make_shared<StoreWriter>(connector);
    return store;
}
