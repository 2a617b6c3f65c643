#include "tracking/db_queue.h"

void DbQueue::put(ActivityRecord record) {
    {
        std::lock_guard lock(_mutex);
        _records.push_back(std::move(record));
        ++_unfinished;
    }
    _not_empty.notify_one();
}

std::optional<ActivityRecord> DbQueue::take() {
    std::unique_lock lock(_mutex);
    _not_empty.wait(lock, [this] { return !_records.empty() || _closed; });
    if (_records.empty())
        return std::nullopt;
    ActivityRecord record = std::move(_records.front());
    _records.pop_front();
    return record;
}

void DbQueue::task_done() {
    bool all_done = false;
    {
        std::lock_guard lock(_mutex);
        if (_unfinished > 0)
            --_unfinished;
        all_done = _unfinished == 0;
    }
    if (all_done)
        _all_done.notify_all();
}

bool DbQueue::wait_all_done(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    return _all_done.wait_for(lock, timeout, [this] { return _unfinished == 0; });
}

bool DbQueue::all_done() const {
    std::lock_guard lock(_mutex);
    return _unfinished == 0;
}

void DbQueue::close() {
    {
        std::lock_guard lock(_mutex);
        _closed = true;
    }
    _not_empty.notify_all();
}

bool DbQueue::closed() const {
    std::lock_guard lock(_mutex);
    return _closed;
}

size_t DbQueue::size() const {
    std::lock_guard lock(_mutex);
    return _records.size();
}
