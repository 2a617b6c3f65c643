#include "platform/gnome/png_file.h"

#include <png.h>

#include <string>

namespace {

// Larger than any screen set-up (eight 4K monitors): a bigger file is not a screenshot, and
// its pixels would not fit in memory anyway.
constexpr uint64_t kMaxPixels = 8ull * 3840 * 2160;

struct PngImageFree {
    void operator()(png_image* image) const { png_image_free(image); }
};

}  // namespace

Result<RgbFrame> read_png_as_rgb(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::unique_ptr<png_image, PngImageFree> owner(&image);
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return Error{"cannot read the PNG file " + file.string() + ": " + image.message};
    if (image.width == 0 || image.height == 0 || uint64_t{image.width} * image.height > kMaxPixels)
        return Error{"the PNG file " + file.string() + " has an unusable size " +
                     std::to_string(image.width) + "x" + std::to_string(image.height)};
    // Without an alpha channel in the output, libpng composites transparent pixels on black.
    image.format = PNG_FORMAT_RGB;
    RgbFrame frame;
    frame.width = static_cast<int>(image.width);
    frame.height = static_cast<int>(image.height);
    frame.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, frame.pixels.data(), 0, nullptr))
        return Error{"cannot decode the PNG file " + file.string() + ": " + image.message};
    return frame;
}
