#pragma once
// The blur a deployment may ask for before a screenshot is stored: the frame is blurred in
// memory, before the WebP encoder sees it, so that no sharp copy of the screen reaches the disk.
#include <optional>
#include <string_view>

#include "platform/screen_grab.h"

enum class ScreenshotBlur {
    none,
    light,   // text unreadable, the layout and its colours clear
    strong,  // only blocks of colour
};

// The box radius in pixels of each of the three passes: 4 (nearly a Gaussian of sigma 4.5, more
// than the stroke and the gap of 8 to 16 pixel text) and 20 (sigma 20.5, a line of text or an
// icon becomes a smear of its colour).
int blur_radius(ScreenshotBlur blur);

// "none", "light" or "strong"; no value for any other text.
std::optional<ScreenshotBlur> parse_screenshot_blur(std::string_view text);

// The deployment's setting (TRACKER_SCREENSHOT_BLUR); should it not read, the strongest blur.
// Defined with the capture chain, which reads the compiled-in settings.
ScreenshotBlur configured_screenshot_blur();

// Blurs the frame in place: a box blur of the radius along the rows, then along the columns,
// three times over, which comes close to a Gaussian. Edges repeat the border pixels. Needs one
// row and radius + 1 rows besides the frame, never a second frame.
void blur_frame(RgbFrame& frame, ScreenshotBlur blur);
