#pragma once
// How the logic reaches the screen. The Qt layer implements it; tests implement it with a
// recorder. Every call but post() must be made on the UI thread.
#include <functional>
#include <string>

class UiBridge {
  public:
    virtual ~UiBridge() = default;
    // Runs the task on the UI thread after delay_ms (0: as soon as the UI loop is free).
    // Safe to call from any thread.
    virtual void post(std::function<void()> task, int delay_ms) = 0;
    // Modal boxes: they return when the user has closed them.
    virtual void show_error(const std::string& title, const std::string& text) = 0;
    virtual void show_info(const std::string& title, const std::string& text) = 0;
    // Replace whatever the main window holds with the dashboard or the login screen.
    virtual void show_dashboard() = 0;
    virtual void show_login() = 0;
};
