#pragma once
// A UiBridge for logic tests without widgets: posted tasks wait in a queue until the test runs
// them on its own thread (standing in for the UI thread); boxes and screen switches are
// recorded.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/ui_bridge.h"

class RecordingUiBridge final : public UiBridge {
  public:
    struct Box {
        std::string title;
        std::string text;
    };

    void post(std::function<void()> task, int /*delay_ms*/) override {
        // Notified under the lock: once the test has run the task it may destroy this object,
        // and the posting thread must be done with it by then.
        std::lock_guard lock(_mutex);
        _tasks.push_back(std::move(task));
        _posted.notify_all();
    }
    void show_error(const std::string& title, const std::string& text) override {
        boxes.push_back({title, text});
    }
    void show_info(const std::string& title, const std::string& text) override {
        boxes.push_back({title, text});
    }
    void show_dashboard() override { ++dashboards; }
    void show_login() override { ++logins; }

    // Runs the next posted task; false when none came within the timeout.
    bool run_next(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        std::function<void()> task;
        {
            std::unique_lock lock(_mutex);
            if (!_posted.wait_for(lock, timeout, [this] { return !_tasks.empty(); }))
                return false;
            task = std::move(_tasks.front());
            _tasks.pop_front();
        }
        task();
        return true;
    }

    std::vector<Box> boxes;
    int dashboards = 0;
    int logins = 0;

  private:
    std::mutex _mutex;
    std::condition_variable _posted;
    std::deque<std::function<void()>> _tasks;
};
