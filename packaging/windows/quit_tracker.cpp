// Run by the installer and the uninstaller before they replace or remove the program: asks the
// running tracker of this user and this session to quit (it closes its work session as Stop
// does and stores its queued records first), waits for it to end, and ends it only when it has
// not ended in time. A process still running the program file being replaced, as this user in
// this session (an older build without the request, or one that does not answer), is ended
// too. Other users' and other sessions' trackers, and programs of the same name elsewhere, are
// left alone.
//
// usage: quit-tracker.exe PROGRAM [SECONDS]   (SECONDS: how long a tracker may take to quit)
// Exit code: 0 a tracker ran and has ended; 1 none ran; 2 one still runs.
#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "platform/windows/instance_pipe.h"

namespace {

// The tracker closes its session with a request bounded at 10 s, then stores its queue.
constexpr DWORD DEFAULT_QUIT_SECONDS = 30;
constexpr DWORD END_WAIT_MS = 5000;  // for a process that was ended by force
constexpr UINT FORCED_EXIT_CODE = 1;

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct FileIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Which file a path names, whatever its spelling (case, short names); none when it cannot be
// opened.
std::optional<FileIdentity> file_identity(const std::wstring& path) {
    const Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (file.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.get(), &information))
        return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                        information.nFileIndexLow};
}

std::wstring image_path(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size))
        return {};
    path.resize(size);
    return path;
}

bool ended_within(HANDLE process, DWORD timeout_ms) {
    return WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0;
}

// This user's processes in this session that run `program`.
std::vector<Handle> processes_running(const std::wstring& program) {
    std::vector<Handle> found;
    const std::optional<FileIdentity> wanted = file_identity(program);
    if (!wanted)
        return found;
    const std::wstring file_name = program.substr(program.find_last_of(L"\\/") + 1);
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, file_name.c_str()) != 0 ||
            entry.th32ProcessID == GetCurrentProcessId() ||
            !runs_as_this_user_here(entry.th32ProcessID))
            continue;
        Handle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                        entry.th32ProcessID));
        if (process && file_identity(image_path(process.get())) == wanted)
            found.push_back(std::move(process));
    }
    return found;
}

std::string narrow(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
    return result;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) {
        say("usage: quit-tracker.exe PROGRAM [SECONDS]");
        return 2;
    }
    const std::wstring program = argv[1];
    const DWORD quit_seconds =
        argc > 2 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : DEFAULT_QUIT_SECONDS;
    bool ran = false;
    bool still_runs = false;

    const std::wstring base(config::APP_NAME, config::APP_NAME + std::strlen(config::APP_NAME));
    const InstanceReply reply =
        send_instance_request(instance_pipe_names(base), InstanceRequest::quit);
    for (const std::wstring& name : reply.strangers)
        say("Passed over " + narrow(name) + ": it is not this user's tracker");
    if (reply.reached) {
        ran = true;
        const Handle tracker(
            OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, reply.server_process));
        if (tracker && ended_within(tracker.get(), quit_seconds * 1000)) {
            say("The running tracker quit.");
        } else if (tracker) {
            say("The running tracker did not quit in time: ending it.");
            TerminateProcess(tracker.get(), FORCED_EXIT_CODE);
            still_runs = !ended_within(tracker.get(), END_WAIT_MS);
        }
    }
    // Older builds, and any that holds the program file without answering.
    for (Handle& process : processes_running(program)) {
        ran = true;
        say("Ending " + narrow(program) + ", which did not answer.");
        TerminateProcess(process.get(), FORCED_EXIT_CODE);
        if (!ended_within(process.get(), END_WAIT_MS))
            still_runs = true;
    }
    LocalFree(argv);
    if (still_runs)
        return 2;
    return ran ? 0 : 1;
}
