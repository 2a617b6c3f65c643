// A screen's pixels make the same file whichever layout its grab delivers them in: the X11 and
// GDI grabs hand on B, G, R, X bytes, the other grabs R, G, B, and the blur and the encoder take
// both. The test builds both frames itself from one list of colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "screenshots/screenshot_blur.h"
#include "screenshots/webp_encoder.h"

namespace {

using Colour = std::array<uint8_t, 3>;  // R, G, B

// A screen with what a desktop has: a gradient, flat panels with sharp edges, and a block of
// noise as fine as small text; odd sizes, so the encoder's half-size colour planes have a
// ragged edge.
constexpr int WIDTH = 331;
constexpr int HEIGHT = 203;

std::vector<Colour> screen_colours() {
    std::mt19937 noise(35);
    std::vector<Colour> colours;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            Colour colour{static_cast<uint8_t>(x * 255 / WIDTH),
                          static_cast<uint8_t>(y * 255 / HEIGHT), 180};
            if (x >= 40 && x < 120 && y >= 30 && y < 90)
                colour = {255, 217, 102};
            if (x >= 150 && x < 300 && y >= 100 && y < 190) {
                const uint32_t bits = noise();
                colour = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                          static_cast<uint8_t>(bits >> 16)};
            }
            colours.push_back(colour);
        }
    }
    return colours;
}

RgbFrame rgb_frame(const std::vector<Colour>& colours) {
    RgbFrame frame{WIDTH, HEIGHT, {}, PixelLayout::rgb};
    for (const Colour& c : colours)
        frame.pixels.insert(frame.pixels.end(), {c[0], c[1], c[2]});
    return frame;
}

// The fourth byte varies, as nothing promises what a display leaves in it.
RgbFrame bgrx_frame(const std::vector<Colour>& colours) {
    RgbFrame frame{WIDTH, HEIGHT, {}, PixelLayout::bgrx};
    uint8_t unused = 0;
    for (const Colour& c : colours)
        frame.pixels.insert(frame.pixels.end(), {c[2], c[1], c[0], unused += 37});
    return frame;
}

TEST(ScreenshotLayout, TheSamePixelsInRgbAndBgrxMakeTheSameFileAtEveryBlur) {
    const std::vector<Colour> colours = screen_colours();
    for (const ScreenshotBlur blur :
         {ScreenshotBlur::none, ScreenshotBlur::light, ScreenshotBlur::strong}) {
        SCOPED_TRACE("blur radius " + std::to_string(blur_radius(blur)));
        RgbFrame rgb = rgb_frame(colours);
        RgbFrame bgrx = bgrx_frame(colours);
        blur_frame(rgb, blur);
        blur_frame(bgrx, blur);
        // The blur gives each colour the same value in either layout.
        size_t differing = 0;
        for (size_t pixel = 0; pixel < colours.size(); ++pixel) {
            const uint8_t* a = &rgb.pixels[pixel * 3];
            const uint8_t* b = &bgrx.pixels[pixel * 4];
            differing += a[0] != b[2] || a[1] != b[1] || a[2] != b[0];
        }
        EXPECT_EQ(differing, 0u);

        const auto from_rgb = encode_webp(std::move(rgb));
        const auto from_bgrx = encode_webp(std::move(bgrx));
        ASSERT_TRUE(from_rgb) << from_rgb.error().message;
        ASSERT_TRUE(from_bgrx) << from_bgrx.error().message;
        EXPECT_GT(from_rgb->size(), 100u);
        EXPECT_EQ(*from_bgrx, *from_rgb);
    }
}

TEST(ScreenshotLayout, AFrameShorterThanItsLayoutNeedsIsRefused) {
    // Three bytes a pixel are a malformed BGRX frame, not a picture of another size.
    RgbFrame frame = rgb_frame(screen_colours());
    frame.layout = PixelLayout::bgrx;
    const auto webp = encode_webp(std::move(frame));
    ASSERT_FALSE(webp);
    EXPECT_EQ(webp.error().message, "the screen frame is empty or malformed");
}

}  // namespace
