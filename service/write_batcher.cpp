#include "service/write_batcher.h"

namespace {

// Lost a lock to another writer of the database: worth trying again on its own.
bool lost_a_lock(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const DbError& failure) {
        return failure.kind() == DbErrorKind::busy;
    } catch (...) {
        return false;
    }
}

}  // namespace

WriteBatcher::WriteBatcher(std::shared_ptr<SqlConnector> connector)
    : _connector(std::move(connector)), _thread([this] { loop(); }) {}

WriteBatcher::~WriteBatcher() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _queued.notify_one();
    _thread.join();
}

void WriteBatcher::submit(std::function<void(SqlConnection&)> write) {
    Request request{std::move(write), nullptr, false};
    std::unique_lock lock(_mutex);
    _queue.push_back(&request);
    _queued.notify_one();
    _answered.wait(lock, [&] { return request.done; });
    if (request.error)
        std::rethrow_exception(request.error);
}

size_t WriteBatcher::waiting() {
    std::lock_guard lock(_mutex);
    return _queue.size();
}

void WriteBatcher::loop() {
    SqlHandle db;
    for (;;) {
        std::deque<Request*> batch;
        {
            std::unique_lock lock(_mutex);
            _queued.wait(lock, [&] { return _stopping || !_queue.empty(); });
            if (_queue.empty())
                return;  // stopping, and nothing left
            while (!_queue.empty() && batch.size() < MAX_BATCH_REQUESTS) {
                batch.push_back(_queue.front());
                _queue.pop_front();
            }
        }
        try {
            // Taken on the first batch and kept; taken again after a failure.
            if (!db)
                db = _connector->connect_writer();
            write_batch(db, batch);
        } catch (...) {
            for (Request* request : batch)
                request->error = std::current_exception();
        }
        answer(batch);
    }
}

void WriteBatcher::write_batch(SqlHandle& db, std::deque<Request*>& batch) {
    try {
        SqlTransaction transaction(*db);
        for (Request* request : batch) {
            db->execute("SAVEPOINT request");
            try {
                request->write(*db);
                db->execute("RELEASE request");
            } catch (...) {
                request->error = std::current_exception();
                db->execute("ROLLBACK TO request");
                db->execute("RELEASE request");
            }
        }
        transaction.commit();
        for (Request* request : batch) {
            if (lost_a_lock(request->error)) {
                request->error = nullptr;
                write_alone(db, *request);
            }
        }
        return;
    } catch (const DbError&) {
        // The commit failed, or a failure took the whole transaction with it (SQLite rolls back
        // by itself on a full disk or an I/O error, a PostgreSQL connection may have broken):
        // rolled back by now, so each request is tried again in a transaction of its own and gets
        // its own outcome, on a fresh connection (a broken one is not lent again).
    }
    db.reset();
    for (Request* request : batch) {
        request->error = nullptr;
        write_alone(db, *request);
    }
}

void WriteBatcher::write_alone(SqlHandle& db, Request& request) {
    try {
        if (!db)
            db = _connector->connect_writer();
        SqlTransaction transaction(*db);
        request.write(*db);
        transaction.commit();
    } catch (...) {
        request.error = std::current_exception();
    }
}

void WriteBatcher::answer(std::deque<Request*>& batch) {
    {
        std::lock_guard lock(_mutex);
        for (Request* request : batch)
            request->done = true;
    }
    _answered.notify_all();
}
