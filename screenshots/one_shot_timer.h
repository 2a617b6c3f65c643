#pragma once
// A one-shot background timer: runs a task once after a delay on a detached thread of its own.
// The thread never keeps the process from ending, and nothing waits for it.
#include <chrono>
#include <functional>

#include "core/clock.h"
#include "core/stop_token.h"

// The task does not run when `stop` is set before the delay is over; the wait ends then too.
// A failure that escapes the task is written to the diagnostic output and ends only the task.
void start_one_shot_timer(Clock& clock, std::chrono::milliseconds delay, SharedStopToken stop,
                          std::function<void()> task);
