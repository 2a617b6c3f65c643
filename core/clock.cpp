#include "core/clock.h"

#include <cstdio>
#include <thread>

#include "core/stop_token.h"

namespace {

class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point utc_now() override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point monotonic_now() override {
        return std::chrono::steady_clock::now();
    }
    bool sleep_for(std::chrono::milliseconds duration, const StopToken* token) override {
        if (token == nullptr) {
            std::this_thread::sleep_for(duration);
            return true;
        }
        return !token->wait_for(duration);
    }
};

}  // namespace

Clock& system_clock() {
    // Never destroyed: detached loops may still sleep on it while the process exits.
    static auto* clock = new SystemClock();
    return *clock;
}

std::string format_utc_timestamp(std::chrono::system_clock::time_point time) {
    // Calendar arithmetic of <chrono>: the same on every system, and no C library call whose
    // thread-safe form differs between them.
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock_time{floor<seconds>(time - day)};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock_time.hours().count()),
                  static_cast<int>(clock_time.minutes().count()),
                  static_cast<int>(clock_time.seconds().count()));
    return text;
}
