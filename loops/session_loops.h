#pragma once
// The one place that starts a work session's background loops.
//
// Session loops (the tracking loop, the capture chain) belong to one work session: each
// successful Start gives the session a new stop token and stops the previous one, so an
// earlier session's loops end at their next look instead of running on beside the new ones.
// Closing the session (an accepted Stop, Logout) stops its token at once, so nothing more is
// recorded under its ids whatever the flag does afterwards. A Start that finds the session still
// open (its Stop was refused) runs again those of its loops that have ended, never a second one
// of a kind.
// Process loops (the two upload loops) are one per process: a Start starts each only when it is
// not already running, and it reads the newest session's ids each round, so two loops never
// send the same rows.
#include <atomic>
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

// What a session loop gets: its session, the session's stop token, and a way to end that cannot
// race with a Start that is deciding whether the loop still runs. Shared by the steps of a loop
// that hops between threads (the capture chain's timers); when the last copy goes, the loop
// counts as ended, whatever way it ended.
class SessionLoopContext {
  public:
    SessionLoopContext(SessionLoops& owner, size_t index, uint64_t run, SessionIdentity session,
                       SharedStopToken stop);
    ~SessionLoopContext();
    SessionLoopContext(const SessionLoopContext&) = delete;
    SessionLoopContext& operator=(const SessionLoopContext&) = delete;

    const SessionIdentity& session() const { return _session; }
    // Set when the session is closed or a newer one starts; sleeps wait on it.
    const SharedStopToken& stop_token() const { return _stop; }
    // Ends the loop when its session is over (the token is stopped) or should_end() is true,
    // evaluated under the same lock that Start takes; returns whether the loop must end now.
    bool end_if(const std::function<bool()>& should_end);

  private:
    SessionLoops& _owner;
    size_t _index;
    uint64_t _run;
    SessionIdentity _session;
    SharedStopToken _stop;
};
using SharedSessionLoopContext = std::shared_ptr<SessionLoopContext>;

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
    // For a loop that must outlast what the session loops record: how many session loops have
    // been started so far, and how many of them (of any session) have not ended yet. Both may
    // be read inside should_end.
    uint64_t session_loops_started() const;
    size_t session_loops_alive() const;

  private:
    SessionLoops& _owner;
    size_t _index;
    uint64_t _run;  // which start of the loop this is
};

class SessionLoops {
  public:
    using SessionLoop = std::function<void(SharedSessionLoopContext)>;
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
    // A Start while the session `session_id` is still open (its Stop was refused or failed):
    // starts again, in the order of registration and for the same session and token, every
    // loop that has ended meanwhile; loops still running go on. Nothing when that session is
    // not the current one or has been closed.
    void resume_session(int64_t session_id);
    // The session `session_id` is closed (an accepted Stop, Logout): its session loops end at
    // once, each recording what it must at its end; the process loops drain as usual. Nothing
    // when that session is not the current one.
    void stop_session(int64_t session_id);

    SessionIdentity current_session() const;
    // How many process loops, and how many of the current session's loops, run now: for tests,
    // diagnostics, and a quit that waits for a stopped session's loops to end.
    size_t running_process_loops() const;
    size_t running_session_loops() const;

  private:
    friend class ProcessLoopContext;
    friend class SessionLoopContext;
    // One registered loop. `run` counts the starts, so an ended run never clears a newer one's
    // flag; for a session loop it also tells the current session's run from an earlier one's.
    template <class Loop>
    struct Entry {
        Loop loop;
        bool running = false;
        uint64_t run = 0;
    };
    using ProcessEntry = Entry<ProcessLoop>;
    using SessionEntry = Entry<SessionLoop>;
    void _mark_ended(size_t index, uint64_t run);
    void _mark_session_loop_ended(size_t index, uint64_t run);
    // Starts, in the order of registration, every loop that does not run; under the lock.
    void _start_ended_loops();
    // Runs `run` on a thread of its own; false, with a diagnostic line, when none could start.
    bool _try_start_thread(std::function<void()> run);
    void _start_session_loop(size_t index);
    void _start_process_loop(size_t index);

    ThreadStarter _start_thread;
    mutable std::mutex _mutex;
    std::vector<SessionEntry> _session_loops;
    std::vector<ProcessEntry> _process_loops;
    // Every loop in the order of registration: whether it is a process loop, and its index.
    std::vector<std::pair<bool, size_t>> _start_order;
    SessionIdentity _current;
    SharedStopToken _current_token;
    // Changed under the lock, read without it. A session loop counts as alive from its start
    // until the last copy of its context goes, after whatever it does at its end.
    std::atomic<uint64_t> _session_loops_started{0};
    std::atomic<size_t> _session_loops_alive{0};
};
