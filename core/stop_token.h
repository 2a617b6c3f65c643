#pragma once
// A stop signal that sleeping loops can wait on. Each work session gets its own, so the loops
// of an earlier session end at their next look instead of running on beside a new session's.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class StopToken {
  public:
    void request_stop() {
        {
            std::lock_guard lock(_mutex);
            _stopped = true;
        }
        _changed.notify_all();
    }
    bool stop_requested() const {
        std::lock_guard lock(_mutex);
        return _stopped;
    }
    // Waits up to the duration; true when the token was stopped meanwhile.
    bool wait_for(std::chrono::milliseconds duration) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, duration, [this] { return _stopped; });
    }

  private:
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    bool _stopped = false;
};

using SharedStopToken = std::shared_ptr<StopToken>;
