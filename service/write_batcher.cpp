#include "service/write_batcher.h"

#include "store/database.h"

WriteBatcher::WriteBatcher(std::filesystem::path db_path)
    : _db_path(std::move(db_path)), _thread([this] { loop(); }) {}

WriteBatcher::~WriteBatcher() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _queued.notify_one();
    _thread.join();
}

void WriteBatcher::submit(std::function<void(Database&)> write) {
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
    std::optional<Database> db;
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
            // Opened on the first batch and kept; opened again after a failure to open.
            if (!db)
                db.emplace(_db_path, WRITER_BUSY_TIMEOUT);
            write_batch(*db, batch);
        } catch (...) {
            for (Request* request : batch)
                request->error = std::current_exception();
        }
        answer(batch);
    }
}

void WriteBatcher::write_batch(Database& db, std::deque<Request*>& batch) {
    try {
        Transaction transaction(db);
        for (Request* request : batch) {
            db.execute("SAVEPOINT request");
            try {
                request->write(db);
                db.execute("RELEASE request");
            } catch (...) {
                request->error = std::current_exception();
                db.execute("ROLLBACK TO request");
                db.execute("RELEASE request");
            }
        }
        transaction.commit();
        return;
    } catch (const DbError&) {
        // The commit failed, or a failure took the whole transaction with it (SQLite rolls back
        // by itself on a full disk or an I/O error): rolled back by now, so each request is tried
        // again in a transaction of its own and gets its own outcome.
    }
    for (Request* request : batch) {
        request->error = nullptr;
        write_alone(db, *request);
    }
}

void WriteBatcher::write_alone(Database& db, Request& request) {
    try {
        Transaction transaction(db);
        request.write(db);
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
