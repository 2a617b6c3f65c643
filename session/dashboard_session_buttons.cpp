// The dashboard's session buttons: Start and Stop, the session timer, Logout and the stop before
// a quit, with the work-session requests they send and the loops they start and end.
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "core/clock.h"
#include "core/config.h"
#include "core/diagnostics.h"
#include "core/ui_bridge.h"
#include "login/loginController.h"
#include "loops/session_loops.h"
#include "session/dashboard_ui.h"

namespace {

// An unexpected failure of a work-session call (no answer in time, an answer that cannot be
// read, a failed write) is written as the application writes any error that escapes a UI
// handler, and shown in an "Error" box: the user has waited for it and must see why nothing
// started or stopped.
constexpr const char* kHandlerErrorPrefix = "Exception in UI handler:";

// The wait cursor over the program's windows while the UI thread waits for the service, which
// keeps the window from redrawing; restored before any box shows.
class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

std::string format_elapsed(std::chrono::steady_clock::duration elapsed) {
    const long long total =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total % 3600 / 60,
                  total % 60);
    return text;
}

void DashboardUI::start_session() {
    if (_start_btn == nullptr)
        return;  // built without an employee
    _start_btn->hide();
    _stop_btn->show();
    config::tracking_active = true;
    // Only after a Stop that the service refused (or that failed): that session still runs on
    // the service, so no request is sent, and its loops that ended with the flag run again.
    if (_running) {
        _loops.resume_session(*_session_id);
        return;
    }

    const Result<SessionStartResult> result = [this] {
        const WaitCursor waiting;
        return _ws_controller.start_session(_emp_id, _company_id, _active_token);
    }();
    if (!result) {
        _report_failure(result.error().message);
        return;
    }
    if (!result->session_id) {
        _controller.ui().show_error("Error", result->message.value_or(std::string()));
        return;
    }
    _session_id = result->session_id;
    _last_screenshot_btn->hide();  // the line names this session's screenshots only
    _shown_screenshot = 0;
    _running = true;
    _start_time = _clock.monotonic_now();
    update_timer();
    _loops.start_session({_company_id, _emp_id, _active_token, *_session_id});
}

void DashboardUI::stop_session() {
    (void)_stop();
}

bool DashboardUI::_stop() {
    if (_start_btn == nullptr)
        return true;
    _stop_btn->hide();
    _start_btn->show();
    config::tracking_active = false;
    if (!_running)
        return true;

    const Result<SessionStopResult> result = [this] {
        const WaitCursor waiting;
        return _ws_controller.stop_session(_emp_id, *_session_id, _active_token);
    }();
    if (!result) {
        _report_failure(result.error().message);
        return false;
    }
    if (!result->stopped) {
        // The session still runs on the service, so the timer goes on counting.
        _controller.ui().show_error("Error", result->message.value_or(std::string()));
        return true;
    }
    _running = false;
    // Closed: its loops end now, not at their next look at the flag, which a later Start sets
    // again even when the service refuses it.
    _loops.stop_session(*_session_id);
    _controller.ui().show_info("Stopped", "Session stopped successfully");
    return true;
}

void DashboardUI::stop_for_quit() {
    config::tracking_active = false;
    if (!_running)
        return;
    const Result<SessionStopResult> result =
        _ws_controller.stop_session(_emp_id, *_session_id, _active_token);
    if (!result)
        print_diagnostic(kHandlerErrorPrefix, result.error().message);
    else if (!result->stopped)
        print_diagnostic("Stop refused:", result->message.value_or(std::string()));
    else
        _running = false;
    _loops.stop_session(*_session_id);
}

void DashboardUI::_report_failure(const std::string& message) {
    print_diagnostic(kHandlerErrorPrefix, message);
    _controller.ui().show_error("Error", message);
}

void DashboardUI::update_timer() {
    if (!_running || _timer_label == nullptr)
        return;
    // Worked out from the monotonic clock at each tick: late ticks (a request or a box holding
    // the UI thread) do not make it drift, and wall-clock changes do not move it.
    _timer_label->setText(
        QString::fromStdString(format_elapsed(_clock.monotonic_now() - _start_time)));
    _tick->start(kTickMs);
}

void DashboardUI::logout() {
    if (_running && !_stop())
        return;
    // A session whose Stop was refused stays open on the service, but no Start of this
    // dashboard can come back to it: its loops end here, before another employee may sign in.
    if (_session_id)
        _loops.stop_session(*_session_id);
    if (_tick != nullptr)
        _tick->stop();
    // Clears the window (this screen is deleted once the handler has returned) and shows the
    // login screen with the same controller.
    _controller.ui().show_login();
}
