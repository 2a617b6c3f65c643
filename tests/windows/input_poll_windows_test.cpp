// The idle monitor on Windows with its low-level hooks gone, as Windows leaves it after removing
// a hook that missed LowLevelHooksTimeout, or for input to an elevated window: the session's
// last-input time must still keep the user active. A program of its own, so that no hook of
// another test feeds the monitor.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "platform/windows/input_hooks_windows.h"
#include "tracking/keyboard_mouse.h"

namespace {

using namespace std::chrono_literals;

template <class Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool send_input(INPUT input) {
    return SendInput(1, &input, sizeof input) == 1;
}

INPUT mouse_move() {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    input.mi.dx = 4;
    input.mi.dy = 2;
    return input;
}

INPUT key(WORD virtual_key, bool release) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    return input;
}

TEST(WindowsInputWithoutHooks, InputStillMakesTheMonitorActive) {
    static auto* hooks = make_windows_input_hooks({.low_level_hooks = false}).release();
    const auto started = keyboard_mouse::start_idle_monitor(*hooks, system_clock());
    ASSERT_TRUE(started.ok()) << started.error().message;

    // Nothing happened since the start: two readings of the session's time report nothing.
    keyboard_mouse::last_input_time = 0;
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(keyboard_mouse::last_input_time, 0) << "input reported where there was none";
    ASSERT_FALSE(keyboard_mouse::is_user_active(10));

    struct Case {
        const char* name;
        INPUT input;
    };
    const Case cases[] = {
        {"mouse move", mouse_move()},
        {"key press", key('C', false)},
        {"key release", key('C', true)},
    };
    for (const Case& c : cases) {
        keyboard_mouse::last_input_time = 0;
        ASSERT_TRUE(send_input(c.input)) << c.name;
        // One reading a second: a few seconds leave room for a busy machine.
        EXPECT_TRUE(wait_until([] { return keyboard_mouse::last_input_time > 0; }, 10s))
            << c.name << " did not reach the monitor";
        EXPECT_TRUE(keyboard_mouse::is_user_active(10)) << c.name;
    }
}

}  // namespace
