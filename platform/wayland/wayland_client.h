#pragma once
// The pieces every Wayland backend shares: a connection with the registry's globals, RAII owners
// for protocol objects, and waiting for events with a time limit or a stop signal.
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Owns one protocol object: `destroy` is the request (or wl_proxy_destroy) that frees it.
template <class T, void (*destroy)(T*)>
struct WaylandDeleter {
    void operator()(T* object) const { destroy(object); }
};
template <class T, void (*destroy)(T*)>
using WaylandPtr = std::unique_ptr<T, WaylandDeleter<T, destroy>>;

struct WaylandGlobal {
    uint32_t name = 0;
    std::string interface;
    uint32_t version = 0;
};

// One client connection to the compositor named by WAYLAND_DISPLAY, and the globals its
// registry announced. Protocol objects made on it must be destroyed before it.
class WaylandConnection {
  public:
    // Null when there is no compositor to connect to.
    static std::unique_ptr<WaylandConnection> open();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return _display; }
    bool offers(const wl_interface& interface) const;
    // Binds the global of that interface at the highest version both sides speak, up to
    // max_version; null when the compositor does not offer it.
    void* bind(const wl_interface& interface, uint32_t max_version) const;
    uint32_t version_of(const wl_interface& interface) const;

    // Sends what is queued and waits until the compositor has handled it and sent its answers
    // (false: the connection is broken or the compositor did not answer in time).
    bool roundtrip(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    WaylandConnection() = default;
    const WaylandGlobal* find(const wl_interface& interface) const;

    wl_display* _display = nullptr;
    wl_registry* _registry = nullptr;
    std::vector<WaylandGlobal> _globals;
};

enum class WaitOutcome { dispatched, timed_out, stopped, broken };

// Reads and dispatches what has arrived, waiting at most `timeout` for something to come
// (negative: no limit). A readable `stop_fd` (>= 0) ends the wait with `stopped`.
WaitOutcome dispatch_events(wl_display* display, std::chrono::milliseconds timeout,
                            int stop_fd = -1);

// Dispatches until `done` is true; false when the connection broke or `timeout` passed first.
template <class Predicate>
bool dispatch_until(wl_display* display, Predicate done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (dispatch_events(display, left) == WaitOutcome::broken)
            return false;
    }
    return true;
}

// An eventfd that a thread's wait watches: signal() wakes it for good.
class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    int fd() const { return _fd; }
    void signal();

  private:
    int _fd = -1;
};
