#pragma once
// What the service process (and the machine) used over the measured window: CPU time from
// /proc/PID/stat, bytes written to storage from /proc/PID/io, the machine's busy time.
#include <string>

class UsageWindow {
  public:
    explicit UsageWindow(int service_pid) : _pid(service_pid) {}
    void begin() { _begin = read(); }
    void end() { _end = read(); }
    // Per second of the window, and per upload acknowledged in it.
    void report(double window_seconds, int uploads) const;

  private:
    struct Usage {
        double service_ticks = 0, service_write_bytes = 0, busy_ticks = 0;
        std::string load_average;
    };
    Usage read() const;

    int _pid;
    Usage _begin, _end;
};
