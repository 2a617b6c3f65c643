#pragma once
// The dashboard: who is logged in, the session timer, Start/Stop, today's summary, the task
// note, Logout. It opens and closes work sessions (blocking the UI thread for the request,
// which is bounded as a whole, under the wait cursor), sets and clears
// config::tracking_active, and starts a session's loops through SessionLoops after a
// successful Start.
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "session/desktop_coverage.h"
#include "session/work_session_controller.h"
#include "store/database.h"

class Clock;
class LoginController;
class QLabel;
class QPushButton;
class QTimer;
class ScreenshotWindow;
class SessionLoops;

// The timer's text: hours:minutes:seconds from whole seconds (the fraction cut off), each at
// least two digits; hours do not wrap at 24.
std::string format_elapsed(std::chrono::steady_clock::duration elapsed);

// The screen's outer frame; whoever owns the window puts it there (MainWindow's set_content).
class DashboardUI : public QWidget {
    Q_OBJECT
  public:
    // Opens its own connection (5 s busy time-out) and its work session controller, reads the
    // stored employee and builds the screen. Without an employee: the "No employee found!" box
    // and an empty screen. Throws DbError when the database cannot be opened. `coverage`: what
    // can be tracked on this desktop; what cannot is named in one line above Logout.
    DashboardUI(LoginController& controller, SessionLoops& loops, Clock& clock,
                DesktopCoverage coverage = {});

    // The session buttons' state machine (dashboard_session_buttons.cpp).
    // The Start button: opens a work session and starts its loops.
    void start_session();
    // The Stop button: closes the work session.
    void stop_session();
    // One tick of the session timer; schedules the next while a session runs.
    void update_timer();
    // The Logout button: Stop when running, then the login screen.
    void logout();
    // Before the program ends on a request to quit: closes a running work session as Stop
    // does, but says what went wrong on the diagnostic output rather than in a box (no one may
    // be there to answer one), and ends the session's loops whatever the service answered.
    void stop_for_quit();

    bool running() const { return _running; }
    std::optional<int64_t> session_id() const { return _session_id; }

  private:
    // The session timer's tick, and how often the lines above Logout look for news.
    static constexpr int kTickMs = 1000;

    // The screen (dashboard_ui.cpp).
    void _render_dashboard();
    void _build_screen();
    // The error line of the activity uploads, from what the upload loop last said; hidden while
    // the uploads go through. Run by a timer every second.
    void _show_upload_notice();

    // The session buttons' state machine (dashboard_session_buttons.cpp).
    // Stop as the button runs it; false when the controller failed unexpectedly (the error is
    // then on the diagnostic output and in a box), which ends a Logout before the window is
    // cleared.
    bool _stop();
    // An unexpected failure of a work-session call: the diagnostic line and the "Error" box.
    void _report_failure(const std::string& message);

    // The last-screenshot line (dashboard_last_screenshot.cpp).
    // When this session's last screenshot was taken; a click shows it. Hidden until there is one.
    QPushButton* _build_last_screenshot_line();
    // The "Last screenshot HH:MM" line above Logout, for this session's newest screenshot; an
    // open screenshot window is filled with it too. Run by a timer every second.
    void _show_last_screenshot();
    // The line's click: the screenshot in a window of its own.
    void _open_screenshot_window();

    LoginController& _controller;
    SessionLoops& _loops;
    Clock& _clock;
    DesktopCoverage _coverage;
    Database _db;
    std::optional<int64_t> _session_id;
    bool _running = false;
    WorkSessionController _ws_controller;

    // The stored employee, read once.
    int64_t _emp_id = 0;
    std::string _emp_name;
    std::string _emp_email;
    int64_t _company_id = 0;
    std::optional<std::string> _active_token;
    std::optional<std::string> _toddays_worked_time;
    std::optional<std::string> _toddays_active_time;
    std::optional<std::string> _toddays_inactive_time;
    std::optional<std::string> _task_note;

    QLabel* _timer_label = nullptr;
    QPushButton* _start_btn = nullptr;
    QPushButton* _stop_btn = nullptr;
    QLabel* _total_worked_label = nullptr;
    QLabel* _active_label = nullptr;
    QLabel* _inactive_label = nullptr;
    QWidget* _task_frame = nullptr;
    QTimer* _tick = nullptr;  // one pending tick at most; dies with the widgets
    QLabel* _upload_error_label = nullptr;
    QPushButton* _last_screenshot_btn = nullptr;
    QTimer* _screenshot_watch = nullptr;
    ScreenshotWindow* _screenshot_window = nullptr;  // a child: closed with the dashboard
    uint64_t _shown_screenshot = 0;                  // the number of the one on show
    std::chrono::steady_clock::time_point _start_time{};
};
