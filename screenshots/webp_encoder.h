#pragma once
// Lossy WebP of a screen frame: quality 45, method 6 (libwebp's most thorough effort), no
// metadata, through libwebp's advanced API and a memory writer.
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "platform/screen_grab.h"

inline constexpr float SCREENSHOT_QUALITY = 45.0f;
inline constexpr int SCREENSHOT_METHOD = 6;

// Takes the frame over and frees it as soon as the encoder has its own copy, so a capture
// never holds the frame and the encoder's buffers at their largest at once.
Result<std::vector<uint8_t>> encode_webp(RgbFrame frame);
