#include "platform/windows/instance_pipe.h"

// after windows.h, which they need
#include <aclapi.h>
#include <sddl.h>

#include <string_view>

namespace {

constexpr DWORD BUFFER_SIZE = 512;
constexpr int FALLBACK_NAMES = 3;        // after the first name
constexpr DWORD BUSY_WAIT_MS = 1000;     // for a pipe that serves another start right now
constexpr int BUSY_ATTEMPTS = 3;         // a pipe busy for longer is not counted as ours
constexpr DWORD REQUEST_READ_MS = 2000;  // a client that says nothing is let go
constexpr DWORD ANSWER_READ_MS = 2000;   // the server answers from its own thread at once
constexpr DWORD CLIENT_CLOSE_MS = 1000;  // the client reads the answer, then closes
constexpr size_t LONGEST_LINE = 64;
constexpr std::string_view ACTIVATE_LINE = "activate\n";
constexpr std::string_view QUIT_LINE = "quit\n";
constexpr std::string_view ANSWER_LINE = "ok\n";

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The user of the process's token: a copy of its SID, empty when it cannot be read.
std::vector<unsigned char> token_user(HANDLE process) {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token))
        return {};
    const Handle token(raw_token);
    DWORD size = 0;
    GetTokenInformation(raw_token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(raw_token, TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

const std::vector<unsigned char>& this_user() {
    static const std::vector<unsigned char> sid = token_user(GetCurrentProcess());
    return sid;
}

PSID sid_of(const std::vector<unsigned char>& bytes) {
    return const_cast<unsigned char*>(bytes.data());
}

bool is_this_user(PSID sid) {
    return sid != nullptr && !this_user().empty() && IsValidSid(sid) &&
           EqualSid(sid, sid_of(this_user()));
}

DWORD this_session() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

// Owner and sole grantee this user: full access for the user, none for anyone else.
class ThisUserOnly {
  public:
    ThisUserOnly() {
        const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid());
        _acl.resize(acl_size);
        auto* acl = reinterpret_cast<ACL*>(_acl.data());
        _ready = InitializeAcl(acl, acl_size, ACL_REVISION) &&
                 AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid()) &&
                 InitializeSecurityDescriptor(&_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorOwner(&_descriptor, sid(), FALSE) &&
                 SetSecurityDescriptorDacl(&_descriptor, TRUE, acl, FALSE);
        _attributes.nLength = sizeof(_attributes);
        _attributes.lpSecurityDescriptor = &_descriptor;
        _attributes.bInheritHandle = FALSE;
    }
    SECURITY_ATTRIBUTES* attributes() { return _ready ? &_attributes : nullptr; }

  private:
    static PSID sid() { return sid_of(this_user()); }

    std::vector<unsigned char> _acl;
    SECURITY_DESCRIPTOR _descriptor{};
    SECURITY_ATTRIBUTES _attributes{};
    bool _ready = false;
};

// Whether the pipe's owner is this user and its access list lets no one else in.
bool guarded_for_this_user(HANDLE pipe) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, LocalFreer> free_descriptor(descriptor);
    if (!is_this_user(owner) || dacl == nullptr)  // no access list lets everyone in
        return false;
    bool grants_this_user = false;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry))
            return false;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;  // takes access away from someone: harmless
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (!is_this_user(&allowed->SidStart))
            return false;
        grants_this_user = true;
    }
    return grants_this_user;
}

// A pipe of one of the names, opened as a client, or why not.
enum class PipeState { absent, mine, stranger };
struct OpenedPipe {
    PipeState state = PipeState::absent;
    Handle handle;
    DWORD server_process = 0;
};

OpenedPipe open_pipe(const std::wstring& name) {
    for (int attempt = 0; attempt < BUSY_ATTEMPTS; ++attempt) {
        // Identification only: a stranger's server may learn who asked, but cannot act as them.
        Handle handle(CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (handle.get() != INVALID_HANDLE_VALUE) {
            OpenedPipe opened;
            if (guarded_for_this_user(handle.get()) &&
                GetNamedPipeServerProcessId(handle.get(), &opened.server_process) &&
                runs_as_this_user_here(opened.server_process)) {
                opened.state = PipeState::mine;
                opened.handle = std::move(handle);
            } else {
                opened.state = PipeState::stranger;
            }
            return opened;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        if (error != ERROR_PIPE_BUSY)  // access denied, say: not a pipe this user's tracker made
            return {PipeState::stranger, nullptr, 0};
        WaitNamedPipeW(name.c_str(), BUSY_WAIT_MS);
    }
    return {PipeState::stranger, nullptr, 0};  // busy all along: kept from us, so not ours
}

// Finishes an overlapped operation on `file` within `timeout_ms`, or cancels it (also when
// `stop` is set). True with the bytes moved when it succeeded.
bool finish(HANDLE file, OVERLAPPED& overlapped, BOOL started, DWORD timeout_ms, HANDLE stop,
            DWORD& transferred) {
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    const HANDLE events[] = {overlapped.hEvent, stop};
    const DWORD waited = WaitForMultipleObjects(stop != nullptr ? 2 : 1, events, FALSE, timeout_ms);
    if (waited != WAIT_OBJECT_0)
        CancelIoEx(file, &overlapped);
    // Waits for a cancelled operation to end too: the OVERLAPPED must outlive it.
    return GetOverlappedResult(file, &overlapped, &transferred, TRUE) && waited == WAIT_OBJECT_0;
}

bool write_all(HANDLE file, HANDLE event, std::string_view text, DWORD timeout_ms,
               HANDLE stop = nullptr) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ResetEvent(event);
    const BOOL started =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), nullptr, &overlapped);
    DWORD written = 0;
    return finish(file, overlapped, started, timeout_ms, stop, written) && written == text.size();
}

// Reads up to a line end, within `timeout_ms` in all. Empty when nothing complete came.
std::string read_line(HANDLE file, HANDLE event, DWORD timeout_ms, HANDLE stop = nullptr) {
    std::string line;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (line.size() < LONGEST_LINE && (line.empty() || line.back() != '\n')) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return {};
        char buffer[LONGEST_LINE];
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        ResetEvent(event);
        const DWORD wanted = static_cast<DWORD>(LONGEST_LINE - line.size());
        const BOOL started = ReadFile(file, buffer, wanted, nullptr, &overlapped);
        DWORD read = 0;
        if (!finish(file, overlapped, started, static_cast<DWORD>(deadline - now), stop, read) ||
            read == 0)
            return {};
        line.append(buffer, read);
    }
    return line.back() == '\n' ? line : std::string();
}

std::optional<InstanceRequest> parse_request(std::string_view line) {
    if (line == ACTIVATE_LINE)
        return InstanceRequest::activate;
    if (line == QUIT_LINE)
        return InstanceRequest::quit;
    return std::nullopt;
}

}  // namespace

std::vector<std::wstring> instance_pipe_names(const std::wstring& base) {
    if (this_user().empty())
        return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid_of(this_user()), &text))
        return {};
    const std::unique_ptr<void, LocalFreer> free_text(text);
    const std::wstring first =
        L"\\\\.\\pipe\\" + base + L"-" + text + L"-" + std::to_wstring(this_session());
    std::vector<std::wstring> names{first};
    for (int number = 2; number <= 1 + FALLBACK_NAMES; ++number)
        names.push_back(first + L"-" + std::to_wstring(number));
    return names;
}

bool runs_as_this_user_here(DWORD process_id) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(process_id, &session) || session != this_session())
        return false;
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process)
        return false;
    std::vector<unsigned char> user = token_user(process.get());
    return !user.empty() && is_this_user(sid_of(user));
}

InstanceReply send_instance_request(const std::vector<std::wstring>& names,
                                    InstanceRequest request) {
    InstanceReply reply;
    for (const std::wstring& name : names) {
        OpenedPipe pipe = open_pipe(name);
        if (pipe.state == PipeState::stranger)
            reply.strangers.push_back(name);
        if (pipe.state != PipeState::mine)
            continue;
        // The tracker that accepted the connection runs, whether or not its answer comes.
        reply.reached = true;
        reply.server_process = pipe.server_process;
        const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event)
            break;
        const std::string_view line = request == InstanceRequest::quit ? QUIT_LINE : ACTIVATE_LINE;
        if (write_all(pipe.handle.get(), event.get(), line, ANSWER_READ_MS))
            read_line(pipe.handle.get(), event.get(), ANSWER_READ_MS);
        break;
    }
    return reply;
}

InstancePipeServer::Started InstancePipeServer::start(const std::vector<std::wstring>& names,
                                                      Handler handler) {
    Started started;
    if (names.empty()) {
        started.error = ERROR_INVALID_SID;
        return started;
    }
    ThisUserOnly security;
    if (security.attributes() == nullptr) {
        started.error = GetLastError();
        return started;
    }
    for (const std::wstring& name : names) {
        const HANDLE pipe = CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            BUFFER_SIZE, BUFFER_SIZE, 0, security.attributes());
        // The first instance, so the only one: a system that let it join a pipe made before
        // (wine does not refuse it) is caught by the count.
        DWORD instances = 0;
        if (pipe != INVALID_HANDLE_VALUE &&
            (!GetNamedPipeHandleStateW(pipe, nullptr, &instances, nullptr, nullptr, nullptr, 0) ||
             instances != 1)) {
            CloseHandle(pipe);
            started.strangers.push_back(name);
            continue;
        }
        if (pipe != INVALID_HANDLE_VALUE) {
            started.outcome = Outcome::listening;
            started.name = name;
            started.server.reset(new InstancePipeServer(pipe, std::move(handler)));
            return started;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY) {
            started.error = error;
            return started;
        }
        // The name is taken: by this user's tracker (which then shows itself) or a stranger.
        const InstanceReply reply = send_instance_request({name}, InstanceRequest::activate);
        if (reply.reached) {
            started.outcome = Outcome::another_instance;
            return started;
        }
        started.strangers.push_back(name);
    }
    started.error = ERROR_ACCESS_DENIED;
    return started;
}

InstancePipeServer::InstancePipeServer(HANDLE pipe, Handler handler)
    : _pipe(pipe),
      _stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      _io(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      _handler(std::move(handler)) {
    _thread = std::thread([this] { _serve(); });
}

InstancePipeServer::~InstancePipeServer() {
    SetEvent(_stop);
    _thread.join();
    CloseHandle(_pipe);
    CloseHandle(_io);
    CloseHandle(_stop);
}

void InstancePipeServer::_serve() {
    if (_stop == nullptr || _io == nullptr)
        return;
    while (_serve_client()) {
    }
}

bool InstancePipeServer::_serve_client() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = _io;
    ResetEvent(_io);
    const BOOL started = ConnectNamedPipe(_pipe, &overlapped);
    DWORD unused = 0;
    if (!started && GetLastError() == ERROR_PIPE_CONNECTED) {
        // connected between the creation and the call
    } else if (!finish(_pipe, overlapped, started, INFINITE, _stop, unused)) {
        if (WaitForSingleObject(_stop, 0) == WAIT_OBJECT_0)
            return false;
        DisconnectNamedPipe(_pipe);
        // A client that left at once; paced, should the pipe fail over and over.
        return WaitForSingleObject(_stop, 100) != WAIT_OBJECT_0;
    }
    const std::optional<InstanceRequest> request =
        parse_request(read_line(_pipe, _io, REQUEST_READ_MS, _stop));
    write_all(_pipe, _io, ANSWER_LINE, CLIENT_CLOSE_MS, _stop);
    if (request && _handler)
        _handler(*request);
    // Disconnecting drops what the client has not read yet: wait until it closes its end.
    read_line(_pipe, _io, CLIENT_CLOSE_MS, _stop);
    DisconnectNamedPipe(_pipe);
    return WaitForSingleObject(_stop, 0) != WAIT_OBJECT_0;
}
