#pragma once
// A clock the test moves by hand. Sleeps return at once and advance the clock, so a loop that
// sleeps 30 s per round runs in microseconds; a stopped token still ends a sleep.
#include <atomic>
#include <chrono>
#include <mutex>

#include "core/clock.h"
#include "core/stop_token.h"

class FakeClock final : public Clock {
  public:
    std::chrono::system_clock::time_point utc_now() override {
        std::lock_guard lock(_mutex);
        return _utc;
    }
    std::chrono::steady_clock::time_point monotonic_now() override {
        std::lock_guard lock(_mutex);
        return _monotonic;
    }
    bool sleep_for(std::chrono::milliseconds duration, const StopToken* token) override {
        if (token != nullptr && token->stop_requested())
            return false;
        advance(duration);
        ++sleeps;
        return token == nullptr || !token->stop_requested();
    }

    void advance(std::chrono::steady_clock::duration by) {
        std::lock_guard lock(_mutex);
        _utc += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
        _monotonic += by;
    }
    void set_utc(std::chrono::system_clock::time_point utc) {
        std::lock_guard lock(_mutex);
        _utc = utc;
    }

    std::atomic<int> sleeps{0};

  private:
    std::mutex _mutex;
    std::chrono::system_clock::time_point _utc{
        std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + std::chrono::hours{9}};
    std::chrono::steady_clock::time_point _monotonic{std::chrono::hours{1000}};
};
