#pragma once
// A service on the session bus for tests: its own connection, used only by its own thread.
// Method handlers run there, and the test reaches the service's state through run().
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gnome/session_bus.h"

class BusService {
  public:
    BusService();
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // Runs the task on the service's thread and returns when it is done.
    void run(const std::function<void(sd_bus*)>& task);
    // Exports an object (the vtable must outlive the service) and then takes the names, so
    // that a client that sees a name finds the object.
    void add_object(const char* path, const char* interface, const sd_bus_vtable* vtable,
                    void* userdata);
    // With `wait_in_queue`, a name owned already is taken once its owner goes.
    void own_name(const char* name, bool wait_in_queue = false);

  private:
    void _loop();

    SdBusPtr _bus;
    std::vector<SdBusSlotPtr> _slots;
    std::mutex _mutex;
    std::vector<std::function<void()>> _tasks;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// The sender part of a portal Request path: the unique name without ':' and with '_' for '.'.
std::string request_path_sender(const char* unique_name);
