#include "platform/linux/screen_saver_bus.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/gnome/session_bus.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kCallTimeout = 5s;
// How often the watch looks whether its owner is going away; it sleeps in the bus otherwise.
constexpr uint64_t kStopLookUsec = 200000;

// The service's answer to GetActive; no value when it gives none (not running, or a service
// of that name without the method, as GNOME's proxy of the freedesktop name).
std::optional<bool> get_active(sd_bus* bus, const ScreenSaverService& service) {
    auto call = new_method_call(bus, service.name, service.path, service.name, "GetActive");
    if (!call)
        return std::nullopt;
    auto reply = call_method(bus, call->get(), kCallTimeout);
    int active = 0;
    if (!reply || sd_bus_message_read(reply->get(), "b", &active) < 0)
        return std::nullopt;
    return active != 0;
}

// Owns the connection and its matches; after start, only the watch's thread touches them.
class ScreenSaverWatch {
  public:
    ScreenSaverWatch(SdBusPtr bus, ScreenSaverService service)
        : _bus(std::move(bus)), _service(service) {}

    // Subscribes first and asks second, so that a change between the two is not missed.
    bool subscribe() {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(_bus.get(), &slot, _service.name, _service.path, _service.name,
                                "ActiveChanged", on_active_changed, this) < 0)
            return false;
        _active_changed.reset(slot);
        const std::string owner_rule =
            std::string(
                "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop."
                "DBus',member='NameOwnerChanged',arg0='") +
            _service.name + "'";
        if (sd_bus_add_match(_bus.get(), &slot, owner_rule.c_str(), on_owner_changed, this) < 0)
            return false;
        _owner_changed.reset(slot);
        const std::optional<bool> active = get_active(_bus.get(), _service);
        if (!active)
            return false;
        locked->store(*active);
        return true;
    }

    // Until `stop`, or until the session bus goes away.
    void run(const std::atomic<bool>& stop) {
        while (!stop.load()) {
            int processed = 0;
            while ((processed = sd_bus_process(_bus.get(), nullptr)) > 0) {
            }
            if (processed < 0)
                break;
            if (_ask_again) {
                _ask_again = false;
                locked->store(get_active(_bus.get(), _service).value_or(false));
            }
            if (sd_bus_wait(_bus.get(), kStopLookUsec) < 0)
                break;
        }
        locked->store(false);  // nothing is seen any more
    }

    std::shared_ptr<std::atomic<bool>> locked = std::make_shared<std::atomic<bool>>(false);

  private:
    static int on_active_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
        int active = 0;
        if (sd_bus_message_read(signal, "b", &active) >= 0)
            static_cast<ScreenSaverWatch*>(self)->locked->store(active != 0);
        return 0;
    }

    // A locker that ends while locked would leave the session "locked" for good: its going
    // counts as unlocked, and a new owner of the name is asked afresh.
    static int on_owner_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
        const char* name = nullptr;
        const char* old_owner = nullptr;
        const char* new_owner = nullptr;
        if (sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) < 0)
            return 0;
        auto* watch = static_cast<ScreenSaverWatch*>(self);
        if (new_owner == nullptr || *new_owner == '\0') {
            watch->locked->store(false);
        } else {
            watch->_ask_again = true;  // not from inside a callback
        }
        return 0;
    }

    SdBusPtr _bus;
    ScreenSaverService _service;
    SdBusSlotPtr _active_changed;
    SdBusSlotPtr _owner_changed;
    bool _ask_again = false;
};

class BusScreenLock final : public ScreenLock {
  public:
    explicit BusScreenLock(std::unique_ptr<ScreenSaverWatch> watch)
        : _locked(watch->locked),
          _thread([this, watch = std::move(watch)] { watch->run(_stop); }) {}
    ~BusScreenLock() override {
        _stop.store(true);
        _thread.join();
    }
    BusScreenLock(const BusScreenLock&) = delete;
    BusScreenLock& operator=(const BusScreenLock&) = delete;

    bool is_locked() override { return _locked->load(); }

  private:
    std::shared_ptr<std::atomic<bool>> _locked;
    std::atomic<bool> _stop{false};
    std::thread _thread;  // last: it starts once the rest is set
};

}  // namespace

std::unique_ptr<ScreenLock> make_screen_saver_bus_lock(
    std::span<const ScreenSaverService> services) {
    for (const ScreenSaverService& service : services) {
        auto bus = open_session_bus();
        if (!bus)
            return nullptr;
        // A name that nothing owns now is not started on demand for this question.
        if (!name_has_owner(bus->get(), service.name))
            continue;
        auto watch = std::make_unique<ScreenSaverWatch>(std::move(*bus), service);
        if (watch->subscribe())
            return std::make_unique<BusScreenLock>(std::move(watch));
    }
    return nullptr;
}
