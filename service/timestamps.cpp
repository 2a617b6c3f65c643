#include "service/timestamps.h"

#include <charconv>
#include <cstdio>

namespace {

// Reads exactly `width` decimal digits at `offset`.
std::optional<int> read_digits(std::string_view text, size_t offset, size_t width) {
    int value = 0;
    for (size_t i = offset; i < offset + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<UtcTime> parse_utc_timestamp(std::string_view text) {
    using namespace std::chrono;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto y = read_digits(text, 0, 4), mo = read_digits(text, 5, 2),
               d = read_digits(text, 8, 2), h = read_digits(text, 11, 2),
               mi = read_digits(text, 14, 2), s = read_digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s)
        return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s};
}

UtcTime start_of_utc_day(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::days>(std::chrono::floor<std::chrono::seconds>(time));
}

std::string format_duration_hms(int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}
