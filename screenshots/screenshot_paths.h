#pragma once
// The screenshot file's name and the path stored for it; the text form of paths in rows is in
// core/utf8_path.h.
#include <chrono>
#include <filesystem>
#include <string>

#include "core/utf8_path.h"

// "ss_", the UTC time as %Y_%m_%d_%H_%M_%S, ".webp": ss_2025_01_31_09_05_07.webp. A later
// screenshot of the same second is its `copy` 2, 3, ...: ss_2025_01_31_09_05_07-2.webp.
std::string screenshot_file_name(std::chrono::system_clock::time_point utc, int copy = 1);

// The folder in the platform's own form, then "/" and the name: the last separator is always a
// forward slash, on Windows too. This exact text goes into photo_path.
std::string stored_screenshot_path(const std::filesystem::path& folder, const std::string& name);
