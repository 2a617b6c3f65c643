#pragma once
// A fake clock whose sleeps wait for the test: a loop that sleeps blocks there until the test
// releases sleeps of that length, so the test runs it one round at a time and can see which
// loops are alive by the sleeps they wait in. A stopped token ends a sleep as it would.
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>

#include "tests/support/fake_clock.h"

class SteppingClock final : public Clock {
  public:
    using Duration = std::chrono::milliseconds;

    std::chrono::system_clock::time_point utc_now() override { return _time.utc_now(); }
    std::chrono::steady_clock::time_point monotonic_now() override { return _time.monotonic_now(); }
    bool sleep_for(Duration duration, const StopToken* token) override {
        std::unique_lock lock(_mutex);
        auto sleeper = _sleepers.insert(_sleepers.end(), Sleeper{duration});
        _changed.notify_all();
        const auto stopped = [token] { return token != nullptr && token->stop_requested(); };
        // A token has no way to wake this wait, so it is looked at every millisecond.
        while (!sleeper->released && !stopped())
            _changed.wait_for(lock, std::chrono::milliseconds(1));
        const bool released = sleeper->released;
        _sleepers.erase(sleeper);
        _changed.notify_all();
        lock.unlock();
        if (released)
            _time.advance(duration);
        return released && !stopped();
    }

    // Moves the time on without ending a sleep, as a machine asleep moves the clocks a
    // waiting loop reads afterwards.
    void jump(std::chrono::steady_clock::duration by) { _time.advance(by); }

    // Sleeps now waiting, of the given length or of any.
    size_t waiting(std::optional<Duration> duration = {}) {
        std::lock_guard lock(_mutex);
        return _count(duration);
    }
    // Waits until exactly `count` sleeps (of that length) wait; false when the time ran out.
    bool wait_until_waiting(size_t count, std::optional<Duration> duration = {},
                            Duration timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _count(duration) == count; });
    }
    // Ends every sleep of that length that waits now.
    void release(Duration duration) {
        std::lock_guard lock(_mutex);
        for (Sleeper& sleeper : _sleepers) {
            if (sleeper.duration == duration)
                sleeper.released = true;
        }
        _changed.notify_all();
    }

  private:
    struct Sleeper {
        Duration duration;
        bool released = false;
    };
    size_t _count(std::optional<Duration> duration) const {
        size_t count = 0;
        for (const Sleeper& sleeper : _sleepers)
            count += !sleeper.released && (!duration || sleeper.duration == *duration) ? 1 : 0;
        return count;
    }

    FakeClock _time;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::list<Sleeper> _sleepers;
};
