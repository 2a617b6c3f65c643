#include "core/clock.h"

#include <ctime>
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
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}
