#pragma once
// The database writer: the one consumer of db_queue. It keeps one connection for its whole life
// and stores each record in a transaction of its own, in the order the records were put.
//
// Where storing fails, nothing that could still be stored is dropped: a record that waited past
// the busy time-out for another connection's lock stays in hand and is stored once the lock is
// free, before any later record; a database that cannot be opened is tried again every few
// seconds while the records wait on the queue. A record that can never be stored (its table is
// missing, say) is reported and dropped, and the writer goes on with the next.
#include <chrono>
#include <filesystem>

#include "core/clock.h"
#include "store/database.h"
#include "tracking/db_queue.h"

struct DbWorkerSettings {
    std::filesystem::path db_path;
    Clock& clock;  // the lock waits and the pauses between attempts to open go through it
    std::chrono::milliseconds busy_timeout = WRITER_BUSY_TIMEOUT;
    std::chrono::milliseconds reopen_pause = std::chrono::seconds(5);
};

// The writer's body. In the program it never returns; it returns once `queue` is closed and
// drained (tests and benchmarks).
void db_worker(DbQueue& queue, const DbWorkerSettings& settings);

// Starts db_worker on a detached background thread. `queue` and the clock must outlive it,
// which in the program means they are never destroyed.
void start_db_worker(DbQueue& queue, DbWorkerSettings settings);
