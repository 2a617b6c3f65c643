#include "screenshots/screenshot_paths.h"

#include <cstdio>
#include <string>

std::string screenshot_file_name(std::chrono::system_clock::time_point utc, int copy) {
    using namespace std::chrono;
    const auto day = floor<days>(utc);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(utc - day)};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "ss_%04d_%02u_%02u_%02d_%02d_%02d",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return std::string(stamp) + (copy > 1 ? "-" + std::to_string(copy) : "") + ".webp";
}

std::string stored_screenshot_path(const std::filesystem::path& folder, const std::string& name) {
    return path_to_utf8(folder) + "/" + name;
}
