// Activity on GNOME from Mutter's idle monitor: an idle watch of 10 s and a user-active watch,
// both reported by the WatchFired signal. Mutter sees every input of the session, so the user
// counts as active unless it has said idle. The user-active watch is one-shot: it is added
// again at each idle.
//
// The interface tells the tracker of input, not of idleness: while Mutter says the user is
// active the listener reports input once a second, and stops at idle, so that
// keyboard_mouse::is_user_active keeps its meaning.
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/gnome/gnome_desktop.h"
#include "platform/gnome/session_bus.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kIdleMonitorService = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kIdleMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kIdleMonitorInterface = "org.gnome.Mutter.IdleMonitor";
constexpr uint64_t kIdleAfterMs = 10000;  // the tracking loop's activity window
constexpr auto kReportInterval = 1s;
constexpr auto kCallTimeout = 5s;

// One method call on the idle monitor that answers with one value of `type`.
template <class T>
Result<T> call_idle_monitor(sd_bus* bus, const char* member, const char* type,
                            const char* argument_type = nullptr, uint64_t argument = 0) {
    auto call =
        new_method_call(bus, kIdleMonitorService, kIdleMonitorPath, kIdleMonitorInterface, member);
    if (!call)
        return call.error();
    if (argument_type != nullptr)
        sd_bus_message_append(call->get(), argument_type, argument);
    auto reply = call_method(bus, call->get(), kCallTimeout);
    if (!reply)
        return reply.error();
    T value{};
    if (type != nullptr && sd_bus_message_read(reply->get(), type, &value) < 0)
        return Error{std::string("Mutter's idle monitor gave an unreadable answer to ") + member};
    return value;
}

// Owns the listener's connection and its watches; lives on the listener's thread.
class MutterActivityWatch {
  public:
    static Result<std::unique_ptr<MutterActivityWatch>> start(InputCallback on_input) {
        auto bus = open_session_bus();
        if (!bus)
            return bus.error();
        std::unique_ptr<MutterActivityWatch> watch(
            new MutterActivityWatch(std::move(*bus), std::move(on_input)));
        if (auto started = watch->_subscribe(); !started)
            return started.error();
        return watch;
    }

    // Runs until the session bus goes away.
    void run() {
        auto next_tick = std::chrono::steady_clock::now();
        for (;;) {
            int processed = 0;
            while ((processed = sd_bus_process(_bus.get(), nullptr)) > 0) {
            }
            if (processed < 0)
                return;
            auto now = std::chrono::steady_clock::now();
            if (_resumed) {
                _resumed = false;
                next_tick = now;
            }
            if (now >= next_tick) {
                if (!_idle)
                    _on_input();
                else if (_active_watch == 0)
                    _arm_active_watch();  // the last try failed
                next_tick = now + kReportInterval;
            }
            // Idle with a watch armed: nothing to do until Mutter speaks.
            const bool waiting_for_mutter = _idle && _active_watch != 0;
            const auto wait =
                waiting_for_mutter
                    ? UINT64_MAX
                    : static_cast<uint64_t>(
                          std::chrono::duration_cast<std::chrono::microseconds>(next_tick - now)
                              .count());
            if (sd_bus_wait(_bus.get(), wait) < 0)
                return;
        }
    }

  private:
    MutterActivityWatch(SdBusPtr bus, InputCallback on_input)
        : _bus(std::move(bus)), _on_input(std::move(on_input)) {}

    Status<> _subscribe() {
        sd_bus_slot* slot = nullptr;
        if (const int result =
                sd_bus_match_signal(_bus.get(), &slot, nullptr, kIdleMonitorPath,
                                    kIdleMonitorInterface, "WatchFired", on_watch_fired, this);
            result < 0)
            return Error{"cannot listen to Mutter's idle monitor: " + describe_errno(result)};
        _match.reset(slot);
        auto idle_watch =
            call_idle_monitor<uint32_t>(_bus.get(), "AddIdleWatch", "u", "t", kIdleAfterMs);
        if (!idle_watch)
            return idle_watch.error();
        _idle_watch = *idle_watch;
        auto idle_ms = call_idle_monitor<uint64_t>(_bus.get(), "GetIdletime", "t");
        if (!idle_ms)
            return idle_ms.error();
        if (*idle_ms >= kIdleAfterMs)
            _become_idle();
        return Ok{};
    }

    static int on_watch_fired(sd_bus_message* signal, void* self, sd_bus_error*) {
        uint32_t id = 0;
        if (sd_bus_message_read(signal, "u", &id) >= 0)
            static_cast<MutterActivityWatch*>(self)->_watch_fired(id);
        return 0;
    }

    void _watch_fired(uint32_t id) {
        if (id == _idle_watch && !_idle) {
            _become_idle();
        } else if (id != 0 && id == _active_watch) {
            _active_watch = 0;  // Mutter has removed it
            _resume();
        }
    }

    void _become_idle() {
        _idle = true;
        _arm_active_watch();
    }

    // Without the watch the user's return would go unseen: a failure leaves it to the next
    // tick to try again, and the user counts as idle meanwhile.
    void _arm_active_watch() {
        auto active_watch = call_idle_monitor<uint32_t>(_bus.get(), "AddUserActiveWatch", "u");
        if (!active_watch)
            return;
        _active_watch = *active_watch;
        // Input between the idle signal and the new watch fires nothing: look once more.
        auto idle_ms = call_idle_monitor<uint64_t>(_bus.get(), "GetIdletime", "t");
        if (idle_ms && *idle_ms < kIdleAfterMs) {
            (void)call_idle_monitor<uint32_t>(_bus.get(), "RemoveWatch", nullptr, "u",
                                              _active_watch);
            _active_watch = 0;
            _resume();
        }
    }

    void _resume() {
        _idle = false;
        _resumed = true;
    }

    SdBusPtr _bus;
    SdBusSlotPtr _match;
    InputCallback _on_input;
    uint32_t _idle_watch = 0;
    uint32_t _active_watch = 0;  // 0: none pending
    bool _idle = false;
    bool _resumed = false;  // report input at once
};

class GnomeInputHooks final : public InputHooks {
  public:
    // One watch serves both listeners: Mutter does not tell the keyboard from the mouse.
    Status<> start_mouse_listener(InputCallback on_input) override {
        auto watch = MutterActivityWatch::start(std::move(on_input));
        if (!watch)
            return Error{"The activity listener needs Mutter's idle monitor: " +
                         watch.error().message};
        std::thread([watch = std::move(*watch)] { watch->run(); }).detach();
        return Ok{};
    }
    Status<> start_keyboard_listener(InputCallback) override { return Ok{}; }
};

}  // namespace

std::unique_ptr<InputHooks> make_gnome_input_hooks() {
    auto bus = open_session_bus();
    if (!bus || !call_idle_monitor<uint64_t>(bus->get(), "GetIdletime", "t"))
        return nullptr;
    return std::make_unique<GnomeInputHooks>();
}
