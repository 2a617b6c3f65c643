#pragma once
// Records when a listener reported input. Shared with the listener's thread, which outlives
// the test: the callback keeps the recorder alive.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/input_hooks.h"

class InputRecorder : public std::enable_shared_from_this<InputRecorder> {
  public:
    InputCallback callback() {
        return [self = shared_from_this()] {
            std::lock_guard lock(self->_mutex);
            ++self->_count;
            self->_changed.notify_all();
        };
    }
    size_t count() {
        std::lock_guard lock(_mutex);
        return _count;
    }
    // True once at least `count` reports have come.
    bool wait_for(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _count >= count; });
    }

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    size_t _count = 0;
};
