#pragma once
// The channel between the starts of one user's tracker in one Windows session (and the
// installer): a named pipe that this user alone may open, served by one background thread.
//
// Pipe names are shared by every user and every session of the machine, and anyone may create a
// pipe of any name first, so a name alone proves nothing. A pipe counts as this user's tracker
// only when this user owns it, its access list lets this user alone in, and the process serving
// it runs as this user in this session. Any other pipe of the name is a stranger's: nothing is
// said to it, and the tracker serves under the next of a few names instead, which every start
// tries in turn. Each pipe allows one instance and is created as the first one, so no one can
// add an instance beside a running tracker's.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

enum class InstanceRequest { activate, quit };

// \\.\pipe\<base>-<user SID>-<session id>, then the same with -2, -3 and -4: where this user's
// tracker of this session may serve, in the order it tries them. Empty when the user's SID
// cannot be read.
std::vector<std::wstring> instance_pipe_names(const std::wstring& base);

// Whether process `process_id` runs as this user in this session.
bool runs_as_this_user_here(DWORD process_id);

struct InstanceReply {
    // A tracker of this user and session took the request (perhaps before it could answer).
    bool reached = false;
    DWORD server_process = 0;  // that tracker's process id, when reached
    // Names held by a pipe that is not this user's tracker, in the order met.
    std::vector<std::wstring> strangers;
};

// Says `request` to the first pipe of `names` that is this user's tracker, skipping strangers.
InstanceReply send_instance_request(const std::vector<std::wstring>& names,
                                    InstanceRequest request);

class InstancePipeServer {
  public:
    // Runs on the pipe's thread, once for each request read.
    using Handler = std::function<void(InstanceRequest)>;

    enum class Outcome {
        listening,         // serving under `name`
        another_instance,  // a tracker of this user and session serves already; it was activated
        failed,            // no name could be used (all held by strangers, or an error)
    };
    struct Started {
        Outcome outcome = Outcome::failed;
        std::unique_ptr<InstancePipeServer> server;  // when listening
        std::wstring name;                           // when listening
        std::vector<std::wstring> strangers;         // names skipped on the way
        DWORD error = 0;                             // Windows' error when failed so
    };
    static Started start(const std::vector<std::wstring>& names, Handler handler);

    ~InstancePipeServer();
    InstancePipeServer(const InstancePipeServer&) = delete;
    InstancePipeServer& operator=(const InstancePipeServer&) = delete;

  private:
    InstancePipeServer(HANDLE pipe, Handler handler);
    void _serve();
    // One client from its connection to its end; false when the server is stopping.
    bool _serve_client();

    HANDLE _pipe;
    HANDLE _stop;  // manual-reset event, set by the destructor
    HANDLE _io;    // manual-reset event of the overlapped operations on _pipe
    Handler _handler;
    std::thread _thread;
};
