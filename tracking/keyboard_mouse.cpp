#include "tracking/keyboard_mouse.h"

#include <chrono>

#include "core/clock.h"
#include "platform/input_hooks.h"

namespace keyboard_mouse {

std::atomic<double> last_input_time{0.0};

namespace {

double seconds_since_epoch(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

}  // namespace

Status<> start_idle_monitor(InputHooks& hooks, Clock& clock) {
    last_input_time.store(seconds_since_epoch(clock.utc_now()));
    if (auto mouse = hooks.start_mouse_listener(on_input); !mouse)
        return mouse;
    return hooks.start_keyboard_listener(on_input);
}

void on_input() {
    // Runs for every input event of the desktop, inside the platform's input delivery: nothing
    // here may lock, allocate or block. Readers need no ordering beyond the value itself.
    last_input_time.store(seconds_since_epoch(std::chrono::system_clock::now()),
                          std::memory_order_relaxed);
}

bool is_user_active(double timeout_s) {
    return is_user_active(system_clock(), timeout_s);
}

bool is_user_active(Clock& clock, double timeout_s) {
    // A wall clock set back gives a negative difference, which counts as active.
    return seconds_since_epoch(clock.utc_now()) - last_input_time.load(std::memory_order_relaxed) <
           timeout_s;
}

}  // namespace keyboard_mouse
