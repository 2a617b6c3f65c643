#pragma once
// Time as a collaborator: loops ask a Clock for the time and for their sleeps, so that tests
// replace it and run a 30 s loop in milliseconds. Nothing else reads the clocks directly.
#include <chrono>
#include <string>

class StopToken;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point utc_now() = 0;
    virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
    // Sleeps for the duration or until the token is stopped; false when it was stopped.
    virtual bool sleep_for(std::chrono::milliseconds duration, const StopToken* token) = 0;
};

// The real clocks. One process-wide instance lives for the whole process.
Clock& system_clock();

// The shared timestamp text: UTC, "%Y-%m-%d %H:%M:%S".
std::string format_utc_timestamp(std::chrono::system_clock::time_point time);
