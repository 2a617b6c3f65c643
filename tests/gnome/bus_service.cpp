#include "tests/gnome/bus_service.h"

#include <future>
#include <stdexcept>

BusService::BusService() {
    auto bus = open_session_bus();
    if (!bus)
        throw std::runtime_error(bus.error().message);
    _bus = std::move(*bus);
    _thread = std::thread([this] { _loop(); });
}

BusService::~BusService() {
    _stop = true;
    _thread.join();
    _slots.clear();
}

void BusService::run(const std::function<void(sd_bus*)>& task) {
    std::promise<void> done;
    {
        std::lock_guard lock(_mutex);
        _tasks.push_back([&] {
            task(_bus.get());
            done.set_value();
        });
    }
    done.get_future().wait();
}

void BusService::add_object(const char* path, const char* interface, const sd_bus_vtable* vtable,
                            void* userdata) {
    int result = 0;
    run([&](sd_bus* bus) {
        sd_bus_slot* slot = nullptr;
        result = sd_bus_add_object_vtable(bus, &slot, path, interface, vtable, userdata);
        if (result >= 0)
            _slots.emplace_back(slot);
    });
    if (result < 0)
        throw std::runtime_error(std::string("cannot export ") + path);
}

void BusService::own_name(const char* name, bool wait_in_queue) {
    int result = 0;
    run([&](sd_bus* bus) {
        result = sd_bus_request_name(bus, name, wait_in_queue ? SD_BUS_NAME_QUEUE : 0);
    });
    if (result < 0)
        throw std::runtime_error(std::string("cannot own ") + name);
}

void BusService::_loop() {
    while (!_stop) {
        while (sd_bus_process(_bus.get(), nullptr) > 0) {
        }
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(_mutex);
            tasks.swap(_tasks);
        }
        for (auto& task : tasks)
            task();
        sd_bus_flush(_bus.get());
        sd_bus_wait(_bus.get(), 5000);  // µs: tasks are picked up within 5 ms
    }
}

std::string request_path_sender(const char* unique_name) {
    std::string sender = unique_name != nullptr ? unique_name : "";
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    for (char& c : sender) {
        if (c == '.')
            c = '_';
    }
    return sender;
}
