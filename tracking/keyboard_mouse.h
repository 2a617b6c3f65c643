#pragma once
// The input idle monitor: the wall-clock time of the last keyboard or mouse input anywhere on
// the user's desktop, fed by the global listeners for the whole life of the process.
#include <atomic>

#include "core/result.h"

class Clock;
class InputHooks;

namespace keyboard_mouse {

// Seconds since the epoch, sub-second. Written by the listener threads, read by tracking loops.
extern std::atomic<double> last_input_time;

// Once per process, at start: sets last_input_time to now, then starts the mouse listener and
// the keyboard listener. An error names what is missing (no display, no XInput2, ...).
Status<> start_idle_monitor(InputHooks& hooks, Clock& clock);

// The listeners' callback: one clock read and one atomic store.
void on_input();

// True when now minus last_input_time is strictly less than timeout_s.
bool is_user_active(double timeout_s = 60);
bool is_user_active(Clock& clock, double timeout_s = 60);

}  // namespace keyboard_mouse
