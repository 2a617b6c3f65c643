// PostgreSQL through libpq: a small pool of connections, each keeping its statements prepared.
// Values travel as text and the server gives each parameter the type its place in the statement
// asks for, as SQLite's loose typing lets the same statements bind them.
#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "service/sql_connection.h"

namespace {

// The type numbers of pg_type that come back as numbers (fixed in every server).
constexpr Oid BOOL_OID = 16, INT8_OID = 20, INT2_OID = 21, INT4_OID = 23, OID_OID = 26,
              FLOAT4_OID = 700, FLOAT8_OID = 701, NUMERIC_OID = 1700;

// `?` and `?N` as `$N`, outside quoted text and names.
std::string numbered_placeholders(const std::string& sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int highest = 0;
    char quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != '?') {
            out += c;
            continue;
        }
        size_t end = i + 1;
        while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9')
            ++end;
        int number = highest + 1;
        if (end > i + 1)
            std::from_chars(sql.data() + i + 1, sql.data() + end, number);
        highest = std::max(highest, number);
        out += '$' + std::to_string(number);
        i = end - 1;
    }
    return out;
}

// BEGIN, COMMIT, ROLLBACK and the savepoints' statements.
bool is_transaction_control(const std::string& sql) {
    for (const char* word : {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT ", "RELEASE "}) {
        if (sql.rfind(word, 0) == 0)
            return true;
    }
    return false;
}

DbErrorKind kind_of(const char* sqlstate) {
    const std::string state = sqlstate ? sqlstate : "";
    if (state.rfind("23", 0) == 0)
        return DbErrorKind::constraint;
    if (state == "40001" || state == "40P01" || state == "55P03")
        return DbErrorKind::busy;
    if (state.rfind("08", 0) == 0 || state.empty())
        return DbErrorKind::cannot_open;
    return DbErrorKind::other;
}

struct ResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultClear>;

struct ConnFinish {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};

DbValue value_at(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column))
        return DbNull{};
    const char* text = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    switch (PQftype(result, column)) {
        case INT8_OID:
        case INT4_OID:
        case INT2_OID:
        case OID_OID: {
            int64_t number = 0;
            std::from_chars(text, text + length, number);
            return number;
        }
        case BOOL_OID:
            return int64_t{text[0] == 't' ? 1 : 0};
        case FLOAT4_OID:
        case FLOAT8_OID:
        case NUMERIC_OID:
            return std::strtod(text, nullptr);
        default:
            return std::string(text, length);
    }
}

class PgConnection final : public SqlConnection {
  public:
    explicit PgConnection(const std::string& url) : _conn(PQconnectdb(url.c_str())) {
        if (!_conn)
            throw DbError(DbErrorKind::cannot_open, "out of memory");
        if (PQstatus(_conn.get()) != CONNECTION_OK) {
            throw DbError(DbErrorKind::cannot_open,
                          std::string("cannot connect: ") + PQerrorMessage(_conn.get()));
        }
        // "already exists, skipping" and the like are no news to the log.
        PQsetNoticeProcessor(
            _conn.get(), [](void*, const char*) {}, nullptr);
    }

    SqlDialect dialect() const override { return SqlDialect::postgresql; }

    void execute(const std::string& sql, const std::vector<DbValue>& params) override {
        run(sql, params);
    }
    void execute_script(const std::string& sql) override {
        PgResult result(PQexec(_conn.get(), sql.c_str()));
        check(result.get());
        _changes = 0;
    }
    std::vector<DbRow> fetch_all(const std::string& sql,
                                 const std::vector<DbValue>& params) override {
        PgResult result = run(sql, params);
        std::vector<DbRow> rows;
        const int count = PQntuples(result.get()), columns = PQnfields(result.get());
        rows.reserve(count);
        for (int r = 0; r < count; ++r) {
            DbRow row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row.push_back(value_at(result.get(), r, c));
            rows.push_back(std::move(row));
        }
        return rows;
    }
    int64_t changes() const override { return _changes; }
    void begin() override { run("BEGIN", {}); }

    // Still connected as far as can be told without a round trip. The server says nothing on an
    // idle connection (the service listens for no notifications) unless it is ending it, after
    // a restart or by an administrator: anything to read means the connection is gone.
    bool alive() {
        if (PQstatus(_conn.get()) != CONNECTION_OK)
            return false;
        pollfd socket{PQsocket(_conn.get()), POLLIN, 0};
        return poll(&socket, 1, 0) == 0;
    }

    // Fit to be lent again: connected, and no transaction left open.
    bool reusable() {
        if (PQstatus(_conn.get()) != CONNECTION_OK)
            return false;
        if (PQtransactionStatus(_conn.get()) != PQTRANS_IDLE)
            PgResult(PQexec(_conn.get(), "ROLLBACK"));
        return PQtransactionStatus(_conn.get()) == PQTRANS_IDLE;
    }

  private:
    void check(const PGresult* result) {
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        if (PQstatus(_conn.get()) != CONNECTION_OK)
            state = nullptr;
        const std::string message =
            result ? PQresultErrorMessage(result) : PQerrorMessage(_conn.get());
        throw DbError(kind_of(state), message);
    }

    // Prepared once per connection; the server plans it again by itself after a schema change.
    const std::string& prepared(const std::string& sql) {
        auto found = _statements.find(sql);
        if (found != _statements.end())
            return found->second;
        std::string name = "s" + std::to_string(_statements.size());
        PgResult result(
            PQprepare(_conn.get(), name.c_str(), numbered_placeholders(sql).c_str(), 0, nullptr));
        check(result.get());
        return _statements.emplace(sql, std::move(name)).first->second;
    }

    PgResult run(const std::string& sql, const std::vector<DbValue>& params) {
        // Transaction control straight, never prepared: ROLLBACK must pass in a failed one.
        if (params.empty() && is_transaction_control(sql)) {
            PgResult result(PQexec(_conn.get(), sql.c_str()));
            check(result.get());
            _changes = 0;
            return result;
        }
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (size_t i = 0; i < params.size(); ++i) {
            if (const auto* integer = std::get_if<int64_t>(&params[i]))
                texts[i] = std::to_string(*integer);
            else if (const auto* real = std::get_if<double>(&params[i]))
                texts[i] = std::to_string(*real);
            else if (const auto* text = std::get_if<std::string>(&params[i]))
                texts[i] = *text;
            else
                continue;
            values[i] = texts[i].c_str();
        }
        const std::string& name = prepared(sql);
        PgResult result(PQexecPrepared(_conn.get(), name.c_str(), static_cast<int>(params.size()),
                                       values.data(), nullptr, nullptr, 0));
        check(result.get());
        const char* tuples = PQcmdTuples(result.get());
        _changes = tuples && *tuples ? std::atoll(tuples) : 0;
        return result;
    }

    std::unique_ptr<PGconn, ConnFinish> _conn;
    std::unordered_map<std::string, std::string> _statements;
    int64_t _changes = 0;
};

struct PgPool {
    std::string url;
    int size = POSTGRES_POOL_SIZE;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<PgConnection>> idle;
    int open = 0;  // idle and lent

    void give_back(PgConnection* lent) {
        std::unique_ptr<PgConnection> connection(lent);
        const bool keep = connection->reusable();
        {
            std::lock_guard lock(mutex);
            if (keep)
                idle.push_back(std::move(connection));
            else
                --open;
        }
        freed.notify_one();
    }
};

class PgConnector final : public SqlConnector {
  public:
    PgConnector(std::string url, int size) : _pool(std::make_shared<PgPool>()) {
        _pool->url = std::move(url);
        _pool->size = std::max(size, 1);
        _where = describe(_pool->url);
    }
    SqlDialect dialect() const override { return SqlDialect::postgresql; }
    std::string where() const override { return _where; }

    SqlHandle connect() override {
        std::unique_lock lock(_pool->mutex);
        std::unique_ptr<PgConnection> connection;
        // Idle connections that the server has ended meanwhile are dropped, not lent.
        while (!connection) {
            _pool->freed.wait(lock,
                              [&] { return !_pool->idle.empty() || _pool->open < _pool->size; });
            if (_pool->idle.empty())
                break;
            connection = std::move(_pool->idle.back());
            _pool->idle.pop_back();
            if (!connection->alive()) {
                connection.reset();
                --_pool->open;
            }
        }
        if (!connection) {
            ++_pool->open;
            lock.unlock();
            try {
                connection = std::make_unique<PgConnection>(_pool->url);
            } catch (...) {
                lock.lock();
                --_pool->open;
                lock.unlock();
                _pool->freed.notify_one();
                throw;
            }
        }
        return SqlHandle(connection.release(), [pool = _pool](SqlConnection* lent) {
            pool->give_back(static_cast<PgConnection*>(lent));
        });
    }

  private:
    // The server and database, never the password.
    static std::string describe(const std::string& url) {
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
        if (!options) {
            PQfreemem(error);
            return "PostgreSQL";
        }
        std::string host, port, dbname;
        for (PQconninfoOption* option = options; option->keyword; ++option) {
            const std::string keyword = option->keyword;
            const std::string value = option->val ? option->val : "";
            if (keyword == "host")
                host = value;
            else if (keyword == "port")
                port = value;
            else if (keyword == "dbname")
                dbname = value;
        }
        PQconninfoFree(options);
        return "PostgreSQL " + (host.empty() ? std::string("localhost") : host) +
               (port.empty() ? "" : ":" + port) + "/" + dbname;
    }

    std::shared_ptr<PgPool> _pool;
    std::string _where;
};

}  // namespace

Result<std::shared_ptr<SqlConnector>> postgres_connector(const std::string& url, int pool_size) {
    if (!is_postgres_url(url))
        return Error{"not a PostgreSQL URL (postgresql://...): " + url};
    auto connector = std::make_shared<PgConnector>(url, pool_size);
    try {
        connector->connect();
    } catch (const DbError& failure) {
        return Error{"cannot use " + connector->where() + ": " + failure.what()};
    }
    return std::shared_ptr<SqlConnector>(std::move(connector));
}
