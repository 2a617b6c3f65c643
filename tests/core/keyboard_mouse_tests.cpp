#include "tracking/keyboard_mouse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/input_hooks.h"
#include "tests/support/fake_clock.h"

namespace {

using namespace std::chrono_literals;

double seconds_of(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// The platform's listeners as a test double: records the order of the starts, keeps the
// callbacks so the test can deliver input, and fails a start on request.
class FakeInputHooks final : public InputHooks {
  public:
    Status<> start_mouse_listener(InputCallback on_input) override {
        return start("mouse", std::move(on_input), mouse);
    }
    Status<> start_keyboard_listener(InputCallback on_input) override {
        return start("keyboard", std::move(on_input), keyboard);
    }

    std::vector<std::string> started;
    InputCallback mouse;
    InputCallback keyboard;
    std::string failing;  // the listener that cannot start

  private:
    Status<> start(const std::string& listener, InputCallback on_input, InputCallback& slot) {
        if (listener == failing)
            return Error{"no " + listener};
        started.push_back(listener);
        slot = std::move(on_input);
        return Ok{};
    }
};

TEST(IdleMonitor, ActiveWhileLastInputIsStrictlyLessThanTimeoutAgo) {
    FakeClock clock;
    const double now = seconds_of(clock.utc_now());
    struct Case {
        double input_ago_s;
        double timeout_s;
        bool active;
    };
    const Case cases[] = {
        {0.0, 10, true},   {9.5, 10, true},  {10.0, 10, false},  // exactly the time-out ago
        {11.0, 10, false}, {59.9, 60, true}, {60.0, 60, false},
        {-30.0, 10, true},  // the wall clock was set back after the input
    };
    for (const Case& c : cases) {
        keyboard_mouse::last_input_time = now - c.input_ago_s;
        EXPECT_EQ(keyboard_mouse::is_user_active(clock, c.timeout_s), c.active)
            << "input " << c.input_ago_s << " s ago, time-out " << c.timeout_s;
    }
    keyboard_mouse::last_input_time = now - 59.9;
    EXPECT_TRUE(keyboard_mouse::is_user_active(clock));
    keyboard_mouse::last_input_time = now - 60;
    EXPECT_FALSE(keyboard_mouse::is_user_active(clock));
}

TEST(IdleMonitor, StartCountsAsInputUntilTimeoutPasses) {
    FakeClock clock;
    FakeInputHooks hooks;
    keyboard_mouse::last_input_time = 0;
    ASSERT_TRUE(keyboard_mouse::start_idle_monitor(hooks, clock).ok());
    EXPECT_EQ(hooks.started, (std::vector<std::string>{"mouse", "keyboard"}));
    EXPECT_TRUE(keyboard_mouse::is_user_active(clock, 10));
    clock.advance(9999ms);
    EXPECT_TRUE(keyboard_mouse::is_user_active(clock, 10));
    clock.advance(1ms);
    EXPECT_FALSE(keyboard_mouse::is_user_active(clock, 10));
    // The wall clock set forward past the time-out: inactive until the next input.
    clock.advance(1h);
    EXPECT_FALSE(keyboard_mouse::is_user_active(clock, 10));
}

TEST(IdleMonitor, EveryListenerStoresTheWallClockTimeOfInput) {
    FakeClock clock;
    FakeInputHooks hooks;
    ASSERT_TRUE(keyboard_mouse::start_idle_monitor(hooks, clock).ok());
    for (InputCallback* listener : {&hooks.mouse, &hooks.keyboard}) {
        keyboard_mouse::last_input_time = 0;
        const double before = seconds_of(std::chrono::system_clock::now());
        (*listener)();
        const double after = seconds_of(std::chrono::system_clock::now());
        EXPECT_GE(keyboard_mouse::last_input_time.load(), before);
        EXPECT_LE(keyboard_mouse::last_input_time.load(), after);
        EXPECT_TRUE(keyboard_mouse::is_user_active(10));
    }
}

TEST(IdleMonitor, AListenerThatCannotStartFailsTheStart) {
    for (const std::string failing : {"mouse", "keyboard"}) {
        FakeClock clock;
        FakeInputHooks hooks;
        hooks.failing = failing;
        const auto started = keyboard_mouse::start_idle_monitor(hooks, clock);
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().message, "no " + failing);
        // The keyboard listener is started only after the mouse listener.
        EXPECT_EQ(hooks.started.size(), failing == "mouse" ? 0u : 1u);
    }
}

}  // namespace
