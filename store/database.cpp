#include "store/database.h"

#include "platform/private_files.h"

namespace {

DbErrorKind kind_of(int code) {
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return DbErrorKind::busy;
        case SQLITE_CANTOPEN:
            return DbErrorKind::cannot_open;
        case SQLITE_CONSTRAINT:
            return DbErrorKind::constraint;
        default:
            return DbErrorKind::other;
    }
}

[[noreturn]] void fail(sqlite3* db, int code) {
    throw DbError(kind_of(code), db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare(sqlite3* db, const std::string& sql, const std::vector<DbValue>& params) {
    sqlite3_stmt* raw = nullptr;
    const int code =
        sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement statement(raw);
    if (code != SQLITE_OK)
        fail(db, code);
    for (size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        const DbValue& value = params[i];
        int bound = SQLITE_OK;
        if (const auto* integer = std::get_if<int64_t>(&value)) {
            bound = sqlite3_bind_int64(raw, index, *integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            bound = sqlite3_bind_double(raw, index, *real);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            bound = sqlite3_bind_text(raw, index, text->data(), static_cast<int>(text->size()),
                                      SQLITE_TRANSIENT);
        } else {
            bound = sqlite3_bind_null(raw, index);
        }
        if (bound != SQLITE_OK)
            fail(db, bound);
    }
    return statement;
}

DbRow read_row(sqlite3_stmt* statement) {
    const int columns = sqlite3_column_count(statement);
    DbRow row;
    row.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(statement, i));
                break;
            case SQLITE_NULL:
                row.emplace_back(DbNull{});
                break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row.emplace_back(std::string(text, sqlite3_column_bytes(statement, i)));
            }
        }
    }
    return row;
}

template <class OnRow>
void run(sqlite3* db, const std::string& sql, const std::vector<DbValue>& params, OnRow on_row) {
    Statement statement = prepare(db, sql, params);
    for (;;) {
        const int code = sqlite3_step(statement.get());
        if (code == SQLITE_DONE)
            return;
        if (code != SQLITE_ROW)
            fail(db, code);
        if (!on_row(statement.get()))
            return;
    }
}

}  // namespace

Database::Database(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(path.string().c_str(), &raw,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    _db.reset(raw);
    if (code != SQLITE_OK) {
        throw DbError(kind_of(code), std::string("cannot open database ") + path.string() + ": " +
                                         (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code)));
    }
    // Owner-only before the journal mode below makes the -wal and -shm files, which take the
    // database file's rights.
    if (const Status<> private_file = make_file_private(path); !private_file) {
        throw DbError(DbErrorKind::cannot_open, "cannot open database " + path.string() + ": " +
                                                    private_file.error().message);
    }
    sqlite3_extended_result_codes(raw, 0);
    sqlite3_busy_timeout(raw, static_cast<int>(busy_timeout.count()));
    // WAL lets the uploaders read while the record writer writes. A file that cannot switch
    // (a read-only folder, say) keeps its journal mode; that only costs concurrency.
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
}

void Database::execute(const std::string& sql, const std::vector<DbValue>& params) {
    run(_db.get(), sql, params, [](sqlite3_stmt*) { return true; });
}

void Database::execute_script(const std::string& sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(_db.get(), sql.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        throw DbError(kind_of(code), text);
    }
}

std::optional<DbRow> Database::fetch_one(const std::string& sql,
                                         const std::vector<DbValue>& params) {
    std::optional<DbRow> result;
    run(_db.get(), sql, params, [&](sqlite3_stmt* statement) {
        result = read_row(statement);
        return false;
    });
    return result;
}

std::vector<DbRow> Database::fetch_all(const std::string& sql, const std::vector<DbValue>& params) {
    std::vector<DbRow> rows;
    run(_db.get(), sql, params, [&](sqlite3_stmt* statement) {
        rows.push_back(read_row(statement));
        return true;
    });
    return rows;
}

int64_t Database::last_insert_id() const {
    return sqlite3_last_insert_rowid(_db.get());
}
int Database::changes() const {
    return sqlite3_changes(_db.get());
}

Transaction::Transaction(Database& db) : _db(db) {
    _db.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!_done)
        sqlite3_exec(_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    _db.execute("COMMIT");
    _done = true;
}

std::optional<int64_t> as_int(const DbValue& value) {
    if (const auto* integer = std::get_if<int64_t>(&value))
        return *integer;
    return std::nullopt;
}

std::optional<std::string> as_text(const DbValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    return std::nullopt;
}
