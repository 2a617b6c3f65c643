#pragma once
// A calendar day on the service machine's own clock (its TZ), as the employer reads the day page:
// where the day begins and ends in UTC (23 or 25 hours on a day the clocks change), and local
// times with their offset.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "service/timestamps.h"

struct LocalDay {
    std::chrono::year_month_day date;
    UtcTime start;  // local midnight
    UtcTime end;    // the next local midnight
};

// Strict "YYYY-MM-DD" with a valid date, else no value.
std::optional<std::chrono::year_month_day> parse_day(std::string_view text);
std::string format_day(std::chrono::year_month_day date);

LocalDay local_day(std::chrono::year_month_day date);
// The local day that holds the time.
LocalDay local_day_of(UtcTime time);

// Local wall-clock "HH:MM:SS" of a time.
std::string local_clock(UtcTime time);
// "UTC+01:00" for the local offset at a time, and the zone's abbreviation ("CET"), which may be
// empty or a number on systems that have none.
std::string utc_offset_text(UtcTime time);
std::string zone_abbreviation(UtcTime time);
// ISO 8601 with the offset, "2026-12-16T09:05:07+01:00": unambiguous for other tools.
std::string local_iso8601(UtcTime time);
