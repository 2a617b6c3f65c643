#pragma once
// Group commit. Requests that write (uploads, Start, Stop, a token's use) are queued to one
// writer thread with one connection of its own, which runs whatever is waiting in one transaction
// and answers each request only once that transaction has committed: under load many uploads
// share one durable commit (SQLite's fsync, PostgreSQL's WAL flush) instead of each paying for its
// own, and an answer still means the rows are on disk. Each request runs inside a savepoint of its
// own, so one that fails is rolled back alone, gets its own error, and the others of its batch
// still commit. Should the commit itself fail, the requests of the batch are run again one by
// one, each in its own transaction; so is a request that lost a lock to another instance's
// writer (PostgreSQL's deadlock or serialization failure), once its batch has committed.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "service/sql_connection.h"

// Most requests in one transaction: bounds how long the first of them waits for the last.
inline constexpr size_t MAX_BATCH_REQUESTS = 512;

class WriteBatcher {
  public:
    explicit WriteBatcher(std::shared_ptr<SqlConnector> connector);
    // Finishes what is queued, then ends the thread.
    ~WriteBatcher();
    WriteBatcher(const WriteBatcher&) = delete;
    WriteBatcher& operator=(const WriteBatcher&) = delete;

    // Runs `write` on the writer's connection, inside a transaction, and returns what it gave once
    // that transaction committed. `write` may run more than once (a failed commit is retried per
    // request), so it must set its results afresh each time. Rethrows what `write` threw, or the
    // commit's error.
    template <typename Write>
    auto run(Write&& write) -> decltype(write(std::declval<SqlConnection&>())) {
        using Value = decltype(write(std::declval<SqlConnection&>()));
        if constexpr (std::is_void_v<Value>) {
            submit([&](SqlConnection& db) { write(db); });
        } else {
            std::optional<Value> value;
            submit([&](SqlConnection& db) { value = write(db); });
            return std::move(*value);
        }
    }

    // Requests waiting for the writer (not those of the batch it is writing).
    size_t waiting();

  private:
    struct Request {
        std::function<void(SqlConnection&)> write;
        std::exception_ptr error;
        bool done = false;
    };

    void submit(std::function<void(SqlConnection&)> write);
    void loop();
    void write_batch(SqlHandle& db, std::deque<Request*>& batch);
    void write_alone(SqlHandle& db, Request& request);
    void answer(std::deque<Request*>& batch);

    std::shared_ptr<SqlConnector> _connector;
    std::mutex _mutex;
    std::condition_variable _queued, _answered;
    std::deque<Request*> _queue;
    bool _stopping = false;
    std::thread _thread;
};
