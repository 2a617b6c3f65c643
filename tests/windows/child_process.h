#pragma once
// A program started by a test, its standard output read line by line; ended with the test.
#include <windows.h>

#include <string>

class ChildProcess {
  public:
    explicit ChildProcess(const std::wstring& command_line) {
        SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
        HANDLE write_end = nullptr;
        if (!CreatePipe(&_output, &write_end, &inheritable, 0))
            return;
        SetHandleInformation(_output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write_end;
        startup.hStdError = write_end;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::wstring mutable_line = command_line;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           nullptr, &startup, &started)) {
            _process = started.hProcess;
            CloseHandle(started.hThread);
        }
        CloseHandle(write_end);  // the child's copy is the only one left: EOF when it ends
    }
    ~ChildProcess() {
        if (_process != nullptr) {
            TerminateProcess(_process, 9);
            WaitForSingleObject(_process, 5000);
            CloseHandle(_process);
        }
        if (_output != nullptr)
            CloseHandle(_output);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return _process != nullptr; }

    // The next line of its output (without the line end); empty once the output has ended.
    std::string read_line() {
        std::string line;
        char c = 0;
        DWORD read = 0;
        while (ReadFile(_output, &c, 1, &read, nullptr) && read == 1 && c != '\n')
            line += c;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    // Whether it ends within `timeout_ms`.
    bool ends_within(DWORD timeout_ms) const {
        return WaitForSingleObject(_process, timeout_ms) == WAIT_OBJECT_0;
    }
    bool running() const { return WaitForSingleObject(_process, 0) == WAIT_TIMEOUT; }
    DWORD exit_code() const {
        DWORD code = 0;
        GetExitCodeProcess(_process, &code);
        return code;
    }
    DWORD id() const { return GetProcessId(_process); }
    void end() { TerminateProcess(_process, 9); }

  private:
    HANDLE _process = nullptr;
    HANDLE _output = nullptr;
};
