// The dashboard with the loops the program registers (the tracking loop, the activity upload,
// the capture chain, the screenshot upload) on a clock whose sleeps the test fires: what a work
// session records across refused and accepted Stops and Starts, and after Logout. The upload
// loops find themselves offline and touch nothing.
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "login/login_ui.h"
#include "loops/session_loops.h"
#include "screenshots/screenshot_controller.h"
#include "screenshots/screenshot_loops.h"
#include "session/dashboard_ui.h"
#include "store/database.h"
#include "tests/support/fake_screen_grab.h"
#include "tests/support/gated_clock.h"
#include "tests/support/socket_test_servers.h"
#include "tests/ui/screen_test.h"
#include "tracking/activity_loops.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

constexpr const char* kCreate = "/api/work-session/create";
constexpr const char* kStop = "/api/work-session/stop";
const ScriptedReply kOpened7 = ScriptedReply::json(200, R"({"status": true, "data": {"id": 7}})");
const ScriptedReply kStopped = ScriptedReply::json(200, R"({"status": true})");
const ScriptedReply kStopRefused =
    ScriptedReply::json(200, R"({"status": false, "message": "Session is locked"})");
const ScriptedReply kStartRefused =
    ScriptedReply::json(200, R"({"status": false, "message": "Company suspended"})");

bool is_sample_pause(GatedClock::Duration pause) {
    return pause == 2s;
}
bool is_capture_wait(GatedClock::Duration wait) {
    return wait >= 70s && wait <= 120s;
}

// Loops run on detached threads that may outlive a test, as they outlive a session in the
// program: what they use is never freed.
template <class T, class... Args>
T& leaked(Args&&... args) {
    return *new T(std::forward<Args>(args)...);
}

json employee(int64_t id, const char* name, const char* token) {
    return {{"id", id},
            {"name", name},
            {"email", std::string(name) + "@example.test"},
            {"company_id", 3},
            {"active_token", token},
            {"toddays_worked_time", "0h"},
            {"toddays_active_time", "0h"},
            {"toddays_inactive_time", "0h"},
            {"task_note", ""}};
}

class DashboardLoopsTest : public ScreenTest {
  protected:
    DashboardLoopsTest() {
        const std::string offline = "https://127.0.0.1:" + std::to_string(refused_port()) + "/";
        TrackingLoopParts tracking{
            [] {
                return WindowSample{"editor", "Notes"};
            },
            [](const std::optional<std::string>&) { return std::optional<std::string>(); },
            [](double) { return true; },
            queue,
            clock,
            config::tracking_active};
        // A firing moves the clock on by every pause it ends at once (a sample's 2 s and an
        // upload's 30 s together): neither a sleep of the machine between two samples nor a
        // stay of a minute in one window.
        tracking.longest_sampling_gap = std::chrono::hours(1);
        tracking.longest_open_segment = std::chrono::hours(1);
        register_activity_loops(
            loops,
            ActivityLoopParts{tracking, ActivityUploadParts{test_settings(offline + "api", offline),
                                                            config::paths().DB_PATH, clock,
                                                            config::tracking_active}});
        register_screenshot_loops(loops, screenshots);
        // As the program wires them: Logout shows the login screen, a login the dashboard.
        ui.set_screen_builders(
            [this] {
                window.clear_content();
                place_screen<DashboardUI>(window, controller, loops, clock);
            },
            [this] {
                window.clear_content();
                place_screen<LoginUI>(window, controller);
            });
        config::tracking_active = false;
    }
    ~DashboardLoopsTest() override {
        // Every loop that sleeps is woken once with the flag clear, so that the session loops
        // end before the test's folder goes.
        config::tracking_active = false;
        clock.fire();
        EXPECT_TRUE(clock.wait_for_sleeping(0, is_sample_pause));
        EXPECT_TRUE(clock.wait_for_sleeping(0, is_capture_wait));
    }

    DashboardUI* dashboard() {
        return window.findChild<DashboardUI*>(QString(), Qt::FindDirectChildrenOnly);
    }
    void press(const char* button) {
        auto* widget = window.findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(widget, nullptr) << button;
        widget->click();
    }
    size_t requested(bool (*matches)(GatedClock::Duration)) {
        const std::vector<GatedClock::Duration> sleeps = clock.requested();
        return static_cast<size_t>(std::count_if(sleeps.begin(), sleeps.end(), matches));
    }
    // Presses a button or fires the clock, then waits until the tracking loop has taken one
    // sample and the capture chain one capture, and each waits in its next pause: exactly one
    // of each.
    ::testing::AssertionResult next_round(const std::function<void()>& trigger) {
        const size_t samples = requested(is_sample_pause);
        const size_t waits = requested(is_capture_wait);
        trigger();
        if (!wait_until([&] {
                return requested(is_sample_pause) == samples + 1 &&
                       requested(is_capture_wait) == waits + 1;
            }))
            return ::testing::AssertionFailure()
                   << requested(is_sample_pause) - samples << " samples and "
                   << requested(is_capture_wait) - waits << " captures in the round";
        if (!clock.wait_for_sleeping(1, is_sample_pause) ||
            !clock.wait_for_sleeping(1, is_capture_wait))
            return ::testing::AssertionFailure()
                   << clock.sleeping(is_sample_pause) << " tracking loops and "
                   << clock.sleeping(is_capture_wait) << " capture chains waiting";
        return ::testing::AssertionSuccess();
    }
    // After the flag was cleared: the pauses end and both loops end with them.
    ::testing::AssertionResult loops_end_at_their_look() {
        clock.fire();
        if (!clock.wait_for_sleeping(0, is_sample_pause) ||
            !clock.wait_for_sleeping(0, is_capture_wait))
            return ::testing::AssertionFailure() << "a session loop still waits";
        return ::testing::AssertionSuccess();
    }
    // What the tracking loop has put so far, one line per record: the session's id and the
    // tick's type or the segment's title and samples.
    std::vector<std::string> records() {
        while (queue.size() > 0) {
            const ActivityRecord record = *queue.take();
            const std::string owner = std::to_string(record.employee_id) + "/" +
                                      std::to_string(record.work_session_id) + " ";
            taken.push_back(owner + (record.type == "LOG"
                                         ? record.minute_type.value_or("?")
                                         : record.window_title.value_or("?") + " | " +
                                               std::to_string(record.active_seconds.value_or(-1))));
        }
        return taken;
    }
    // Employee and session of every stored capture, in order.
    std::vector<std::string> captures() {
        std::vector<std::string> owners;
        for (const DbRow& row : Database(config::paths().DB_PATH)
                                    .fetch_all("SELECT employee_id, work_session_id FROM "
                                               "screenshots ORDER BY id"))
            owners.push_back(std::to_string(as_int(row[0]).value_or(-1)) + "/" +
                             std::to_string(as_int(row[1]).value_or(-1)));
        return owners;
    }

    GatedClock& clock = leaked<GatedClock>();
    DbQueue& queue = leaked<DbQueue>();
    FakeScreenGrab& grab = leaked<FakeScreenGrab>(64, 48);
    ScreenshotController& screenshots = leaked<ScreenshotController>(
        grab, clock, test_settings("https://127.0.0.1:" + std::to_string(refused_port()) + "/api"),
        config::paths().DB_PATH, config::paths().SCREENSHOT_FOLDER);
    SessionLoops& loops = leaked<SessionLoops>();
    std::vector<std::string> taken;
};

// Start, Stop refused, Start: the session still runs on the service, so no request is sent;
// loops still in their pause go on (never a second of a kind), and loops that ended with the
// flag run again for the same session.
TEST_F(DashboardLoopsTest, AStartAfterARefusedStopRecordsForTheSameSessionAgain) {
    server.on(kCreate, kOpened7);
    server.on(kStop, kStopRefused);
    ASSERT_TRUE(controller.employee_local_save(employee(41, "Dana", "tok-41")).ok());
    ui.show_dashboard();
    ASSERT_TRUE(next_round([&] { press("start_btn"); }));

    // Start again within the pauses: the same loops go on.
    press("stop_btn");
    press("start_btn");
    ASSERT_TRUE(next_round([&] { clock.fire(); }));
    EXPECT_EQ(records(), (std::vector<std::string>{"41/7 ACTIVE", "41/7 ACTIVE"}));
    EXPECT_EQ(captures(), (std::vector<std::string>{"41/7", "41/7"}));

    // Start again after the loops have ended with the flag.
    press("stop_btn");
    ASSERT_TRUE(loops_end_at_their_look());
    // The tracking loop puts its last segment after it left its pause.
    EXPECT_TRUE(QTest::qWaitFor([&] { return records().size() >= 3; }, 5000));
    EXPECT_EQ(records(),
              (std::vector<std::string>{"41/7 ACTIVE", "41/7 ACTIVE", "41/7 Notes | 2"}));
    ASSERT_TRUE(next_round([&] { press("start_btn"); }));
    for (int sample = 0; sample < 5; ++sample)  // 10 s
        ASSERT_TRUE(next_round([&] { clock.fire(); })) << "sample " << sample;
    EXPECT_EQ(records(), (std::vector<std::string>{"41/7 ACTIVE", "41/7 ACTIVE", "41/7 Notes | 2",
                                                   "41/7 ACTIVE", "41/7 ACTIVE", "41/7 ACTIVE",
                                                   "41/7 ACTIVE", "41/7 ACTIVE", "41/7 ACTIVE"}));
    EXPECT_EQ(captures(), std::vector<std::string>(8, "41/7"));
    EXPECT_EQ(server.requests_to(kCreate).size(), 1u);
    EXPECT_EQ(server.requests_to(kStop).size(), 2u);
    EXPECT_EQ(loops.running_process_loops(), 2u);
    EXPECT_EQ(catcher.boxes, (std::vector<CaughtBox>{{"Error", "Session is locked"},
                                                     {"Error", "Session is locked"}}));
}

struct ClosedCase {
    const char* name;
    // Logout closes the session (its Stop answered with `stop`) and another employee signs
    // in; otherwise Stop closes it.
    bool logout;
    ScriptedReply stop;
    std::vector<CaughtBox> boxes;
};

void PrintTo(const ClosedCase& closed, std::ostream* out) {
    *out << closed.name;
}

class ClosedSessionTest : public DashboardLoopsTest,
                          public ::testing::WithParamInterface<ClosedCase> {};

// A closed session's loops end at once, its open segment recorded; a later Start that the
// service refuses sets the flag again but brings none of them back, so nothing more is filed
// under the closed session's ids, nor another employee's screen.
TEST_P(ClosedSessionTest, NothingMoreIsRecordedUnderAClosedSessionAfterARefusedStart) {
    const ClosedCase& closed = GetParam();
    server.on(kCreate, std::vector<ScriptedReply>{kOpened7, kStartRefused});
    server.on(kStop, closed.stop);
    ASSERT_TRUE(controller.employee_local_save(employee(41, "Dana", "tok-41")).ok());
    ui.show_dashboard();
    ASSERT_TRUE(next_round([&] { press("start_btn"); }));

    if (closed.logout) {
        press("logout_btn");
        ASSERT_NE(window.findChild<LoginUI*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
        server.on("/api/login",
                  ScriptedReply::json(
                      200, json{{"status", true}, {"data", employee(42, "Eli", "tok-42")}}.dump()));
        window.findChild<QLineEdit*>(QStringLiteral("email_entry"))->setText("Eli@example.test");
        window.findChild<QLineEdit*>(QStringLiteral("password_entry"))->setText("pw");
        press("login_button");
        ASSERT_TRUE(wait_until([&] { return dashboard() != nullptr; }));
    } else {
        press("stop_btn");
    }
    // At once: neither the tracking loop's pause nor the capture timer is waited out.
    EXPECT_TRUE(clock.wait_for_sleeping(0, is_sample_pause));
    EXPECT_TRUE(clock.wait_for_sleeping(0, is_capture_wait));

    press("start_btn");
    ASSERT_EQ(server.requests_to(kCreate).size(), 2u);
    EXPECT_FALSE(dashboard()->running());
    EXPECT_TRUE(config::tracking_active);
    clock.fire();                        // any capture timer or pause still pending
    std::this_thread::sleep_for(200ms);  // room for a wrong sample or capture to show
    EXPECT_EQ(clock.sleeping(is_sample_pause), 0u);
    EXPECT_EQ(clock.sleeping(is_capture_wait), 0u);
    EXPECT_EQ(captures(), std::vector<std::string>{"41/7"});
    EXPECT_EQ(grab.grabs, 1);
    // The open segment is recorded as the loop ends.
    EXPECT_EQ(records(), (std::vector<std::string>{"41/7 ACTIVE", "41/7 Notes | 1"}));
    std::vector<CaughtBox> boxes = closed.boxes;
    boxes.push_back({"Error", "Company suspended"});
    EXPECT_EQ(catcher.boxes, boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, ClosedSessionTest,
    ::testing::Values(
        ClosedCase{"stop", false, kStopped, {{"Stopped", "Session stopped successfully"}}},
        ClosedCase{"logout_stop_accepted_then_another_login",
                   true,
                   kStopped,
                   {{"Stopped", "Session stopped successfully"}}},
        ClosedCase{"logout_stop_refused_then_another_login",
                   true,
                   kStopRefused,
                   {{"Error", "Session is locked"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
