#pragma once
// The blur a deployment may ask for before a screenshot is stored: the frame is blurred in
// memory, before the WebP encoder sees it, so that no sharp copy of the screen reaches the disk.
#include <optional>
#include <string_view>

#include "platform/screen_grab.h"

enum class ScreenshotBlur {
    none,
    light,   // text of every size unreadable, the layout and its colours clear
    strong,  // only blocks of colour
};

// The box radius in pixels of each of the three passes on a frame 1080 pixels high: 24 (nearly a
// Gaussian of sigma 24.5) and 60 (sigma 60.5). Text on the screen grows with the display's
// scaling, which a frame does not tell; the frame's height bounds it. A desktop is at least 540
// logical pixels high (1080 lines at 200 %), so its largest text, a heading of 36 logical pixels,
// is at most a fifteenth of the frame's height: 72 pixels at 1080 lines, 144 at 2160. A blur of
// a third of a glyph's size leaves no letter shape (OCR gives up at about a fifth), and sigma
// 24.5 is a third of 72: light hides every text on the screen, while windows, panels and their
// colours, a few hundred pixels each, stay clear. Strong is 2.5 times that: a window becomes a
// smear of its colour.
int blur_radius(ScreenshotBlur blur);

// The radius for a frame of that height: the one above scaled with the height, no less than on
// a frame of 540 lines (where text is still drawn at its 100 % size of up to 36 pixels).
int blur_radius(ScreenshotBlur blur, int frame_height);

// "none", "light" or "strong"; no value for any other text.
std::optional<ScreenshotBlur> parse_screenshot_blur(std::string_view text);

// The deployment's setting (TRACKER_SCREENSHOT_BLUR); should it not read, the strongest blur.
// Defined with the capture chain, which reads the compiled-in settings.
ScreenshotBlur configured_screenshot_blur();

// Blurs the frame in place, in its own layout (RGB or BGRX): a box blur of its height's radius
// along the rows, then along the columns, three times over, which comes close to a Gaussian.
// Edges repeat the border pixels. Needs one row and radius + 1 rows besides the frame, never a
// second frame.
void blur_frame(RgbFrame& frame, ScreenshotBlur blur);
