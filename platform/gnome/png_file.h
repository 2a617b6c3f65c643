#pragma once
// A PNG file read as 8-bit RGB, whatever its own format (alpha, grey, palette, 16 bits).
#include <filesystem>

#include "core/result.h"
#include "platform/screen_grab.h"

Result<RgbFrame> read_png_as_rgb(const std::filesystem::path& file);
