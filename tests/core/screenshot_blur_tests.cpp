#include "screenshots/screenshot_blur.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

RgbFrame frame_of(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    RgbFrame frame{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        frame.pixels.insert(frame.pixels.end(), {r, g, b});
    return frame;
}

const uint8_t* pixel(const RgbFrame& frame, int x, int y) {
    return &frame.pixels[(static_cast<size_t>(y) * frame.width + x) * 3];
}

TEST(ScreenshotBlur, AFlatColourStaysExactlyThatColourAtEverySizeAndEdge) {
    // Frames narrower and lower than the box as well: the border pixels repeat.
    for (const auto [width, height] : {std::pair{1, 1}, {3, 2}, {40, 7}, {64, 48}}) {
        for (const ScreenshotBlur blur : {ScreenshotBlur::light, ScreenshotBlur::strong}) {
            RgbFrame frame = frame_of(width, height, 45, 140, 255);
            blur_frame(frame, blur);
            EXPECT_EQ(frame.pixels, frame_of(width, height, 45, 140, 255).pixels)
                << width << "x" << height << " radius " << blur_radius(blur);
        }
    }
}

TEST(ScreenshotBlur, FineDetailGoesAndLargeBlocksKeepTheirColour) {
    // Left half: black and white one-pixel columns (strokes); right half: solid red.
    // Wide enough that the columns checked lie more than three blur widths from either edge.
    RgbFrame frame = frame_of(600, 120, 255, 0, 0);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < 300; ++x)
            for (int c = 0; c < 3; ++c)
                frame.pixels[(static_cast<size_t>(y) * frame.width + x) * 3 + c] =
                    x % 2 == 0 ? 0 : 255;
    blur_frame(frame, ScreenshotBlur::light);
    for (int x = 100; x < 200; ++x) {
        const uint8_t* grey = pixel(frame, x, 60);
        EXPECT_LE(std::abs(grey[0] - 128), 2) << "stroke left at x " << x;
    }
    const uint8_t* red = pixel(frame, 540, 60);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
}

TEST(ScreenshotBlur, NoneLeavesTheFrameAndTheSettingsReadOnlyTheirNames) {
    RgbFrame frame = frame_of(4, 4, 1, 2, 3);
    frame.pixels[0] = 200;
    const auto before = frame.pixels;
    blur_frame(frame, ScreenshotBlur::none);
    EXPECT_EQ(frame.pixels, before);
    EXPECT_EQ(parse_screenshot_blur("none"), ScreenshotBlur::none);
    EXPECT_EQ(parse_screenshot_blur("light"), ScreenshotBlur::light);
    EXPECT_EQ(parse_screenshot_blur("strong"), ScreenshotBlur::strong);
    for (const char* bad : {"", "Light", "heavy", " strong"})
        EXPECT_FALSE(parse_screenshot_blur(bad)) << bad;
}

}  // namespace
