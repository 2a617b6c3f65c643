#pragma once
// The service's view of time: the clients' UTC timestamp text ("%Y-%m-%d %H:%M:%S"), UTC days
// and durations shown as "HH:MM:SS".
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using UtcTime = std::chrono::sys_seconds;

// Strict: exactly "YYYY-MM-DD HH:MM:SS" with a valid date and time, else no value.
std::optional<UtcTime> parse_utc_timestamp(std::string_view text);
// The UTC day that holds the time: [start, start + 1 day).
UtcTime start_of_utc_day(std::chrono::system_clock::time_point time);
// "HH:MM:SS"; the hours take as many digits as they need, at least two. Negative counts as 0.
std::string format_duration_hms(int64_t seconds);
