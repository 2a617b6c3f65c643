#pragma once
// A clock whose sleeps wait for the test: every sleep is recorded and lasts until the test fires
// the sleeps that wait at that moment, or until the sleep's stop token is set. A fired sleep
// moves the clock on by its own length, so a 120 s timer fires in microseconds and the times
// the code reads still move as they would.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/stop_token.h"

class GatedClock final : public Clock {
  public:
    using Duration = std::chrono::milliseconds;

    std::chrono::system_clock::time_point utc_now() override {
        std::lock_guard lock(_mutex);
        return _utc;
    }
    std::chrono::steady_clock::time_point monotonic_now() override {
        std::lock_guard lock(_mutex);
        return _monotonic;
    }
    bool sleep_for(Duration duration, const StopToken* token) override {
        std::unique_lock lock(_mutex);
        const auto sleeper = _sleeping.insert(_sleeping.end(), Sleeper{duration, _firings});
        _requested.push_back(duration);
        _changed.notify_all();
        for (;;) {
            // A stopped token wins over a firing, as it does with the real clock.
            if (token != nullptr && token->stop_requested()) {
                _sleeping.erase(sleeper);
                _changed.notify_all();
                return false;
            }
            if (_firings != sleeper->firings_at_start) {
                _sleeping.erase(sleeper);
                _utc += duration;
                _monotonic += duration;
                _changed.notify_all();
                return true;
            }
            // A stop token has no hook into this wait, so a sleep with one looks again often.
            if (token == nullptr)
                _changed.wait(lock);
            else
                _changed.wait_for(lock, std::chrono::milliseconds(2));
        }
    }

    void set_utc(std::chrono::system_clock::time_point utc) {
        std::lock_guard lock(_mutex);
        _utc = utc;
    }
    // The monotonic clock moved on beyond the sleeps (a process held).
    void move_monotonic(std::chrono::steady_clock::duration by) {
        std::lock_guard lock(_mutex);
        _monotonic += by;
    }
    // Ends every sleep that waits now.
    void fire() {
        std::lock_guard lock(_mutex);
        ++_firings;
        _changed.notify_all();
    }
    // Waits until exactly `count` sleeps that match wait at once; false when time ran out.
    bool wait_for_sleeping(size_t count, const std::function<bool(Duration)>& matches = {},
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _count(matches) == count; });
    }
    // Waits until `count` sleeps in all have been asked for; false when time ran out.
    bool wait_for_requests(size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _requested.size() >= count; });
    }
    size_t sleeping(const std::function<bool(Duration)>& matches = {}) {
        std::lock_guard lock(_mutex);
        return _count(matches);
    }
    // Every sleep asked for so far, in order.
    std::vector<Duration> requested() {
        std::lock_guard lock(_mutex);
        return _requested;
    }

  private:
    struct Sleeper {
        Duration duration;
        uint64_t firings_at_start;
    };
    size_t _count(const std::function<bool(Duration)>& matches) const {
        size_t count = 0;
        for (const Sleeper& sleeper : _sleeping) {
            if (!matches || matches(sleeper.duration))
                ++count;
        }
        return count;
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::list<Sleeper> _sleeping;
    std::vector<Duration> _requested;
    uint64_t _firings = 0;
    std::chrono::system_clock::time_point _utc{
        std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + std::chrono::hours{9}};
    std::chrono::steady_clock::time_point _monotonic{std::chrono::hours{1000}};
};
