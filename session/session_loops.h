#pragma once
// The one place that starts a work session's background loops.
//
// Session loops (the tracking loop, the capture chain) belong to one work session: each
// successful Start gives the session a new stop token and stops the previous one, so an
// earlier session's loops end at their next look instead of running on beside the new ones.
// Process loops (the two upload loops) are one per process: a Start starts each only when it is
// not already running, and it reads the newest session's ids each round, so two loops never
// send the same rows.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/stop_token.h"

struct SessionIdentity {
    int64_t company_id = 0;
    int64_t employee_id = 0;
    std::optional<std::string> active_token;
    int64_t session_id = 0;
};

class SessionLoops;

// What a process loop gets: the newest session's identity, and a way to end that cannot race
// with a Start that is deciding whether the loop still runs.
class ProcessLoopContext {
  public:
    ProcessLoopContext(SessionLoops& owner, size_t index, uint64_t run)
        : _owner(owner), _index(index), _run(run) {}
    SessionIdentity current_session() const;
    // Ends the loop's turn when should_end() is true, evaluated under the same lock that Start
    // takes; returns whether the loop must end now.
    bool end_if(const std::function<bool()>& should_end);

  private:
    SessionLoops& _owner;
    size_t _index;
    uint64_t _run;  // which start of the loop this is
};

class SessionLoops {
  public:
    using SessionLoop = std::function<void(const SessionIdentity&, SharedStopToken)>;
    using ProcessLoop = std::function<void(ProcessLoopContext&)>;
    // Runs a loop on a background thread of its own that nothing waits for.
    using ThreadStarter = std::function<void(std::function<void()>)>;

    // The program's loops run on detached threads; tests may start them their own way.
    explicit SessionLoops(ThreadStarter start_thread = start_detached_thread);
    static void start_detached_thread(std::function<void()> run);

    // Registration happens once, at start-up, before any session starts.
    void add_session_loop(SessionLoop loop);
    void add_process_loop(ProcessLoop loop);

    // After the service opened a session: stops the previous session's loops, then starts, in
    // the order of registration, this session's loops and every process loop that is not
    // running, each on a thread of its own.
    void start_session(const SessionIdentity& session);

    SessionIdentity current_session() const;
    // For tests and diagnostics: how many process loops run now.
    size_t running_process_loops() const;

  private:
    friend class ProcessLoopContext;
    struct ProcessEntry {
        ProcessLoop loop;
        bool running = false;
        uint64_t run = 0;  // counts the starts, so an ended run never clears a newer one's flag
    };
    void _mark_ended(size_t index, uint64_t run);
    void _start_session_loop(size_t index, const SessionIdentity& session);
    void _start_process_loop(size_t index);

    ThreadStarter _start_thread;
    mutable std::mutex _mutex;
    std::vector<SessionLoop> _session_loops;
    std::vector<ProcessEntry> _process_loops;
    // Every loop in the order of registration: whether it is a process loop, and its index.
    std::vector<std::pair<bool, size_t>> _start_order;
    SessionIdentity _current;
    SharedStopToken _current_token;
};
