#include "screenshots/screenshot_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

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

// Grey patterns of black and white: stripes across the rows (horizontal), along them
// (vertical), or a checkerboard, of the given period in pixels.
enum class Pattern { horizontal_stripes, vertical_stripes, checkerboard };

const char* name_of(Pattern pattern) {
    switch (pattern) {
        case Pattern::horizontal_stripes:
            return "horizontal stripes";
        case Pattern::vertical_stripes:
            return "vertical stripes";
        case Pattern::checkerboard:
            return "checkerboard";
    }
    return "?";
}

RgbFrame pattern_frame(Pattern pattern, int period) {
    constexpr int size = 512;
    RgbFrame frame = frame_of(size, size, 0, 0, 0);
    const int half = period / 2;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool white = pattern == Pattern::horizontal_stripes ? y % period < half
                               : pattern == Pattern::vertical_stripes ? x % period < half
                                                                      : (x / half + y / half) % 2;
            for (int c = 0; c < 3; ++c)
                frame.pixels[(static_cast<size_t>(y) * size + x) * 3 + c] = white ? 255 : 0;
        }
    }
    return frame;
}

// The largest difference between two pixels of the middle, beyond the reach of the frame's
// edges (three passes of the largest radius: 30 on a frame this small): across the rows, along
// them, or both.
int contrast_left(const RgbFrame& frame) {
    constexpr int margin = 96;
    int lowest = 255, highest = 0;
    for (int y = margin; y < frame.height - margin; ++y) {
        for (int x = margin; x < frame.width - margin; ++x) {
            lowest = std::min<int>(lowest, pixel(frame, x, y)[0]);
            highest = std::max<int>(highest, pixel(frame, x, y)[0]);
        }
    }
    return highest - lowest;
}

// Text of 8 to 16 pixels has strokes and gaps of a few pixels, lines of 8 to 16: what is left
// of patterns of that period, in either direction, is a faint ripple at most (of 255). Each
// blur treats rows and columns alike, so stripes across the rows keep what the same stripes
// along them keep.
TEST(ScreenshotBlur, TextSizedDetailGoesAcrossTheRowsAsAlongThem) {
    struct Case {
        Pattern pattern;
        int period;
        int light_at_most;
        int strong_at_most;
    };
    const Case cases[] = {
        {Pattern::horizontal_stripes, 8, 2, 2},   {Pattern::horizontal_stripes, 12, 12, 2},
        {Pattern::horizontal_stripes, 16, 64, 2}, {Pattern::vertical_stripes, 16, 64, 2},
        {Pattern::checkerboard, 8, 2, 2},         {Pattern::checkerboard, 12, 4, 2},
        {Pattern::checkerboard, 16, 20, 2},
    };
    for (const Case& c : cases) {
        for (const auto [blur, at_most] : {std::pair{ScreenshotBlur::light, c.light_at_most},
                                           std::pair{ScreenshotBlur::strong, c.strong_at_most}}) {
            RgbFrame frame = pattern_frame(c.pattern, c.period);
            blur_frame(frame, blur);
            EXPECT_LE(contrast_left(frame), at_most)
                << name_of(c.pattern) << ", period " << c.period << ", radius "
                << blur_radius(blur);
            if (c.pattern == Pattern::horizontal_stripes) {
                RgbFrame along_the_rows = pattern_frame(Pattern::vertical_stripes, c.period);
                blur_frame(along_the_rows, blur);
                EXPECT_NEAR(contrast_left(frame), contrast_left(along_the_rows), 1)
                    << "period " << c.period << ", radius " << blur_radius(blur);
            }
        }
    }
}

// Layout: panels and blocks of 64 pixels. The light blur keeps them clear; the strong one
// leaves them less than half the contrast the light one does, in either direction.
TEST(ScreenshotBlur, StrongLeavesLessLayoutContrastThanLight) {
    for (const Pattern pattern :
         {Pattern::horizontal_stripes, Pattern::vertical_stripes, Pattern::checkerboard}) {
        RgbFrame light = pattern_frame(pattern, 128);
        blur_frame(light, ScreenshotBlur::light);
        RgbFrame strong = pattern_frame(pattern, 128);
        blur_frame(strong, ScreenshotBlur::strong);
        const int light_left = contrast_left(light), strong_left = contrast_left(strong);
        EXPECT_GE(light_left, 200) << name_of(pattern);
        EXPECT_LT(strong_left * 2, light_left) << name_of(pattern);
    }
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
