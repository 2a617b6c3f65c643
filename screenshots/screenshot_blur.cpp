#include "screenshots/screenshot_blur.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The colours are the first three bytes of a pixel in either layout; each is blurred on its own,
// with the same sums whatever its place, so a BGRX frame blurs to the very colours of its RGB
// twin.
constexpr int COLOURS = 3;

// Divides a box sum by the box's width, rounded, by a multiplication: sums reach 255 * width.
class BoxAverage {
  public:
    explicit BoxAverage(int width)
        : _reciprocal((uint64_t{1} << SHIFT) / static_cast<uint64_t>(width) + 1),
          _half(static_cast<uint32_t>(width / 2)) {}
    uint8_t operator()(uint32_t sum) const {
        return static_cast<uint8_t>(((sum + _half) * _reciprocal) >> SHIFT);
    }

  private:
    static constexpr int SHIFT = 32;
    uint64_t _reciprocal;
    uint32_t _half;
};

// One box pass along each row, in place, through a copy of the row. A BGRX pixel's unused byte
// is left as it is.
void blur_rows(RgbFrame& frame, int radius, std::vector<uint8_t>& row) {
    const int width = frame.width;
    const int step = static_cast<int>(bytes_per_pixel(frame.layout));
    const BoxAverage average(2 * radius + 1);
    const auto clamp_x = [width](int x) { return std::clamp(x, 0, width - 1); };
    for (int y = 0; y < frame.height; ++y) {
        uint8_t* out = &frame.pixels[static_cast<size_t>(y) * width * step];
        std::memcpy(row.data(), out, static_cast<size_t>(width) * step);
        for (int c = 0; c < COLOURS; ++c) {
            uint32_t sum = 0;
            for (int x = -radius; x <= radius; ++x)
                sum += row[clamp_x(x) * step + c];
            for (int x = 0; x < width; ++x) {
                out[x * step + c] = average(sum);
                sum += row[clamp_x(x + radius + 1) * step + c];
                sum -= row[clamp_x(x - radius) * step + c];
            }
        }
    }
}

// One box pass along each column, in place: running sums per column, with the last radius + 1
// rows as they were before being overwritten kept in a ring. Every byte of a row is summed, a
// BGRX pixel's unused one too: one run over the whole row costs less than stepping round it,
// and the encoder never reads that byte.
void blur_columns(RgbFrame& frame, int radius, std::vector<uint32_t>& sums,
                  std::vector<uint8_t>& ring, std::vector<uint8_t>& first_row) {
    const size_t stride = static_cast<size_t>(frame.width) * bytes_per_pixel(frame.layout);
    const int height = frame.height;
    const BoxAverage average(2 * radius + 1);
    const auto row_at = [&](int y) { return &frame.pixels[static_cast<size_t>(y) * stride]; };
    std::memcpy(first_row.data(), row_at(0), stride);
    std::fill(sums.begin(), sums.end(), 0u);
    for (int y = -radius; y <= radius; ++y) {
        const uint8_t* source = row_at(std::clamp(y, 0, height - 1));
        for (size_t i = 0; i < stride; ++i)
            sums[i] += source[i];
    }
    const size_t ring_rows = static_cast<size_t>(radius) + 1;
    for (int y = 0; y < height; ++y) {
        uint8_t* out = row_at(y);
        uint8_t* saved = &ring[(static_cast<size_t>(y) % ring_rows) * stride];
        std::memcpy(saved, out, stride);
        for (size_t i = 0; i < stride; ++i)
            out[i] = average(sums[i]);
        if (y + 1 == height)
            break;
        // Rows below y are still as they were; rows from y - radius on are in the ring.
        const uint8_t* entering = row_at(std::min(y + radius + 1, height - 1));
        const int leaving_y = y - radius;
        const uint8_t* leaving = leaving_y <= 0
                                     ? first_row.data()
                                     : &ring[(static_cast<size_t>(leaving_y) % ring_rows) * stride];
        for (size_t i = 0; i < stride; ++i)
            sums[i] += static_cast<uint32_t>(entering[i]) - leaving[i];
    }
}

}  // namespace

int blur_radius(ScreenshotBlur blur) {
    switch (blur) {
        case ScreenshotBlur::none:
            return 0;
        case ScreenshotBlur::light:
            return 24;
        case ScreenshotBlur::strong:
            return 60;
    }
    return 60;
}

int blur_radius(ScreenshotBlur blur, int frame_height) {
    constexpr int64_t REFERENCE_HEIGHT = 1080, SMALLEST_HEIGHT = 540;
    const int64_t height = std::max<int64_t>(frame_height, SMALLEST_HEIGHT);
    return static_cast<int>((blur_radius(blur) * height + REFERENCE_HEIGHT / 2) / REFERENCE_HEIGHT);
}

std::optional<ScreenshotBlur> parse_screenshot_blur(std::string_view text) {
    if (text == "none")
        return ScreenshotBlur::none;
    if (text == "light")
        return ScreenshotBlur::light;
    if (text == "strong")
        return ScreenshotBlur::strong;
    return std::nullopt;
}

void blur_frame(RgbFrame& frame, ScreenshotBlur blur) {
    const int radius = blur_radius(blur, frame.height);
    const size_t stride = static_cast<size_t>(frame.width) * bytes_per_pixel(frame.layout);
    if (radius == 0 || frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != stride * frame.height)
        return;
    std::vector<uint8_t> row(stride), first_row(stride);
    std::vector<uint8_t> ring(stride * (static_cast<size_t>(radius) + 1));
    std::vector<uint32_t> sums(stride);
    for (int pass = 0; pass < 3; ++pass) {
        blur_rows(frame, radius, row);
        blur_columns(frame, radius, sums, ring, first_row);
    }
}
