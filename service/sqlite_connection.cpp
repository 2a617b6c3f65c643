// The embedded default: the SQLite file, a connection per read and one kept by the writer.
#include "service/sql_connection.h"

namespace {

class SqliteConnection final : public SqlConnection {
  public:
    SqliteConnection(const std::filesystem::path& file, std::chrono::milliseconds busy_timeout)
        : _db(file, busy_timeout) {}

    SqlDialect dialect() const override { return SqlDialect::sqlite; }
    void execute(const std::string& sql, const std::vector<DbValue>& params) override {
        _db.execute(sql, params);
    }
    void execute_script(const std::string& sql) override { _db.execute_script(sql); }
    std::vector<DbRow> fetch_all(const std::string& sql,
                                 const std::vector<DbValue>& params) override {
        return _db.fetch_all(sql, params);
    }
    int64_t changes() const override { return _db.changes(); }
    // The write lock at once: a transaction that read first and then wanted to write could
    // otherwise fail on a writer that came between.
    void begin() override { _db.execute("BEGIN IMMEDIATE"); }

  private:
    Database _db;
};

class SqliteConnector final : public SqlConnector {
  public:
    explicit SqliteConnector(std::filesystem::path file) : _file(std::move(file)) {}
    SqlDialect dialect() const override { return SqlDialect::sqlite; }
    SqlHandle connect() override { return open(DEFAULT_BUSY_TIMEOUT); }
    SqlHandle connect_writer() override { return open(WRITER_BUSY_TIMEOUT); }
    std::string where() const override { return _file.string(); }

  private:
    SqlHandle open(std::chrono::milliseconds busy_timeout) {
        return SqlHandle(new SqliteConnection(_file, busy_timeout),
                         [](SqlConnection* db) { delete db; });
    }

    std::filesystem::path _file;
};

}  // namespace

std::shared_ptr<SqlConnector> sqlite_connector(std::filesystem::path file) {
    return std::make_shared<SqliteConnector>(std::move(file));
}
