#include "screenshots/webp_encoder.h"

#include <webp/encode.h>

#include <string>

namespace {

class Picture {
  public:
    Picture() { _ok = WebPPictureInit(&_picture) != 0; }
    ~Picture() { WebPPictureFree(&_picture); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool ok() const { return _ok; }
    WebPPicture* get() { return &_picture; }

  private:
    WebPPicture _picture{};
    bool _ok = false;
};

class MemoryWriter {
  public:
    MemoryWriter() { WebPMemoryWriterInit(&_writer); }
    ~MemoryWriter() { WebPMemoryWriterClear(&_writer); }
    MemoryWriter(const MemoryWriter&) = delete;
    MemoryWriter& operator=(const MemoryWriter&) = delete;
    WebPMemoryWriter* get() { return &_writer; }

  private:
    WebPMemoryWriter _writer{};
};

std::string encoder_error_text(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "WebP encoding ran out of memory";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "the screen size cannot be encoded as WebP";
        default:
            return "WebP encoding failed (error " + std::to_string(static_cast<int>(code)) + ")";
    }
}

}  // namespace

Result<std::vector<uint8_t>> encode_webp(RgbFrame frame) {
    const size_t expected =
        static_cast<size_t>(frame.width) * frame.height * bytes_per_pixel(frame.layout);
    if (frame.width <= 0 || frame.height <= 0 || frame.pixels.size() != expected)
        return Error{"the screen frame is empty or malformed"};

    WebPConfig config;
    if (!WebPConfigInit(&config))
        return Error{"the WebP library does not match its headers"};
    config.quality = SCREENSHOT_QUALITY;
    config.method = SCREENSHOT_METHOD;
    if (!WebPValidateConfig(&config))
        return Error{"invalid WebP settings"};

    Picture picture;
    if (!picture.ok())
        return Error{"the WebP library does not match its headers"};
    WebPPicture* pic = picture.get();
    pic->width = frame.width;
    pic->height = frame.height;
    // Straight to YUV: lossy encoding needs no ARGB copy of the frame. Both imports compute the
    // same YUV from the same colours (the unused fourth byte is never read), so a screen gives
    // the same file whichever layout its grab delivers.
    pic->use_argb = 0;
    const int stride = frame.width * static_cast<int>(bytes_per_pixel(frame.layout));
    const bool imported = frame.layout == PixelLayout::bgrx
                              ? WebPPictureImportBGRX(pic, frame.pixels.data(), stride)
                              : WebPPictureImportRGB(pic, frame.pixels.data(), stride);
    if (!imported)
        return Error{encoder_error_text(pic->error_code)};
    std::vector<uint8_t>().swap(frame.pixels);  // the encoder has its copy now

    MemoryWriter writer;
    pic->writer = WebPMemoryWrite;
    pic->custom_ptr = writer.get();
    if (!WebPEncode(&config, pic))
        return Error{encoder_error_text(pic->error_code)};
    return std::vector<uint8_t>(writer.get()->mem, writer.get()->mem + writer.get()->size);
}
