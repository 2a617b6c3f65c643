// What the screenshot blur costs at 1920x1080, beside the WebP encode that follows it, and the
// size of the WebP at each level. The frame is a desktop of small text: a window of twelve-pixel
// lines, a side bar and coloured panels, drawn by Qt off screen.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "screenshots/screenshot_blur.h"
#include "screenshots/webp_encoder.h"

namespace {

constexpr int WIDTH = 1920, HEIGHT = 1080;

RgbFrame text_desktop() {
    static int argc = 1;
    static char name[] = "bench_screenshot_blur";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB888);
    image.fill(QColor("#e8ecf2"));
    QPainter painter(&image);
    painter.fillRect(0, 0, WIDTH, 40, QColor("#2d8cff"));
    painter.fillRect(0, 40, 260, HEIGHT - 40, QColor("#f5f5f5"));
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
    RgbFrame frame{WIDTH, HEIGHT, {}};
    frame.pixels.resize(static_cast<size_t>(WIDTH) * HEIGHT * 3);
    for (int y = 0; y < HEIGHT; ++y)
        std::copy_n(image.constScanLine(y), WIDTH * 3,
                    &frame.pixels[static_cast<size_t>(y) * WIDTH * 3]);
    return frame;
}

const RgbFrame& desktop() {
    static const RgbFrame frame = text_desktop();
    return frame;
}

// The blur alone; a fresh copy of the frame each time, outside the timing.
void BM_BlurFrame(benchmark::State& state) {
    const auto blur = static_cast<ScreenshotBlur>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        RgbFrame frame = desktop();
        state.ResumeTiming();
        blur_frame(frame, blur);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_BlurFrame)
    ->ArgName("none0_light1_strong2")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// Blur and encode, as a capture does; the WebP's size as a counter.
void BM_BlurAndEncode(benchmark::State& state) {
    const auto blur = static_cast<ScreenshotBlur>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RgbFrame frame = desktop();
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
    ->ArgName("none0_light1_strong2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
