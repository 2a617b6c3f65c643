// The dashboard with the real main window, QtUiBridge, login controller and work session
// controller against a scripted HTTPS server; a fake clock drives the timer, and a recording
// session loop stands in for the loops plugged in at start-up.
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "app/hide_to_tray.h"
#include "app/system_tray.h"
#include "login/login_ui.h"
#include "loops/session_loops.h"
#include "screenshots/screenshot_controller.h"
#include "session/dashboard_ui.h"
#include "session/screenshot_window.h"
#include "store/database.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_screen_grab.h"
#include "tests/ui/screen_test.h"
#include "tracking/upload_notice.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

constexpr const char* kCreate = "/api/work-session/create";
constexpr const char* kStop = "/api/work-session/stop";

// What the session loops were started with; shared with the detached loop threads.
struct LoopRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<SessionIdentity, SharedStopToken>> starts;
};

TEST(FormatElapsed, HoursMinutesSecondsWithTheFractionCutOff) {
    const std::pair<std::chrono::steady_clock::duration, const char*> cases[] = {
        {0s, "00:00:00"},       {59900ms, "00:00:59"}, {3h + 5min + 9s, "03:05:09"},
        {24h + 1s, "24:00:01"}, {100h, "100:00:00"},
    };
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(format_elapsed(elapsed), text);
}

class DashboardTest : public ScreenTest {
  protected:
    DashboardTest() {
        loops.add_session_loop([record = record](SharedSessionLoopContext context) {
            std::lock_guard lock(record->mutex);
            record->starts.emplace_back(context->session(), context->stop_token());
            record->changed.notify_all();
        });
        // As the program wires them: Logout shows a fresh login screen in the same window.
        ui.set_screen_builders(
            [this] {
                window.clear_content();
                place_screen<DashboardUI>(window, controller, loops, clock);
            },
            [this] {
                window.clear_content();
                place_screen<LoginUI>(window, controller);
            });
    }

    void store_employee(const json& changes = json::object()) {
        json employee = {{"id", 41},
                         {"name", "Dana Reyes"},
                         {"email", "dana@example.test"},
                         {"company_id", 3},
                         {"active_token", "tok-41"},
                         {"toddays_worked_time", "2h 10m"},
                         {"toddays_active_time", "1h 50m"},
                         {"toddays_inactive_time", "20m"},
                         {"task_note", "Write the report"}};
        employee.update(changes);
        ASSERT_TRUE(controller.employee_local_save(employee).ok());
    }
    DashboardUI* open_dashboard() {
        auto* dashboard = place_screen<DashboardUI>(window, controller, loops, clock);
        window.show();
        return dashboard;
    }
    template <class T = QWidget>
    T* child(QWidget* screen, const char* name) {
        return screen->findChild<T*>(QString::fromLatin1(name));
    }
    void press(QWidget* screen, const char* button) {
        auto* widget = child<QPushButton>(screen, button);
        ASSERT_NE(widget, nullptr) << button;
        widget->click();
    }
    std::string timer_text(QWidget* screen) {
        return child<QLabel>(screen, "timer_label")->text().toStdString();
    }
    // Which of Start and Stop is shown.
    std::string shown_button(QWidget* screen) {
        const bool start = !child(screen, "start_btn")->isHidden();
        const bool stop = !child(screen, "stop_btn")->isHidden();
        return start && stop ? "both" : start ? "start" : stop ? "stop" : "none";
    }
    bool wait_for_loop_starts(size_t n) {
        std::unique_lock lock(record->mutex);
        return record->changed.wait_for(lock, 10s, [&] { return record->starts.size() >= n; });
    }
    size_t loop_starts() {
        std::lock_guard lock(record->mutex);
        return record->starts.size();
    }
    std::vector<DbRow> work_sessions() {
        Database db(config::paths().DB_PATH);
        return db.fetch_all(
            "SELECT session_api_id, employee_id, start_time, end_time FROM work_sessions ORDER BY "
            "id");
    }
    bool login_screen_shown() {
        return window.findChild<LoginUI*>(QString(), Qt::FindDirectChildrenOnly) != nullptr &&
               window.findChild<DashboardUI*>(QString(), Qt::FindDirectChildrenOnly) == nullptr;
    }

    FakeClock clock;
    // Its loops' threads may end after the test; they never find it gone.
    SessionLoops& loops = *new SessionLoops;
    std::shared_ptr<LoopRecord> record = std::make_shared<LoopRecord>();
};

// One line above Logout names what this desktop does not let the program track; with the task
// note shown it still fits between the summary and Logout.
TEST_F(DashboardTest, NamesWhatCannotBeTrackedOnThisDesktopAboveLogout) {
    struct Case {
        DesktopCoverage coverage;
        const char* line;  // none when everything is tracked
    };
    const Case cases[] = {
        {{DesktopKind::x11, true, true, true}, nullptr},
        {{DesktopKind::wlroots, true, true, true}, nullptr},
        {{DesktopKind::gnome, true, false, true},
         "Tracked here: activity and screenshots. Applications and websites cannot be tracked "
         "here until the Veltra Tracker extension is enabled in the Extensions app or with "
         "\"gnome-extensions enable veltra-tracker@veltra.example\"."},
        {{DesktopKind::gnome, false, false, false},
         "Not tracked on this desktop: activity and screenshots. Applications and websites "
         "cannot be tracked here until the Veltra Tracker extension is enabled in the "
         "Extensions app or with \"gnome-extensions enable veltra-tracker@veltra.example\"."},
        {{DesktopKind::other_wayland, true, false, false},
         "Tracked here: activity. Not tracked on this desktop: applications, websites and "
         "screenshots."},
        {{DesktopKind::other_wayland, false, false, false},
         "Not tracked on this desktop: activity, applications, websites and screenshots."},
    };
    store_employee();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "everything tracked");
        window.clear_content();
        auto* dashboard = place_screen<DashboardUI>(window, controller, loops, clock, c.coverage);
        window.show();
        QApplication::processEvents();
        auto* line = child<QLabel>(dashboard, "desktop_coverage_label");
        if (c.line == nullptr) {
            EXPECT_EQ(line, nullptr);
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text().toStdString(), c.line);
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        ASSERT_EQ(window.size(), QSize(300, 500));
        const QRect placed(line->mapTo(&window, QPoint(0, 0)), line->size());
        const QWidget* task = child(dashboard, "task_frame");
        const QWidget* logout = child(dashboard, "logout_btn");
        EXPECT_TRUE(QRect(0, 0, 300, 500).contains(placed));
        EXPECT_GE(placed.top(), task->mapTo(&window, QPoint(0, task->height())).y());
        EXPECT_LE(placed.bottom(), logout->mapTo(&window, QPoint(0, 0)).y());
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));  // no line cut off
    }
    EXPECT_TRUE(catcher.boxes.empty());
}

TEST_F(DashboardTest, ShowsTheStoredEmployeeWithAnAbsentSummaryValueAsAnEmptyLabel) {
    store_employee({{"toddays_active_time", nullptr}});
    DashboardUI* dashboard = open_dashboard();
    EXPECT_EQ(shown_button(dashboard), "start");
    EXPECT_EQ(timer_text(dashboard), "00:00:00");
    EXPECT_EQ(child<QLabel>(dashboard, "total_worked_label")->text(), "2h 10m");
    EXPECT_TRUE(child<QLabel>(dashboard, "total_worked_label")->font().bold());
    EXPECT_EQ(child<QLabel>(dashboard, "active_label")->text(), "");
    EXPECT_EQ(child<QLabel>(dashboard, "inactive_label")->text(), "20m");
    std::vector<std::string> texts;
    for (auto* label : dashboard->findChildren<QLabel*>())
        texts.push_back(label->text().toStdString());
    for (const char* text : {"Dana Reyes", "dana@example.test", "Today's summary",
                             "Total worked:", "Active time:", "Inactive:", "It Support by MORVANE",
                             "ISO 9001-2025 Certified Company."}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }
    EXPECT_TRUE(catcher.boxes.empty());
}

TEST_F(DashboardTest, TaskBlockOnlyForANoteThatIsNotBlankAndShownUntrimmed) {
    struct Case {
        json note;
        bool shown;
    };
    const Case cases[] = {{" \n\t\n  ", false},
                          {nullptr, false},
                          {"", false},
                          {"\n\n  Call the client\nSend the invoice  ", true}};
    for (const Case& task : cases) {
        SCOPED_TRACE(task.note.dump());
        store_employee({{"task_note", task.note}});
        window.clear_content();
        DashboardUI* dashboard = open_dashboard();
        auto* text = child<QPlainTextEdit>(dashboard, "task_text");
        EXPECT_EQ(child(dashboard, "tasks_heading") != nullptr, task.shown);
        ASSERT_EQ(text != nullptr, task.shown);
        if (!task.shown)
            continue;
        EXPECT_EQ(text->toPlainText().toStdString(), task.note.get<std::string>());
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(text->wordWrapMode(), QTextOption::WordWrap);
    }
}

struct StartCase {
    const char* name;
    ScriptedReply reply;
    std::optional<int64_t> session;  // the session opened, if any
    std::vector<CaughtBox> boxes;
};

void PrintTo(const StartCase& start, std::ostream* out) {
    *out << start.name;
}

class StartTest : public DashboardTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, StartOpensASessionOrShowsTheRefusal) {
    const StartCase& start = GetParam();
    server.on(kCreate, start.reply);
    store_employee();
    DashboardUI* dashboard = open_dashboard();
    press(dashboard, "start_btn");

    EXPECT_EQ(catcher.boxes, start.boxes);
    EXPECT_EQ(shown_button(dashboard), "stop");
    EXPECT_TRUE(config::tracking_active);
    EXPECT_EQ(dashboard->running(), start.session.has_value());
    EXPECT_EQ(dashboard->session_id(), start.session);

    const auto requests = server.requests_to(kCreate);
    ASSERT_EQ(requests.size(), 1u);
    // The plain token, unprotected from the stored row.
    EXPECT_EQ(
        requests[0].body.rfind("employee_id=41&company_id=3&active_token=tok-41&session_start=", 0),
        0u)
        << requests[0].body;

    const std::vector<DbRow> rows = work_sessions();
    if (!start.session) {
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(loop_starts(), 0u);
        return;
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(as_int(rows[0][0]), start.session);
    EXPECT_EQ(as_int(rows[0][1]), 41);
    EXPECT_EQ(timer_text(dashboard), "00:00:00");
    ASSERT_TRUE(wait_for_loop_starts(1));
    std::lock_guard lock(record->mutex);
    const SessionIdentity& identity = record->starts[0].first;
    EXPECT_EQ(identity.company_id, 3);
    EXPECT_EQ(identity.employee_id, 41);
    EXPECT_EQ(identity.active_token, "tok-41");
    EXPECT_EQ(identity.session_id, *start.session);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StartTest,
    ::testing::Values(
        StartCase{"refused_under_500",
                  ScriptedReply::json(500, R"({"status": false, "message": "Company suspended"})"),
                  std::nullopt,
                  {{"Error", "Company suspended"}}},
        StartCase{
            "refused_with_markup",
            ScriptedReply::json(
                200, R"({"status": false, "message": "<b>Locked</b>, see <a href='x'>x</a>"})"),
            std::nullopt,
            {{"Error", "<b>Locked</b>, see <a href='x'>x</a>"}}},
        StartCase{"refused_without_message",
                  ScriptedReply::json(200, R"({"status": false})"),
                  std::nullopt,
                  {{"Error", ""}}},
        StartCase{"status_true_under_404",
                  ScriptedReply::json(404, R"({"status": true, "data": {"id": 7}})"),
                  7,
                  {}},
        StartCase{"no_status", ScriptedReply::json(200, R"({"data": {"id": 12}})"), 12, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DashboardTest, TimerCountsFromTheMonotonicClockAndKeepsItsValueAfterStop) {
    server.on(kCreate, std::vector<ScriptedReply>{
                           ScriptedReply::json(200, R"({"status": true, "data": {"id": 7}})"),
                           ScriptedReply::json(200, R"({"status": true, "data": {"id": 8}})")});
    server.on(kStop, ScriptedReply::json(200, R"({"status": true})"));
    store_employee();
    DashboardUI* dashboard = open_dashboard();
    press(dashboard, "start_btn");
    ASSERT_TRUE(dashboard->running());

    clock.advance(59900ms);
    dashboard->update_timer();
    EXPECT_EQ(timer_text(dashboard), "00:00:59");
    clock.advance(3h + 5min + 9s - 59900ms);
    dashboard->update_timer();
    EXPECT_EQ(timer_text(dashboard), "03:05:09");
    // The wall clock alone moved on (a night asleep, or the time set): the timer stays.
    clock.set_utc(clock.utc_now() + 8h);
    dashboard->update_timer();
    EXPECT_EQ(timer_text(dashboard), "03:05:09");

    press(dashboard, "stop_btn");
    EXPECT_EQ(catcher.boxes, (std::vector<CaughtBox>{{"Stopped", "Session stopped successfully"}}));
    EXPECT_FALSE(dashboard->running());
    EXPECT_FALSE(config::tracking_active);
    EXPECT_EQ(shown_button(dashboard), "start");
    const std::vector<DbRow> rows = work_sessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(as_text(rows[0][3]).has_value());  // end_time written
    clock.advance(10min);
    dashboard->update_timer();
    EXPECT_EQ(timer_text(dashboard), "03:05:09");

    press(dashboard, "start_btn");
    EXPECT_EQ(dashboard->session_id(), 8);
    EXPECT_EQ(timer_text(dashboard), "00:00:00");
    ASSERT_TRUE(wait_for_loop_starts(2));
}

// The session timer's own 1000 ms timer, not a hand-made call: the shown time follows the
// clock while the session runs, and freezes after Stop and after Logout.
TEST_F(DashboardTest, TheTimerTicksByItselfUntilStopAndLogout) {
    server.on(kCreate, std::vector<ScriptedReply>{
                           ScriptedReply::json(200, R"({"status": true, "data": {"id": 7}})"),
                           ScriptedReply::json(200, R"({"status": true, "data": {"id": 8}})")});
    server.on(kStop, ScriptedReply::json(200, R"({"status": true})"));
    store_employee();
    DashboardUI* dashboard = open_dashboard();
    press(dashboard, "start_btn");
    ASSERT_EQ(timer_text(dashboard), "00:00:00");
    clock.advance(5s);
    EXPECT_TRUE(wait_until([&] { return timer_text(dashboard) == "00:00:05"; }, 3000));
    clock.advance(1min);
    EXPECT_TRUE(wait_until([&] { return timer_text(dashboard) == "00:01:05"; }, 3000));

    press(dashboard, "stop_btn");
    clock.advance(1h);
    QTest::qWait(1500);  // longer than a tick
    EXPECT_EQ(timer_text(dashboard), "00:01:05");

    press(dashboard, "start_btn");
    clock.advance(7s);
    EXPECT_TRUE(wait_until([&] { return timer_text(dashboard) == "00:00:07"; }, 3000));
    const QPointer<QLabel> timer = child<QLabel>(dashboard, "timer_label");
    press(dashboard, "logout_btn");
    ASSERT_TRUE(login_screen_shown());
    clock.advance(1h);
    QTest::qWait(1500);
    EXPECT_TRUE(timer.isNull() || timer->text() == "00:00:07");
    EXPECT_EQ(catcher.boxes, (std::vector<CaughtBox>{{"Stopped", "Session stopped successfully"},
                                                     {"Stopped", "Session stopped successfully"}}));
}

// The recording loop ends as soon as it has recorded its start, so the second Start runs it
// again: for the same session, with the same token (dashboard_loops_tests.cpp has the real
// loops).
TEST_F(DashboardTest, StartAfterARefusedStopSendsNothingAndRunsTheSessionsEndedLoopsAgain) {
    server.on(kCreate, ScriptedReply::json(200, R"({"status": true, "data": {"id": 7}})"));
    server.on(kStop,
              ScriptedReply::json(200, R"({"status": false, "message": "Session is locked"})"));
    store_employee();
    DashboardUI* dashboard = open_dashboard();
    press(dashboard, "start_btn");
    ASSERT_TRUE(wait_for_loop_starts(1));

    press(dashboard, "stop_btn");
    EXPECT_EQ(catcher.boxes, (std::vector<CaughtBox>{{"Error", "Session is locked"}}));
    EXPECT_TRUE(dashboard->running());
    EXPECT_FALSE(config::tracking_active);
    EXPECT_EQ(shown_button(dashboard), "start");

    clock.advance(65s);
    press(dashboard, "start_btn");
    EXPECT_EQ(shown_button(dashboard), "stop");
    EXPECT_TRUE(config::tracking_active);
    EXPECT_EQ(server.requests_to(kCreate).size(), 1u);
    EXPECT_EQ(server.requests_to(kStop).size(), 1u);
    ASSERT_TRUE(wait_for_loop_starts(2));
    {
        std::lock_guard lock(record->mutex);
        EXPECT_EQ(record->starts[1].first.session_id, 7);
        EXPECT_EQ(record->starts[1].second, record->starts[0].second);
        EXPECT_FALSE(record->starts[0].second->stop_requested());
    }
    dashboard->update_timer();
    EXPECT_EQ(timer_text(dashboard), "00:01:05");  // still the first Start's session
}

TEST_F(DashboardTest, UnexpectedFailuresAreWrittenOutAndShownInAnErrorBox) {
    server.on(kCreate, std::vector<ScriptedReply>{
                           ScriptedReply::json(200, "<html>Bad gateway</html>"),
                           ScriptedReply::json(200, R"({"status": true, "data": {"id": 7}})")});
    server.on(kStop, ScriptedReply::json(200, "not json"));
    store_employee();
    DashboardUI* dashboard = open_dashboard();

    const std::vector<CaughtBox> not_json = {{"Error", "The server's answer is not valid JSON."}};
    testing::internal::CaptureStdout();
    press(dashboard, "start_btn");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Exception in UI handler: ", 0), 0u) << printed;
    EXPECT_EQ(catcher.boxes, not_json);
    EXPECT_FALSE(dashboard->running());
    EXPECT_EQ(shown_button(dashboard), "stop");
    EXPECT_TRUE(config::tracking_active);
    EXPECT_TRUE(work_sessions().empty());
    EXPECT_EQ(loop_starts(), 0u);

    // Stop, then Start again: a new request opens session 7.
    press(dashboard, "stop_btn");
    press(dashboard, "start_btn");
    ASSERT_EQ(dashboard->session_id(), 7);

    // A failing Stop during Logout ends Logout before the window is cleared.
    catcher.boxes.clear();
    testing::internal::CaptureStdout();
    press(dashboard, "logout_btn");
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Exception in UI handler: ", 0), 0u) << printed;
    EXPECT_EQ(catcher.boxes, not_json);
    EXPECT_TRUE(dashboard->running());
    EXPECT_FALSE(login_screen_shown());
    EXPECT_EQ(window.findChild<DashboardUI*>(QString(), Qt::FindDirectChildrenOnly), dashboard);
}

TEST_F(DashboardTest, AServiceThatNeverCompletesHoldsTheWindowUnderTheWaitCursorOnlyForTheBound) {
    // The server looks at the cursor when the request arrives: the UI thread is blocked in the
    // request then, so nothing changes the cursor while it looks.
    std::atomic<int> cursor_at_create{-1};
    std::atomic<int> cursor_at_stop{-1};
    const auto looking = [](std::atomic<int>& seen, ScriptedReply reply) {
        return [&seen, reply](const RecordedRequest&) {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            seen = cursor != nullptr ? cursor->shape() : -1;
            return reply;
        };
    };
    // Start: the connection is taken and never answered. Logout's Stop: an answer that comes a
    // byte every 200 ms, so no single wait reaches the per-wait bound.
    ScriptedReply trickle = ScriptedReply::json(200, R"({"status": true, "message": "OK"})");
    trickle.pause_between_bytes = 200ms;
    ServiceSettings settings = test_settings(server.base_url());
    settings.request_timeout = 5s;
    settings.ui_request_timeout = 800ms;
    LoginController bounded(ui, *protection, settings, config::paths().DB_PATH);
    store_employee();
    auto* dashboard = place_screen<DashboardUI>(window, bounded, loops, clock);
    window.show();
    const std::vector<CaughtBox> timed_out = {
        {"Error", "No complete answer from the server within 800 ms."}};

    server.on(kCreate, looking(cursor_at_create, ScriptedReply::never_answer()));
    testing::internal::CaptureStdout();
    auto started = std::chrono::steady_clock::now();
    press(dashboard, "start_btn");
    auto waited = std::chrono::steady_clock::now() - started;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cursor_at_create, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(catcher.boxes, timed_out);
    EXPECT_GE(waited, 700ms);
    EXPECT_LT(waited, 4s);
    EXPECT_FALSE(dashboard->running());

    server.on(kCreate, ScriptedReply::json(200, R"({"data": {"id": 7}})"));
    press(dashboard, "stop_btn");
    press(dashboard, "start_btn");
    ASSERT_TRUE(dashboard->running());
    catcher.boxes.clear();
    server.on(kStop, looking(cursor_at_stop, trickle));
    testing::internal::CaptureStdout();
    started = std::chrono::steady_clock::now();
    press(dashboard, "logout_btn");
    waited = std::chrono::steady_clock::now() - started;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cursor_at_stop, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(catcher.boxes, timed_out);
    EXPECT_LT(waited, 4s);
    EXPECT_FALSE(login_screen_shown());
}

TEST_F(DashboardTest, LogoutWhileNotRunningSendsNothingAndShowsTheLoginScreen) {
    store_employee();
    DashboardUI* dashboard = open_dashboard();
    press(dashboard, "logout_btn");
    EXPECT_TRUE(login_screen_shown());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(catcher.boxes.empty());
}

TEST_F(DashboardTest, LogoutStopsARunningSessionAndShowsTheLoginScreenEvenWhenRefused) {
    const std::pair<const char*, CaughtBox> answers[] = {
        {R"({"status": false, "message": "Session is locked"})", {"Error", "Session is locked"}},
        {R"({"status": true})", {"Stopped", "Session stopped successfully"}}};
    server.on(kCreate, ScriptedReply::json(200, R"({"status": true, "data": {"id": 7}})"));
    store_employee();
    for (const auto& [answer, box] : answers) {
        SCOPED_TRACE(answer);
        server.on(kStop, ScriptedReply::json(200, answer));
        catcher.boxes.clear();
        window.clear_content();
        DashboardUI* dashboard = open_dashboard();
        press(dashboard, "start_btn");
        ASSERT_TRUE(dashboard->running());
        press(dashboard, "logout_btn");
        EXPECT_EQ(catcher.boxes, std::vector<CaughtBox>{box});
        EXPECT_TRUE(login_screen_shown());
        EXPECT_FALSE(config::tracking_active);
    }
    EXPECT_EQ(server.requests_to(kStop).size(), 2u);
    // Logout removes nothing: the stored employee stays for the next start-up check.
    Database db(config::paths().DB_PATH);
    EXPECT_TRUE(db.fetch_one("SELECT id FROM employee").has_value());
}

TEST_F(DashboardTest, LogoutClosesAHideToTrayNoticeStillOnScreen) {
    std::filesystem::copy_file(
        std::filesystem::path(TRACKER_SOURCE_DIR) / "resources" / "icon64.png",
        test_config.resources / "icon64.png");
    SystemTrayIcon tray(window, QString::fromUtf8(config::APP_TITLE),
                        test_config.resources / "icon64.png");
    window.set_close_handler([&] { on_close(window, tray); });
    store_employee();
    DashboardUI* dashboard = open_dashboard();

    // Closed and opened again from the tray within the notice's 3.5 s.
    window.close();
    ASSERT_EQ(tray_notices().size(), 1);
    tray._on_open();
    ASSERT_TRUE(wait_until([&] { return window.isVisible(); }));
    press(dashboard, "logout_btn");
    EXPECT_TRUE(login_screen_shown());
    EXPECT_TRUE(tray_notices().isEmpty());
    tray.stop_tray();
}

TEST_F(DashboardTest, WithoutAnEmployeeTheWindowStaysEmpty) {
    DashboardUI* dashboard = open_dashboard();
    EXPECT_EQ(catcher.boxes, (std::vector<CaughtBox>{{"Error", "No employee found!"}}));
    EXPECT_TRUE(dashboard->findChildren<QWidget*>().isEmpty());
}

TEST_F(DashboardTest, ATokenThatCannotBeUnprotectedIsLeftOut) {
    server.on(kCreate,
              ScriptedReply::json(200, R"({"status": false, "message": "Sign in again"})"));
    store_employee();
    Database(config::paths().DB_PATH).execute("UPDATE employee SET active_token = 'sb1:AAAA'");
    DashboardUI* dashboard = open_dashboard();
    press(dashboard, "start_btn");
    EXPECT_EQ(catcher.boxes, (std::vector<CaughtBox>{{"Error", "Sign in again"}}));
    const auto requests = server.requests_to(kCreate);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.find("active_token"), std::string::npos) << requests[0].body;
}

// The process's time zone (TZ, as a POSIX rule: no zone file needed) while it lives.
class ProcessTimeZone {
  public:
    explicit ProcessTimeZone(const char* rule) {
        if (const char* before = std::getenv("TZ"))
            _before = before;
        setenv("TZ", rule, 1);
        tzset();
    }
    ~ProcessTimeZone() {
        if (_before)
            setenv("TZ", _before->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> _before;
};

// The employee sees what was taken: a line above Logout names the time of this session's last
// screenshot, a click shows the file as stored (here blurred) in a window of its own, and the
// next capture replaces both. Nothing is kept on the disk beyond the pending screenshots' files.
// What holds the activity uploads back, as the upload loop says it, shows on the error line
// above Logout within the dashboard's second, and goes once the uploads go through again.
TEST_F(DashboardTest, TheUploadsErrorLineShowsWhatHoldsThemBackUntilTheyGoThrough) {
    store_employee();
    DashboardUI* dashboard = open_dashboard();
    auto* line = child<QLabel>(dashboard, "upload_error_label");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isHidden());
    const std::string refusal =
        "The service refused activity (HTTP 400: applications[2][6]: expected a whole number "
        "from 0 to 86400): applications 1 to 3, no websites, 1 tick groups up to tick 5 wait on "
        "this computer.";
    activity_upload_notice().set(refusal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isHidden(); }, 5000));
    EXPECT_EQ(line->text().toStdString(), refusal);
    const QWidget* logout = child(dashboard, "logout_btn");
    EXPECT_LE(line->mapTo(&window, QPoint(0, line->height())).y(),
              logout->mapTo(&window, QPoint(0, 0)).y());
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));  // no line cut off
    activity_upload_notice().clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return line->isHidden(); }, 5000));
}

TEST_F(DashboardTest, LastScreenshotLineOpensTheStoredPictureAndTheNextReplacesIt) {
    // Local time 5 h 30 min ahead of UTC: a time shown in UTC, or off by whole hours, is wrong.
    const ProcessTimeZone half_hour_ahead("<+0530>-05:30");
    server.on(kCreate, std::vector<ScriptedReply>{
                           ScriptedReply::json(200, R"({"status": true, "data": {"id": 7}})"),
                           ScriptedReply::json(200, R"({"status": true, "data": {"id": 8}})")});
    server.on(kStop, ScriptedReply::json(200, R"({"status": true})"));
    store_employee();
    DashboardUI* dashboard = open_dashboard();
    auto* line = child<QPushButton>(dashboard, "last_screenshot_btn");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isHidden());
    press(dashboard, "start_btn");
    ASSERT_TRUE(dashboard->running());

    FakeScreenGrab grab(64, 48);
    ScreenshotController capture(grab, clock, test_settings(server.base_url()),
                                 config::paths().DB_PATH, config::paths().SCREENSHOT_FOLDER, {}, {},
                                 ScreenshotBlur::strong);
    clock.set_utc(std::chrono::sys_days{std::chrono::December / 16 / 2026} + 10h + 42min + 30s);
    ASSERT_TRUE(capture.capture_screenshot(41, 3, 7));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !line->isHidden() && line->text() == "Last screenshot 16:12"; }, 5000))
        << line->text().toStdString();

    QTest::mouseClick(line, Qt::LeftButton);
    auto* window_shown = dashboard->findChild<ScreenshotWindow*>("screenshot_window");
    ASSERT_NE(window_shown, nullptr);
    EXPECT_TRUE(window_shown->isVisible());
    EXPECT_TRUE(window_shown->isWindow());
    EXPECT_EQ(window_shown->windowTitle(), "Screenshot 16:12");
    // The picture is the stored file's, pixel for pixel: blurred, no sharp copy.
    const auto stored_picture = [] {
        Database db(config::paths().DB_PATH);
        const auto row = db.fetch_one("SELECT photo_path FROM screenshots ORDER BY id DESC");
        std::ifstream in(*as_text((*row)[0]), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        int width = 0, height = 0;
        uint8_t* rgb = WebPDecodeRGB(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                     &width, &height);
        QImage image = QImage(rgb, width, height, width * 3, QImage::Format_RGB888).copy();
        WebPFree(rgb);
        return image;
    };
    const auto shown_picture = [&] {
        return window_shown->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
    };
    EXPECT_EQ(shown_picture(), stored_picture());
    // Blurred: the sharp frame's quarters are red, green, blue and white, and the strong blur
    // reaches across this small frame, so the red corner is a mixture in which each of the
    // others shows by far more than the few levels lossy WebP alone could move it.
    const QColor corner = shown_picture().pixelColor(2, 2);
    EXPECT_LT(corner.red(), 200);
    EXPECT_GT(corner.green(), 40);
    EXPECT_GT(corner.blue(), 40);

    clock.set_utc(std::chrono::sys_days{std::chrono::December / 16 / 2026} + 10h + 44min + 5s);
    ASSERT_TRUE(capture.capture_screenshot(41, 3, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->text() == "Last screenshot 16:14"; }, 5000));
    EXPECT_EQ(window_shown->windowTitle(), "Screenshot 16:14");
    EXPECT_EQ(shown_picture(), stored_picture());
    // On the disk: the two pending screenshots' files, nothing else.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(config::paths().SCREENSHOT_FOLDER))
        ++files;
    EXPECT_EQ(files, 2u);

    // A new session: the line waits for that session's first screenshot.
    press(dashboard, "stop_btn");
    press(dashboard, "start_btn");
    EXPECT_EQ(dashboard->session_id(), 8);
    EXPECT_TRUE(line->isHidden());
    ASSERT_TRUE(wait_for_loop_starts(2));
}

}  // namespace
