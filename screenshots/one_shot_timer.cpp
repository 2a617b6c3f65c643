#include "screenshots/one_shot_timer.h"

#include <exception>
#include <thread>

#include "core/diagnostics.h"

void start_one_shot_timer(Clock& clock, std::chrono::milliseconds delay, SharedStopToken stop,
                          std::function<void()> task) {
    std::thread([&clock, delay, stop = std::move(stop), task = std::move(task)] {
        if (!clock.sleep_for(delay, stop.get()))
            return;
        try {
            task();
        } catch (const std::exception& error) {
            print_diagnostic("Session loop ended:", error.what());
        }
    }).detach();
}
