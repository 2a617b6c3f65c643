// Activity on GNOME against a stand-in for Mutter's idle monitor on a bus of the test's own:
// input is reported once a second while Mutter says the user is active, and not at all from
// its idle signal until its user-active signal.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gnome/gnome_desktop.h"
#include "tests/gnome/gnome_standins.h"
#include "tests/gnome/input_recorder.h"
#include "tests/gnome/private_session_bus.h"

namespace {

using namespace std::chrono_literals;

// Reports come once a second. A signal is handled within milliseconds on an idle machine; the
// bounds leave room for a machine busy with other tests, since these tests check what is
// reported, not how fast.
constexpr auto kSignalDelivered = 5s;  // bound: the program's answer to a signal
constexpr auto kFirstReportBound = 3s;
constexpr auto kMoreThanAReport = 1500ms;

struct IdleMonitorTest : ::testing::Test {
    PrivateSessionBus bus;
    std::shared_ptr<InputRecorder> input = std::make_shared<InputRecorder>();

    std::unique_ptr<InputHooks> start_listeners() {
        auto hooks = make_gnome_input_hooks();
        EXPECT_NE(hooks, nullptr);
        if (!hooks)
            return nullptr;
        EXPECT_TRUE(hooks->start_mouse_listener(input->callback()).ok());
        EXPECT_TRUE(hooks->start_keyboard_listener(input->callback()).ok());
        return hooks;
    }

    // Taken for idle: the program asks for a user-active watch (its `watch_requests`th), from
    // the thread that reports, so nothing comes after that over more than a report's interval.
    void expect_silence(MutterIdleMonitorStandIn& mutter, size_t watch_requests) {
        ASSERT_TRUE(mutter.wait_for_active_watch_requests(watch_requests, kSignalDelivered))
            << "the program did not take the user for idle";
        const size_t before = input->count();
        std::this_thread::sleep_for(kMoreThanAReport);
        EXPECT_EQ(input->count(), before);
    }

    // A report, and another a second after it.
    void expect_reports_resume() {
        const size_t before = input->count();
        EXPECT_TRUE(input->wait_for(before + 1, kFirstReportBound));
        const size_t first = input->count();
        EXPECT_TRUE(input->wait_for(first + 1, kMoreThanAReport));
    }
};

TEST_F(IdleMonitorTest, ActiveUntilIdleSignalledAndAgainAtInputEveryTime) {
    MutterIdleMonitorStandIn mutter;
    auto hooks = start_listeners();
    ASSERT_NE(hooks, nullptr);
    // One watch serves both listeners.
    EXPECT_EQ(mutter.idle_watches(), 1u);

    EXPECT_TRUE(input->wait_for(2, 2500ms)) << "an active user is reported once a second";
    // The watch is for 10 s: 9.999 s without input is not idle yet.
    mutter.user_goes_idle(9999);
    EXPECT_TRUE(input->wait_for(input->count() + 1, kMoreThanAReport));

    // The user-active watch is one-shot, so every idle needs a new one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        mutter.user_goes_idle(10000);
        expect_silence(mutter, round + 1);
        EXPECT_EQ(mutter.active_watches(), 1u);
        mutter.user_touches_input();
        expect_reports_resume();
    }
}

TEST_F(IdleMonitorTest, UserIdleAtStartIsReportedOnlyFromTheirNextInput) {
    MutterIdleMonitorStandIn mutter(60000);
    auto hooks = start_listeners();
    ASSERT_NE(hooks, nullptr);
    expect_silence(mutter, 1);
    EXPECT_EQ(input->count(), 0u);
    mutter.user_touches_input();
    expect_reports_resume();
}

TEST_F(IdleMonitorTest, InputBeforeTheUserActiveWatchIsArmedIsNotLost) {
    MutterIdleMonitorStandIn mutter;
    auto hooks = start_listeners();
    ASSERT_NE(hooks, nullptr);
    ASSERT_TRUE(input->wait_for(1, 2s));
    // Mutter sees input between its idle signal and the new user-active watch, which will
    // then never fire.
    mutter.input_before_next_active_watch();
    mutter.user_goes_idle(10000);
    ASSERT_TRUE(mutter.wait_for_active_watch_requests(1, kSignalDelivered));
    const size_t before = input->count();
    EXPECT_TRUE(input->wait_for(before + 2, 2 * kMoreThanAReport));
    EXPECT_EQ(mutter.active_watches(), 0u) << "the unneeded watch is removed";
}

}  // namespace
