#pragma once
// A child process with its standard output and error read through pipes; killed and reaped on
// destruction if it still runs, so a failed assertion leaves nothing behind.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct Finished {
    int exit_code = -1;  // -1 when ended by a signal
    std::string out;
    std::string err;
};

class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, or nothing when none comes in time or the output ends.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    void send_signal(int signal);
    // Reads the rest of both outputs and waits for the end (at most `timeout`, then kills it).
    Finished wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  private:
    bool pump(std::chrono::milliseconds timeout);

    pid_t _pid = -1;
    int _out = -1;
    int _err = -1;
    std::string _out_buffer;  // stdout not yet returned by read_line
    std::string _err_buffer;
};

// Runs to the end and gives everything it wrote.
Finished run_to_end(const std::vector<std::string>& argv);
