#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int failed = posix_spawn(&_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    _out = out_pipe[0];
    _err = err_pipe[0];
    if (failed != 0) {
        _pid = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    if (_pid > 0) {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0)
        close(_out);
    if (_err >= 0)
        close(_err);
}

// Reads what is ready on either pipe; false when both have ended or nothing came in time.
bool ChildProcess::pump(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{_out, POLLIN, 0}, {_err, POLLIN, 0}};
    if (_out < 0 && _err < 0)
        return false;
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
            close(fds[i].fd);
            (i == 0 ? _out : _err) = -1;
        } else {
            (i == 0 ? _out_buffer : _err_buffer).append(buffer, static_cast<size_t>(got));
        }
    }
    return true;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = _out_buffer.find('\n'); end != std::string::npos) {
            std::string line = _out_buffer.substr(0, end);
            _out_buffer.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(left))
            return std::nullopt;
    }
}

void ChildProcess::send_signal(int signal) {
    if (_pid > 0)
        kill(_pid, signal);
}

Finished ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((_out >= 0 || _err >= 0) && std::chrono::steady_clock::now() < deadline) {
        pump(std::chrono::milliseconds(100));
    }
    Finished finished;
    if (_pid > 0) {
        if (_out >= 0 || _err >= 0)
            kill(_pid, SIGKILL);  // over time
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = -1;
        finished.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    finished.out = std::move(_out_buffer);
    finished.err = std::move(_err_buffer);
    return finished;
}

Finished run_to_end(const std::vector<std::string>& argv) {
    return ChildProcess(argv).wait();
}
