// Activity on wlroots compositors: the compositor says when the seat has had no input for 10 s
// ("idled") and when input comes again ("resumed"); it reports no single key or move. So from
// "resumed" until "idled" the watch reports input once a second, which keeps the idle monitor's
// last input time as fresh as the compositor's own view, and reports nothing while idle.
// ext_idle_notifier_v1 is preferred (version 2's input-idle notification ignores idle
// inhibitors such as a playing video); org_kde_kwin_idle is the older form sway 1.7 offers.
#include <atomic>
#include <mutex>
#include <thread>

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wlroots_desktop.h"

namespace {

using namespace std::chrono_literals;

constexpr auto idle_timeout = 10s;
constexpr auto report_interval = 1s;

// The one watch: its own connection and thread, for as long as the hooks live.
class IdleWatch {
  public:
    IdleWatch(std::unique_ptr<WaylandConnection> connection, InputCallback on_input)
        : _connection(std::move(connection)), _on_input(std::move(on_input)) {}

    ~IdleWatch() {
        _stop.signal();
        if (_thread.joinable())
            _thread.join();
    }

    // False when the compositor offers neither notifier (or no seat to watch).
    bool start() {
        _seat.reset(static_cast<wl_seat*>(_connection->bind(wl_seat_interface, 1)));
        if (!_seat)
            return false;
        const auto timeout_ms = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(idle_timeout).count());
        _notifier.reset(static_cast<ext_idle_notifier_v1*>(
            _connection->bind(ext_idle_notifier_v1_interface, 2)));
        if (_notifier) {
            _notification.reset(ext_idle_notifier_v1_get_version(_notifier.get()) >= 2
                                    ? ext_idle_notifier_v1_get_input_idle_notification(
                                          _notifier.get(), timeout_ms, _seat.get())
                                    : ext_idle_notifier_v1_get_idle_notification(
                                          _notifier.get(), timeout_ms, _seat.get()));
            ext_idle_notification_v1_add_listener(_notification.get(), &notification_listener,
                                                  this);
        } else {
            _kde_idle.reset(
                static_cast<org_kde_kwin_idle*>(_connection->bind(org_kde_kwin_idle_interface, 1)));
            if (!_kde_idle)
                return false;
            _kde_timeout.reset(
                org_kde_kwin_idle_get_idle_timeout(_kde_idle.get(), _seat.get(), timeout_ms));
            org_kde_kwin_idle_timeout_add_listener(_kde_timeout.get(), &kde_listener, this);
        }
        if (!_connection->roundtrip())
            return false;
        _thread = std::thread([this] { listen(); });
        return true;
    }

  private:
    void listen() {
        // A new watch starts out not idle: the user counts as active until the compositor says
        // otherwise, as after "resumed".
        auto next_report = std::chrono::steady_clock::now();
        for (;;) {
            auto wait = std::chrono::milliseconds(-1);
            if (!_idle) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= next_report) {
                    _on_input();
                    next_report = now + report_interval;
                }
                wait = std::chrono::ceil<std::chrono::milliseconds>(next_report - now);
            }
            const bool was_idle = _idle;
            const WaitOutcome outcome = dispatch_events(_connection->display(), wait, _stop.fd());
            // A compositor that went away says nothing more: no further activity is claimed.
            if (outcome == WaitOutcome::stopped || outcome == WaitOutcome::broken)
                return;
            if (was_idle && !_idle)
                next_report = std::chrono::steady_clock::now();  // "resumed" is input now
        }
    }

    static void on_idled(void* data) { static_cast<IdleWatch*>(data)->_idle = true; }
    static void on_resumed(void* data) { static_cast<IdleWatch*>(data)->_idle = false; }

    static void on_notification_idled(void* data, ext_idle_notification_v1*) { on_idled(data); }
    static void on_notification_resumed(void* data, ext_idle_notification_v1*) { on_resumed(data); }
    static void on_kde_idle(void* data, org_kde_kwin_idle_timeout*) { on_idled(data); }
    static void on_kde_resumed(void* data, org_kde_kwin_idle_timeout*) { on_resumed(data); }

    static constexpr ext_idle_notification_v1_listener notification_listener{
        on_notification_idled, on_notification_resumed};
    static constexpr org_kde_kwin_idle_timeout_listener kde_listener{on_kde_idle, on_kde_resumed};

    // Declared first, so that it is closed after every object made on it.
    std::unique_ptr<WaylandConnection> _connection;
    InputCallback _on_input;
    WaylandPtr<wl_seat, wl_seat_destroy> _seat;
    WaylandPtr<ext_idle_notifier_v1, ext_idle_notifier_v1_destroy> _notifier;
    WaylandPtr<ext_idle_notification_v1, ext_idle_notification_v1_destroy> _notification;
    WaylandPtr<org_kde_kwin_idle, org_kde_kwin_idle_destroy> _kde_idle;
    WaylandPtr<org_kde_kwin_idle_timeout, org_kde_kwin_idle_timeout_release> _kde_timeout;
    bool _idle = false;  // touched by the watch's thread only
    StopSignal _stop;
    std::thread _thread;
};

bool offers_idle_notifier(const WaylandConnection& connection) {
    return connection.offers(wl_seat_interface) &&
           (connection.offers(ext_idle_notifier_v1_interface) ||
            connection.offers(org_kde_kwin_idle_interface));
}

class WlrootsInputHooks final : public InputHooks {
  public:
    // One idle watch stands for both listeners: the compositor does not tell keys from moves.
    Status<> start_mouse_listener(InputCallback on_input) override {
        return start_watch(std::move(on_input));
    }
    Status<> start_keyboard_listener(InputCallback on_input) override {
        return start_watch(std::move(on_input));
    }

  private:
    Status<> start_watch(InputCallback on_input) {
        std::lock_guard lock(_mutex);
        if (_watch)
            return Ok{};
        auto connection = WaylandConnection::open();
        if (!connection)
            return Error{"The activity watch cannot connect to the Wayland compositor."};
        auto watch = std::make_unique<IdleWatch>(std::move(connection), std::move(on_input));
        if (!watch->start())
            return Error{"The Wayland compositor offers no idle notifications to watch."};
        _watch = std::move(watch);
        return Ok{};
    }

    std::mutex _mutex;
    std::unique_ptr<IdleWatch> _watch;
};

}  // namespace

std::unique_ptr<InputHooks> make_wlroots_input_hooks() {
    const auto connection = WaylandConnection::open();
    if (!connection || !offers_idle_notifier(*connection))
        return nullptr;
    return std::make_unique<WlrootsInputHooks>();
}
