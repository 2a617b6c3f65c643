#pragma once
// db_queue: the unbounded first-in first-out queue between the tracking loops (any number of
// producers) and the one database writer. Putting never blocks on anything but a short lock,
// so a producer never waits for the disk. The queue counts unfinished records: the writer marks
// each one done once handled, whether it was stored or not.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "tracking/activity_record.h"

class DbQueue {
  public:
    void put(ActivityRecord record);
    // Waits while the queue is empty; no value once the queue is closed and empty.
    std::optional<ActivityRecord> take();
    // The writer has handled a record it took.
    void task_done();
    // Waits up to `timeout` until every record put so far has been handled; true when so.
    bool wait_all_done(std::chrono::milliseconds timeout);
    // Whether every record put so far has been handled.
    bool all_done() const;

    // Lets the writer end once it has handled what is queued. The program never closes its
    // queue; a writer that serves a test or a benchmark ends this way.
    void close();
    bool closed() const;
    size_t size() const;

  private:
    mutable std::mutex _mutex;
    std::condition_variable _not_empty;
    std::condition_variable _all_done;
    std::deque<ActivityRecord> _records;
    size_t _unfinished = 0;
    bool _closed = false;
};
