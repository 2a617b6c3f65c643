#pragma once
// A connection to the local SQLite file: owned handle, busy time-out, positional parameters,
// rows as values in column order. A connection belongs to the thread that opened it.
// Statements throw DbError (with a kind, never to be told apart by its text); the modules
// that use a connection turn that into a value at their own boundary.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

using DbNull = std::monostate;
using DbValue = std::variant<DbNull, int64_t, double, std::string>;
using DbRow = std::vector<DbValue>;

// Busy time-outs: the record writer waits longest, every other connection 5 s.
inline constexpr std::chrono::milliseconds WRITER_BUSY_TIMEOUT{30'000};
inline constexpr std::chrono::milliseconds DEFAULT_BUSY_TIMEOUT{5'000};

enum class DbErrorKind { busy, cannot_open, constraint, other };

class DbError : public std::runtime_error {
  public:
    DbError(DbErrorKind kind, const std::string& message)
        : std::runtime_error(message), _kind(kind) {}
    DbErrorKind kind() const { return _kind; }

  private:
    DbErrorKind _kind;
};

class Database {
  public:
    // Opens (and creates) the file; its folder must exist. Throws DbError.
    Database(const std::filesystem::path& path,
             std::chrono::milliseconds busy_timeout = DEFAULT_BUSY_TIMEOUT);

    void execute(const std::string& sql, const std::vector<DbValue>& params = {});
    // Several statements without parameters, such as a schema.
    void execute_script(const std::string& sql);
    std::optional<DbRow> fetch_one(const std::string& sql, const std::vector<DbValue>& params = {});
    std::vector<DbRow> fetch_all(const std::string& sql, const std::vector<DbValue>& params = {});

    int64_t last_insert_id() const;
    int changes() const;
    sqlite3* handle() const { return _db.get(); }

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> _db;
};

// Rolls back in its destructor unless commit() was called.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Database& _db;
    bool _done = false;
};

// Helpers for reading values out of rows.
inline bool is_null(const DbValue& value) {
    return std::holds_alternative<DbNull>(value);
}
std::optional<int64_t> as_int(const DbValue& value);
std::optional<std::string> as_text(const DbValue& value);
