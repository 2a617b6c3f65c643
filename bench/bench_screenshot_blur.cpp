// What the screenshot blur costs at 1920x1080 and at 3840x2160, beside the WebP encode that
// follows it, and the size of the WebP at each level. The frame is a desktop of small text: a
// window of twelve-pixel lines, a side bar and coloured panels, drawn by Qt off screen, at 100 %
// on the first and at 200 % (everything twice the size) on the 4K one; in RGB, as most grabs give
// it, and in BGRX, as the X11 and GDI grabs do.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "screenshots/screenshot_blur.h"
#include "screenshots/webp_encoder.h"

namespace {

RgbFrame text_desktop(int scale) {
    static int argc = 1;
    static char name[] = "bench_screenshot_blur";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    const int width = 1920 * scale, height = 1080 * scale;
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor("#e8ecf2"));
    QPainter painter(&image);
    painter.scale(scale, scale);  // the desktop as drawn at 1920x1080, at the display's scaling
    painter.fillRect(0, 0, 1920, 40, QColor("#2d8cff"));
    painter.fillRect(0, 40, 260, 1040, QColor("#f5f5f5"));
    painter.fillRect(300, 80, 1560, 960, Qt::white);
    painter.fillRect(1500, 120, 320, 200, QColor("#ffd966"));
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString line = QStringLiteral(
        "Quarterly figures for the northern region, revenue 1,284,330 and costs 1,017,442; "
        "see the notes on page 12 about the delayed shipments.");
    for (int y = 100; y < 1020; y += 16)
        painter.drawText(320, y, line);
    for (int y = 70; y < 1060; y += 18)
        painter.drawText(16, y, QStringLiteral("Folder %1 – Inbox").arg(y));
    painter.end();
    RgbFrame frame{width, height, {}};
    frame.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        std::copy_n(image.constScanLine(y), width * 3,
                    &frame.pixels[static_cast<size_t>(y) * width * 3]);
    return frame;
}

// The same desktop in B, G, R, X bytes (the fourth byte 255, as an X server fills it).
RgbFrame as_bgrx(const RgbFrame& rgb) {
    RgbFrame frame{rgb.width, rgb.height, {}, PixelLayout::bgrx};
    frame.pixels.reserve(rgb.pixels.size() / 3 * 4);
    for (size_t at = 0; at < rgb.pixels.size(); at += 3)
        frame.pixels.insert(frame.pixels.end(),
                            {rgb.pixels[at + 2], rgb.pixels[at + 1], rgb.pixels[at], 255});
    return frame;
}

// The 1080-line desktop (scale 1) or the 4K one (scale 2), in RGB (layout 0) or BGRX (layout 1),
// made once.
const RgbFrame& desktop(int64_t scale, int64_t layout) {
    static const RgbFrame full_hd = text_desktop(1);
    static const RgbFrame four_k = text_desktop(2);
    static const RgbFrame full_hd_bgrx = as_bgrx(full_hd);
    static const RgbFrame four_k_bgrx = as_bgrx(four_k);
    if (layout == 1)
        return scale == 2 ? four_k_bgrx : full_hd_bgrx;
    return scale == 2 ? four_k : full_hd;
}

void BM_BlurFrame(benchmark::State& state) {
    const auto blur = static_cast<ScreenshotBlur>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        RgbFrame frame = desktop(state.range(1), state.range(2));
        state.ResumeTiming();
        blur_frame(frame, blur);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_BlurFrame)
    ->ArgNames({"none0_light1_strong2", "scale", "rgb0_bgrx1"})
    ->ArgsProduct({{1, 2}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Blur and encode, as a capture does; the WebP's size as a counter.
void BM_BlurAndEncode(benchmark::State& state) {
    const auto blur = static_cast<ScreenshotBlur>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RgbFrame frame = desktop(state.range(1), state.range(2));
        state.ResumeTiming();
        blur_frame(frame, blur);
        const auto webp = encode_webp(std::move(frame));
        if (!webp) {
            state.SkipWithError(webp.error().message.c_str());
            return;
        }
        bytes = webp->size();
    }
    state.counters["webp_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BlurAndEncode)
    ->ArgNames({"none0_light1_strong2", "scale", "rgb0_bgrx1"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
