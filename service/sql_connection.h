#pragma once
// The store's way to its database, one for SQLite (the embedded default, a file beside the
// screenshots) and one for PostgreSQL (a server that several instances of the service share).
// The store's SQL is written once, in SQLite's spelling with `?` and `?N` placeholders; the
// PostgreSQL connection numbers them as `$N`. What the two spell differently is asked of
// dialect() where it is used. Statements throw DbError, as the SQLite file's own connection does.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "store/database.h"

enum class SqlDialect { sqlite, postgresql };

class SqlConnection {
  public:
    virtual ~SqlConnection() = default;
    virtual SqlDialect dialect() const = 0;
    virtual void execute(const std::string& sql, const std::vector<DbValue>& params = {}) = 0;
    // Several statements without parameters, such as a schema.
    virtual void execute_script(const std::string& sql) = 0;
    virtual std::vector<DbRow> fetch_all(const std::string& sql,
                                         const std::vector<DbValue>& params = {}) = 0;
    std::optional<DbRow> fetch_one(const std::string& sql, const std::vector<DbValue>& params = {});
    // Rows changed by the last execute().
    virtual int64_t changes() const = 0;
    // Starts a transaction that takes the write lock at once where the database has one.
    virtual void begin() = 0;
};

// Rolls back in its destructor unless commit() was called.
class SqlTransaction {
  public:
    explicit SqlTransaction(SqlConnection& db);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void commit();

  private:
    SqlConnection& _db;
    bool _done = false;
};

// A connection lent for one operation; it goes back to its pool (or is closed) when released.
using SqlHandle = std::unique_ptr<SqlConnection, std::function<void(SqlConnection*)>>;

class SqlConnector {
  public:
    virtual ~SqlConnector() = default;
    virtual SqlDialect dialect() const = 0;
    // Throws DbError when the database cannot be reached.
    virtual SqlHandle connect() = 0;
    // A connection kept by the store's one writer (service/write_batcher.h): on SQLite it waits
    // longer for the write lock, which a login or the retention may hold a while; on PostgreSQL
    // it is one of the pool's, held for good.
    virtual SqlHandle connect_writer() { return connect(); }
    // Where the data is, for messages: the file, or the server and database without password.
    virtual std::string where() const = 0;
};

// Connections this many at most to a PostgreSQL server from one instance; a request that finds
// them all lent waits for one.
inline constexpr int POSTGRES_POOL_SIZE = 8;

// A new connection to the SQLite file for every operation (SQLite's locks order the writers).
std::shared_ptr<SqlConnector> sqlite_connector(std::filesystem::path file);
// `url` as libpq takes it: postgresql://[user[:password]@][host][:port]/dbname[?param=value].
// Checks that the server answers.
Result<std::shared_ptr<SqlConnector>> postgres_connector(const std::string& url,
                                                         int pool_size = POSTGRES_POOL_SIZE);
// True for the URLs that postgres_connector() takes.
bool is_postgres_url(const std::string& text);
