// The other processes of the single-instance tests, one mode each. Lines on standard output
// say what happened, for the test that started it.
//   serve BASE MARKER  a tracker's channel on BASE's names: "listening NAME"; on quit it writes
//                      MARKER (standing for the stored queue) and ends with code 0
//   deaf BASE          the same channel, but quit requests change nothing
//   idle               runs until ended (a same-named program, or an older build without the
//                      channel)
//   squat NAME         another user's pipe of the name, made first: no access list (everyone may
//                      open it), answers every line with "ok"; "ready", then "heard LINE" for each
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/windows/instance_pipe.h"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());  // the tests' names are ASCII
}

[[noreturn]] void run_until_ended() {
    while (true)
        Sleep(INFINITE);
}

int serve(const std::wstring& base, const wchar_t* marker) {
    auto started =
        InstancePipeServer::start(instance_pipe_names(base), [marker](InstanceRequest request) {
            if (request == InstanceRequest::activate) {
                say("activated");
            } else if (marker != nullptr) {
                const HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr);
                DWORD written = 0;
                WriteFile(file, "stored\n", 7, &written, nullptr);
                CloseHandle(file);
                ExitProcess(0);
            }
        });
    if (started.outcome != InstancePipeServer::Outcome::listening) {
        say("not listening");
        return 3;
    }
    say("listening " + narrow(started.name));
    run_until_ended();
}

int squat(const std::wstring& name) {
    SECURITY_DESCRIPTOR descriptor{};
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);  // no access list: everyone
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    const HANDLE pipe =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                         512, 512, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE) {
        say("cannot squat: error " + std::to_string(GetLastError()));
        return 3;
    }
    say("ready");
    while (true) {
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            char buffer[64];
            DWORD read = 0;
            if (ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
                say("heard " + std::string(buffer, read - (buffer[read - 1] == '\n')));
                DWORD written = 0;
                WriteFile(pipe, "ok\n", 3, &written, nullptr);
                FlushFileBuffers(pipe);
            }
        }
        DisconnectNamedPipe(pipe);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::wstring argument =
        argc > 2 ? std::wstring(argv[2], argv[2] + std::strlen(argv[2])) : L"";
    if (mode == "serve" && argc > 3) {
        static std::wstring marker(argv[3], argv[3] + std::strlen(argv[3]));
        return serve(argument, marker.c_str());
    }
    if (mode == "deaf")
        return serve(argument, nullptr);
    if (mode == "idle")
        run_until_ended();
    if (mode == "squat")
        return squat(argument);
    say("unknown mode");
    return 2;
}
