#include "service/local_day.h"

#include <cstdio>
#include <ctime>

namespace {

std::tm local_tm(UtcTime time) {
    const std::time_t seconds = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

// Local midnight of the date; mktime settles whether daylight saving time is in force.
UtcTime local_midnight(std::chrono::year_month_day date) {
    std::tm parts{};
    parts.tm_year = static_cast<int>(date.year()) - 1900;
    parts.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    parts.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    parts.tm_isdst = -1;
    return UtcTime{std::chrono::seconds{mktime(&parts)}};
}

std::string offset_digits(long offset_seconds, const char* separator) {
    const char sign = offset_seconds < 0 ? '-' : '+';
    const long magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    char text[48];
    std::snprintf(text, sizeof text, "%c%02ld%s%02ld", sign, magnitude / 3600, separator,
                  magnitude / 60 % 60);
    return text;
}

}  // namespace

std::optional<std::chrono::year_month_day> parse_day(std::string_view text) {
    if (text.size() != 10)
        return std::nullopt;
    // The timestamp reader already checks digits and the calendar.
    const auto midnight = parse_utc_timestamp(std::string(text) + " 00:00:00");
    if (!midnight)
        return std::nullopt;
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(*midnight)};
}

std::string format_day(std::chrono::year_month_day date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

LocalDay local_day(std::chrono::year_month_day date) {
    const std::chrono::sys_days next = std::chrono::sys_days{date} + std::chrono::days{1};
    return LocalDay{date, local_midnight(date), local_midnight(std::chrono::year_month_day{next})};
}

LocalDay local_day_of(UtcTime time) {
    const std::tm parts = local_tm(time);
    return local_day(
        std::chrono::year_month_day{std::chrono::year{parts.tm_year + 1900},
                                    std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                                    std::chrono::day{static_cast<unsigned>(parts.tm_mday)}});
}

std::string local_clock(UtcTime time) {
    const std::tm parts = local_tm(time);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string utc_offset_text(UtcTime time) {
    return "UTC" + offset_digits(local_tm(time).tm_gmtoff, ":");
}

std::string zone_abbreviation(UtcTime time) {
    const std::tm parts = local_tm(time);
    return parts.tm_zone ? parts.tm_zone : "";
}

std::string local_iso8601(UtcTime time) {
    const std::tm parts = local_tm(time);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text + offset_digits(parts.tm_gmtoff, ":");
}
