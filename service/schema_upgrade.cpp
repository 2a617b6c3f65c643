#include "service/schema_upgrade.h"

#include <fstream>
#include <sstream>
#include <string>

#include "service/passwords.h"
#include "service/sql_connection.h"

namespace {

bool has_column(SqlConnection& db, const std::string& table, const std::string& column) {
    if (db.dialect() == SqlDialect::postgresql) {
        return db
            .fetch_one(
                "SELECT 1 FROM information_schema.columns WHERE table_schema = "
                "current_schema() AND table_name = ? AND column_name = ?",
                {table, column})
            .has_value();
    }
    for (const DbRow& row : db.fetch_all("PRAGMA table_info(" + table + ")")) {
        if (as_text(row[1]) == column)
            return true;
    }
    return false;
}

// The hash joins the screenshots' UNIQUE key, and SQLite changes no key in place: the table
// is made anew from the current schema and the rows copied over.
void add_screenshot_hashes(SqlConnection& db, const std::string& schema,
                           const std::filesystem::path& screenshot_dir) {
    db.execute("ALTER TABLE screenshots RENAME TO screenshots_before_hash");
    db.execute_script(schema);
    db.execute_script(R"sql(
INSERT INTO screenshots (id, employee_id, company_id, work_session_id, capture_time,
    original_name, stored_name, size_bytes, received_at)
    SELECT id, employee_id, company_id, work_session_id, capture_time, original_name,
        stored_name, size_bytes, received_at FROM screenshots_before_hash;
DROP TABLE screenshots_before_hash;
)sql");
    // The old table's indexes went with it; the schema makes the new table's own.
    db.execute_script(schema);
    for (const DbRow& row :
         db.fetch_all("SELECT id, stored_name FROM screenshots WHERE stored_name IS NOT NULL")) {
        std::ifstream file(screenshot_dir / as_text(row[1]).value_or(""), std::ios::binary);
        if (!file)
            continue;
        std::ostringstream bytes;
        bytes << file.rdbuf();
        db.execute("UPDATE screenshots SET content_hash = ? WHERE id = ?",
                   {content_digest(bytes.str()), *as_int(row[0])});
    }
}

}  // namespace

void upgrade_schema(SqlConnection& db, const std::string& schema,
                    const std::filesystem::path& screenshot_dir) {
    SqlTransaction transaction(db);
    if (!has_column(db, "tokens", "last_used_at")) {
        db.execute("ALTER TABLE tokens ADD COLUMN last_used_at TEXT NOT NULL DEFAULT ''");
        db.execute("UPDATE tokens SET last_used_at = created_at");
    }
    // Every session closed before the column existed was closed by a Stop.
    if (!has_column(db, "work_sessions", "ended_by")) {
        db.execute("ALTER TABLE work_sessions ADD COLUMN ended_by TEXT");
        db.execute("UPDATE work_sessions SET ended_by = 'stop' WHERE end_time IS NOT NULL");
    }
    if (!has_column(db, "screenshots", "content_hash"))
        add_screenshot_hashes(db, schema, screenshot_dir);
    if (!has_column(db, "screenshots", "removed_at"))
        db.execute("ALTER TABLE screenshots ADD COLUMN removed_at TEXT");
    transaction.commit();
}
