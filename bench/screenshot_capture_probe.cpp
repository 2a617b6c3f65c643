// Measures one screen's capture in this process: the grab and the WebP encode on their own, and
// the program's own memory (RssAnon) before, at its highest during, and after six whole captures
// as the capture chain runs them, each on a thread of its own. Writes the frame as frame.ppm and
// our file as ours.webp into the folder given, for the comparison with cwebp
// (bench/screenshot_capture.sh runs both). usage: screenshot_capture_probe FOLDER   (DISPLAY: the
// screen to capture)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <vector>

#include "core/config.h"
#include "net/service_settings.h"
#include "platform/memory_release.h"
#include "platform/screen_grab.h"
#include "screenshots/screenshot_controller.h"
#include "screenshots/webp_encoder.h"
#include "store/app_folders.h"
#include "store/db_init.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

long rss_anon_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stol(line.substr(8));
    }
    return -1;
}

// This thread's processor time: what the grab costs us, apart from waiting for the X server.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median_ms(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class Work>
double timed_ms(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Follows RssAnon every millisecond while it runs and keeps the highest value.
class PeakWatch {
  public:
    PeakWatch()
        : _thread([this] {
              while (!_done) {
                  _peak = std::max(_peak.load(), rss_anon_kb());
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    long stop() {
        _done = true;
        _thread.join();
        return _peak;
    }

  private:
    std::atomic<bool> _done{false};
    std::atomic<long> _peak{0};
    std::thread _thread;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const config::Paths paths = config::make_paths(folder / "home", folder);
    setup_app_folders(paths);
    init_db(paths.DB_PATH);
    const auto grab = make_screen_grab();

    // Whole captures first, on a fresh thread each as the chain's timers run them.
    ScreenshotController controller(*grab, system_clock(), ServiceSettings{}, paths.DB_PATH,
                                    paths.SCREENSHOT_FOLDER, release_free_memory);
    long before_kb = 0;  // before the first capture
    long after_first_kb = 0;
    long peak_kb = 0;
    long after_kb = 0;               // after the last one
    long worst_later_growth_kb = 0;  // the most that one of the later captures kept
    constexpr int captures = 6;
    for (int capture = 0; capture < captures; ++capture) {
        const long before = rss_anon_kb();
        PeakWatch watch;
        std::thread([&] { (void)controller.capture_screenshot(5, 3, 11); }).join();
        const long peak = watch.stop();
        const long after = rss_anon_kb();
        std::printf("capture %d: rss_anon_kb before=%ld peak=%ld after=%ld\n", capture + 1, before,
                    peak, after);
        if (capture == 0) {
            before_kb = before;
            after_first_kb = after;
        } else {
            worst_later_growth_kb = std::max(worst_later_growth_kb, after - before);
        }
        peak_kb = std::max(peak_kb, peak);
        after_kb = after;
    }

    std::vector<double> grab_ms;
    std::vector<double> grab_cpu_ms;
    RgbFrame frame;
    for (int round = 0; round < 7; ++round) {
        const double cpu_start = thread_cpu_ms();
        grab_ms.push_back(timed_ms([&] {
            Result<RgbFrame> grabbed = grab->grab();
            if (!grabbed) {
                std::fprintf(stderr, "grab failed: %s\n", grabbed.error().message.c_str());
                std::exit(1);
            }
            frame = std::move(grabbed).value();
        }));
        grab_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
    }
    {
        std::ofstream ppm(folder / "frame.ppm", std::ios::binary);
        ppm << "P6\n" << frame.width << " " << frame.height << "\n255\n";
        // PPM holds RGB: a BGRX frame is reordered here, outside the timed grab.
        std::vector<uint8_t> rgb;
        const size_t step = bytes_per_pixel(frame.layout);
        for (size_t at = 0; at < frame.pixels.size(); at += step) {
            const uint8_t* pixel = &frame.pixels[at];
            if (frame.layout == PixelLayout::bgrx)
                rgb.insert(rgb.end(), {pixel[2], pixel[1], pixel[0]});
            else
                rgb.insert(rgb.end(), {pixel[0], pixel[1], pixel[2]});
        }
        ppm.write(reinterpret_cast<const char*>(rgb.data()),
                  static_cast<std::streamsize>(rgb.size()));
    }
    std::vector<double> encode_ms;
    std::vector<uint8_t> webp;
    for (int round = 0; round < 3; ++round) {
        RgbFrame copy = frame;
        encode_ms.push_back(timed_ms([&] { webp = encode_webp(std::move(copy)).value(); }));
    }
    std::ofstream(folder / "ours.webp", std::ios::binary)
        .write(reinterpret_cast<const char*>(webp.data()),
               static_cast<std::streamsize>(webp.size()));

    std::printf("frame=%dx%d %s\n", frame.width, frame.height,
                frame.layout == PixelLayout::bgrx ? "BGRX" : "RGB");
    std::printf("grab_ms=%.2f\n", median_ms(grab_ms));
    std::printf("grab_cpu_ms=%.2f\n", median_ms(grab_cpu_ms));
    std::printf("encode_ms=%.1f\n", median_ms(encode_ms));
    std::printf("ours_bytes=%zu\n", webp.size());
    std::printf("rss_anon_before_kb=%ld\nrss_anon_peak_kb=%ld\nrss_anon_after_first_kb=%ld\n",
                before_kb, peak_kb, after_first_kb);
    std::printf("rss_anon_after_last_kb=%ld\nworst_later_growth_kb=%ld\n", after_kb,
                worst_later_growth_kb);
    return 0;
}
