// A Wayland connection and its registry, and the one event wait the backends share.
#include "platform/wayland/wayland_client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

void on_global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    static_cast<std::vector<WaylandGlobal>*>(data)->push_back({name, interface, version});
}

void on_global_remove(void* data, wl_registry*, uint32_t name) {
    auto& globals = *static_cast<std::vector<WaylandGlobal>*>(data);
    std::erase_if(globals, [name](const WaylandGlobal& global) { return global.name == name; });
}

const wl_registry_listener registry_listener{on_global, on_global_remove};

void on_callback_done(void* data, wl_callback*, uint32_t) {
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener callback_listener{on_callback_done};

}  // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open() {
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection);
    connection->_display = wl_display_connect(nullptr);
    if (connection->_display == nullptr)
        return nullptr;
    connection->_registry = wl_display_get_registry(connection->_display);
    wl_registry_add_listener(connection->_registry, &registry_listener, &connection->_globals);
    if (!connection->roundtrip())
        return nullptr;
    return connection;
}

WaylandConnection::~WaylandConnection() {
    if (_registry != nullptr)
        wl_registry_destroy(_registry);
    if (_display != nullptr)
        wl_display_disconnect(_display);
}

const WaylandGlobal* WaylandConnection::find(const wl_interface& interface) const {
    const auto found = std::find_if(_globals.begin(), _globals.end(), [&](const auto& global) {
        return global.interface == interface.name;
    });
    return found == _globals.end() ? nullptr : &*found;
}

bool WaylandConnection::offers(const wl_interface& interface) const {
    return find(interface) != nullptr;
}

uint32_t WaylandConnection::version_of(const wl_interface& interface) const {
    const WaylandGlobal* global = find(interface);
    return global == nullptr ? 0 : global->version;
}

void* WaylandConnection::bind(const wl_interface& interface, uint32_t max_version) const {
    const WaylandGlobal* global = find(interface);
    if (global == nullptr)
        return nullptr;
    const uint32_t version =
        std::min({global->version, max_version, static_cast<uint32_t>(interface.version)});
    return wl_registry_bind(_registry, global->name, &interface, version);
}

bool WaylandConnection::roundtrip(std::chrono::milliseconds timeout) {
    bool done = false;
    WaylandPtr<wl_callback, wl_callback_destroy> callback(wl_display_sync(_display));
    wl_callback_add_listener(callback.get(), &callback_listener, &done);
    return dispatch_until(
        _display, [&] { return done; }, timeout);
}

WaitOutcome dispatch_events(wl_display* display, std::chrono::milliseconds timeout, int stop_fd) {
    // Events another call already read stay queued: they are dispatched before any wait.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0)
            return WaitOutcome::broken;
    }
    // A full socket buffer (EAGAIN) flushes at the next call; anything else is a dead peer.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return WaitOutcome::broken;
    }
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int count = stop_fd >= 0 ? 2 : 1;
    int ready = 0;
    do {
        ready = poll(fds, count, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        wl_display_cancel_read(display);
        if (ready < 0)
            return WaitOutcome::broken;
        return count == 2 && (fds[1].revents & POLLIN) ? WaitOutcome::stopped
                                                       : WaitOutcome::timed_out;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
        return WaitOutcome::broken;
    if (count == 2 && (fds[1].revents & POLLIN))
        return WaitOutcome::stopped;
    return WaitOutcome::dispatched;
}

StopSignal::StopSignal() : _fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (_fd >= 0)
        close(_fd);
}

void StopSignal::signal() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(_fd, &one, sizeof one);
}
