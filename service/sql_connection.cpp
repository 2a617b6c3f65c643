#include "service/sql_connection.h"

std::optional<DbRow> SqlConnection::fetch_one(const std::string& sql,
                                              const std::vector<DbValue>& params) {
    auto rows = fetch_all(sql, params);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

SqlTransaction::SqlTransaction(SqlConnection& db) : _db(db) {
    _db.begin();
}

SqlTransaction::~SqlTransaction() {
    if (_done)
        return;
    try {
        _db.execute("ROLLBACK");
    } catch (const DbError&) {
        // A connection that broke has no transaction left to roll back; the pool drops it.
    }
}

void SqlTransaction::commit() {
    _db.execute("COMMIT");
    _done = true;
}

bool is_postgres_url(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}
