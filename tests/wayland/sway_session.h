#pragma once
// The tests' headless sway (started by tests/support/sway.sh as a CTest fixture) and native
// windows on it from solid_window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace sway_session {

using namespace std::chrono_literals;

// Points this process's Wayland clients and sway's IPC at the fixture's sway.
inline void use_fixture_sway() {
    setenv("WAYLAND_DISPLAY", SWAY_STATE_DIR "/wayland", 1);
    setenv("SWAYSOCK", SWAY_STATE_DIR "/sway-ipc.sock", 1);
}

inline Finished swaymsg(const std::string& command) {
    return run_to_end({"/usr/bin/swaymsg", "-s", SWAY_STATE_DIR "/sway-ipc.sock", command});
}

// Runs once the compositor has shown its first frame, killed with the object.
class SolidWindow {
  public:
    SolidWindow(const std::string& title, const std::string& app_id, const std::string& rgb)
        : _process(std::make_unique<ChildProcess>(
              std::vector<std::string>{SOLID_WINDOW, title, app_id, rgb})) {
        const auto line = _process->read_line(10s);
        if (!line || *line != "shown")
            throw std::runtime_error("solid_window \"" + title +
                                     "\" did not come up: " + _process->wait(1s).err);
    }

  private:
    std::unique_ptr<ChildProcess> _process;
};

template <class Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace sway_session
