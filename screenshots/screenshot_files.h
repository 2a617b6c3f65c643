#pragma once
// The screenshot files: each written whole and put on the disk before its row is inserted, under
// a name that never replaces another screenshot; and, at start, what interrupted writes left.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/result.h"

// Writes the encoded screenshot taken at `utc` into `folder` and gives back the path to store
// for it. The name is the second's (ss_2025_01_31_09_05_07.webp), or its next free copy (-2,
// -3, ...) when another screenshot of that second is there: a file is never replaced. The bytes
// and the name are on the disk when this returns. Safe to call from several threads.
Result<std::string> write_screenshot_file(const std::filesystem::path& folder,
                                          std::chrono::system_clock::time_point utc,
                                          std::span<const uint8_t> webp);

// Called at start, before any capture can run. Files are written under NAME.part and renamed
// once complete, so a .part file is never a screenshot: it goes silently. An empty screenshot (a
// power cut before its bytes reached the disk, on a system that lost them) goes with its row in
// the database at `db_path`, one diagnostic line each.
void discard_unfinished_screenshots(const std::filesystem::path& folder,
                                    const std::filesystem::path& db_path);
