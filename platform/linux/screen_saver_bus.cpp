#include "platform/linux/screen_saver_bus.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
// is_locked() is the one member other threads call.
class ScreenSaverWatch {
  public:
    ScreenSaverWatch(SdBusPtr bus, std::span<const ScreenSaverService> services,
                     std::unique_ptr<ScreenLock> fallback)
        : _bus(std::move(bus)), _fallback(std::move(fallback)), _names(services.size()) {
        for (size_t rank = 0; rank < services.size(); ++rank)
            _names[rank] = {this, services[rank], rank, {}, {}};
    }

    // Subscribes to every name first and chooses second, so that nothing between the two is
    // missed: a service's signals are heard whether or not it runs yet.
    bool subscribe() {
        for (WatchedName& watched : _names) {
            const char* name = watched.service.name;
            sd_bus_slot* slot = nullptr;
            if (sd_bus_match_signal(_bus.get(), &slot, name, watched.service.path, name,
                                    "ActiveChanged", on_active_changed, &watched) < 0)
                return false;
            watched.active_changed.reset(slot);
            const std::string owner_rule =
                std::string(
                    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop."
                    "DBus',member='NameOwnerChanged',arg0='") +
                name + "'";
            if (sd_bus_add_match(_bus.get(), &slot, owner_rule.c_str(), on_owner_changed,
                                 &watched) < 0)
                return false;
            watched.owner_changed.reset(slot);
        }
        choose();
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
            if (_choose_again) {
                _choose_again = false;
                choose();
            }
            if (sd_bus_wait(_bus.get(), kStopLookUsec) < 0)
                break;
        }
        _locked.store(false);  // nothing is seen any more
    }

    bool is_locked() {
        if (_watching.load())
            return _locked.load();
        return _fallback && _fallback->is_locked();
    }

    std::unique_ptr<ScreenLock> release_fallback() { return std::move(_fallback); }

  private:
    struct WatchedName {
        ScreenSaverWatch* watch;
        ScreenSaverService service;
        size_t rank;  // its place in the order of preference
        SdBusSlotPtr active_changed;
        SdBusSlotPtr owner_changed;
    };
    static constexpr size_t kNone = SIZE_MAX;

    // The first name that has an owner and answers, from the top of the list down to the one
    // watched now (those after it are not asked while it runs).
    void choose() {
        for (const WatchedName& watched : _names) {
            if (watched.rank == _current)
                return;
            if (!name_has_owner(_bus.get(), watched.service.name))
                continue;
            if (const std::optional<bool> active = get_active(_bus.get(), watched.service)) {
                _current = watched.rank;
                _locked.store(*active);
                _watching.store(true);
                return;
            }
        }
        _locked.store(false);
        _watching.store(false);
    }

    static int on_active_changed(sd_bus_message* signal, void* userdata, sd_bus_error*) {
        const auto* watched = static_cast<WatchedName*>(userdata);
        int active = 0;
        if (watched->rank == watched->watch->_current &&
            sd_bus_message_read(signal, "b", &active) >= 0)
            watched->watch->_locked.store(active != 0);
        return 0;
    }

    // A locker that ends while locked would leave the session "locked" for good: its going
    // counts as unlocked at once. Whoever owns the name next, and any name earlier in the list
    // that gets an owner, is asked afresh (not from inside a callback).
    static int on_owner_changed(sd_bus_message* signal, void* userdata, sd_bus_error*) {
        const auto* watched = static_cast<WatchedName*>(userdata);
        const char* name = nullptr;
        if (sd_bus_message_read(signal, "s", &name) < 0 ||
            std::string_view(name) != watched->service.name)
            return 0;
        ScreenSaverWatch& watch = *watched->watch;
        if (watched->rank == watch._current) {
            watch._locked.store(false);
            watch._current = kNone;
        }
        if (watched->rank < watch._current)
            watch._choose_again = true;
        return 0;
    }

    SdBusPtr _bus;
    std::unique_ptr<ScreenLock> _fallback;
    std::vector<WatchedName> _names;  // sized once: the matches point into it
    size_t _current = kNone;          // the rank of the name watched
    bool _choose_again = false;
    std::atomic<bool> _watching{false};
    std::atomic<bool> _locked{false};
};

class BusScreenLock final : public ScreenLock {
  public:
    explicit BusScreenLock(std::unique_ptr<ScreenSaverWatch> watch)
        : _watch(std::move(watch)), _thread([this] { _watch->run(_stop); }) {}
    ~BusScreenLock() override {
        _stop.store(true);
        _thread.join();
    }
    BusScreenLock(const BusScreenLock&) = delete;
    BusScreenLock& operator=(const BusScreenLock&) = delete;

    bool is_locked() override { return _watch->is_locked(); }

  private:
    std::unique_ptr<ScreenSaverWatch> _watch;
    std::atomic<bool> _stop{false};
    std::thread _thread;  // last: it starts once the rest is set
};

}  // namespace

std::unique_ptr<ScreenLock> make_screen_saver_bus_lock(std::span<const ScreenSaverService> services,
                                                       std::unique_ptr<ScreenLock> fallback) {
    auto bus = open_session_bus();
    if (!bus)
        return fallback;
    auto watch = std::make_unique<ScreenSaverWatch>(std::move(*bus), services, std::move(fallback));
    if (!watch->subscribe())
        return watch->release_fallback();
    return std::make_unique<BusScreenLock>(std::move(watch));
}
