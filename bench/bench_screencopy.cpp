// One screenshot on a wlroots compositor: a 1920x1080 screencopy of the output into shared
// memory and its conversion to RGB, connection included, as the capture chain takes it. Runs a
// headless sway of its own (tests/support/sway.sh) with a native window on it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/wayland/wlroots_desktop.h"
#include "tests/support/child_process.h"

namespace {

// The compositor and a window for the whole run; stopped at exit.
class OwnSway {
  public:
    OwnSway() {
        char pattern[] = "/tmp/bench-sway-XXXXXX";
        _state = mkdtemp(pattern);
        const auto started = run_to_end({SWAY_SCRIPT, "start", _state.string()});
        if (started.exit_code != 0)
            throw std::runtime_error("sway did not start: " + started.err);
        setenv("WAYLAND_DISPLAY", (_state / "wayland").c_str(), 1);
        _window = std::make_unique<ChildProcess>(
            std::vector<std::string>{SOLID_WINDOW, "Bench", "bench.app", "3366cc"});
        _window->read_line(std::chrono::seconds(10));
    }
    ~OwnSway() {
        _window.reset();
        (void)run_to_end({SWAY_SCRIPT, "stop", _state.string()});
        std::filesystem::remove_all(_state);
    }

  private:
    std::filesystem::path _state;
    std::unique_ptr<ChildProcess> _window;
};

void BM_wlroots_screen_grab_1920x1080(benchmark::State& state) {
    static OwnSway sway;
    auto grab = make_wlroots_screen_grab();
    if (!grab) {
        state.SkipWithError("the compositor offers no screencopy");
        return;
    }
    for (auto _ : state) {
        auto frame = grab->grab();
        if (!frame || frame->width != 1920 || frame->height != 1080) {
            state.SkipWithError("the grab failed or has the wrong size");
            return;
        }
        benchmark::DoNotOptimize(frame->pixels.data());
    }
}
BENCHMARK(BM_wlroots_screen_grab_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
