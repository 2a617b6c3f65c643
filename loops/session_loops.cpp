#include "loops/session_loops.h"

#include <exception>
#include <thread>

#include "core/diagnostics.h"

SessionIdentity ProcessLoopContext::current_session() const {
    return _owner.current_session();
}

bool ProcessLoopContext::end_if(const std::function<bool()>& should_end) {
    std::lock_guard lock(_owner._mutex);
    if (!should_end())
        return false;
    _owner._mark_ended(_index, _run);
    return true;
}

uint64_t ProcessLoopContext::session_loops_started() const {
    return _owner._session_loops_started.load();
}

size_t ProcessLoopContext::session_loops_alive() const {
    return _owner._session_loops_alive.load();
}

void SessionLoops::_mark_ended(size_t index, uint64_t run) {
    ProcessEntry& entry = _process_loops[index];
    if (entry.run == run)
        entry.running = false;
}

SessionLoopContext::SessionLoopContext(SessionLoops& owner, size_t index, uint64_t run,
                                       SessionIdentity session, SharedStopToken stop)
    : _owner(owner),
      _index(index),
      _run(run),
      _session(std::move(session)),
      _stop(std::move(stop)) {}

SessionLoopContext::~SessionLoopContext() {
    std::lock_guard lock(_owner._mutex);
    _owner._mark_session_loop_ended(_index, _run);
    --_owner._session_loops_alive;
}

bool SessionLoopContext::end_if(const std::function<bool()>& should_end) {
    std::lock_guard lock(_owner._mutex);
    if (!_stop->stop_requested() && !should_end())
        return false;
    _owner._mark_session_loop_ended(_index, _run);
    return true;
}

void SessionLoops::_mark_session_loop_ended(size_t index, uint64_t run) {
    SessionEntry& entry = _session_loops[index];
    if (entry.run == run)
        entry.running = false;
}

SessionLoops::SessionLoops(ThreadStarter start_thread) : _start_thread(std::move(start_thread)) {}

void SessionLoops::start_detached_thread(std::function<void()> run) {
    std::thread(std::move(run)).detach();
}

void SessionLoops::add_session_loop(SessionLoop loop) {
    std::lock_guard lock(_mutex);
    _start_order.emplace_back(false, _session_loops.size());
    _session_loops.push_back({std::move(loop)});
}

void SessionLoops::add_process_loop(ProcessLoop loop) {
    std::lock_guard lock(_mutex);
    _start_order.emplace_back(true, _process_loops.size());
    _process_loops.push_back({std::move(loop)});
}

void SessionLoops::start_session(const SessionIdentity& session) {
    std::lock_guard lock(_mutex);
    if (_current_token)
        _current_token->request_stop();
    _current = session;
    _current_token = std::make_shared<StopToken>();
    // The earlier session's loops are ending; this session's start afresh.
    for (SessionEntry& entry : _session_loops)
        entry.running = false;
    _start_ended_loops();
}

void SessionLoops::resume_session(int64_t session_id) {
    std::lock_guard lock(_mutex);
    if (!_current_token || _current_token->stop_requested() || _current.session_id != session_id)
        return;
    _start_ended_loops();
}

void SessionLoops::stop_session(int64_t session_id) {
    std::lock_guard lock(_mutex);
    if (_current_token && _current.session_id == session_id)
        _current_token->request_stop();
}

void SessionLoops::_start_ended_loops() {
    // In the order of registration, which the program makes the order of a work session's
    // loops: tracking, activity upload, screenshot capture, screenshot upload.
    for (const auto& [is_process_loop, index] : _start_order) {
        if (is_process_loop) {
            _start_process_loop(index);
        } else {
            _start_session_loop(index);
        }
    }
}

bool SessionLoops::_try_start_thread(std::function<void()> run) {
    // Marked running only once its thread exists: a loop whose thread could not start (the
    // system out of threads) stays startable, and the next Start tries it again. The lock is
    // held, so the new thread cannot mark its end before this marks its start.
    try {
        _start_thread(std::move(run));
        return true;
    } catch (const std::exception& error) {
        print_diagnostic("Cannot start a loop:", error.what());
        return false;
    }
}

void SessionLoops::_start_session_loop(size_t index) {
    SessionEntry& entry = _session_loops[index];
    if (entry.running)
        return;
    const uint64_t run = ++entry.run;
    // Alive before it counts as started: a look at the two never misses a loop that starts.
    ++_session_loops_alive;
    ++_session_loops_started;
    entry.running = _try_start_thread(
        [this, index, run, loop = entry.loop, session = _current, token = _current_token] {
            // Made on the loop's thread, so that its end (which takes the lock) never falls inside
            // the Start that started it.
            auto context = std::make_shared<SessionLoopContext>(*this, index, run, session, token);
            try {
                loop(std::move(context));
            } catch (const std::exception& error) {
                print_diagnostic("Session loop ended:", error.what());
            }
        });
    // A loop whose thread never started has no context to count it out.
    if (!entry.running)
        --_session_loops_alive;
}

void SessionLoops::_start_process_loop(size_t index) {
    ProcessEntry& entry = _process_loops[index];
    if (entry.running)
        return;
    const uint64_t run = ++entry.run;
    entry.running = _try_start_thread([this, index, run, loop = entry.loop] {
        ProcessLoopContext context(*this, index, run);
        try {
            loop(context);
        } catch (const std::exception& error) {
            print_diagnostic("Upload loop ended:", error.what());
        }
        // A loop that returned without end_if (an escaped error) may be started again.
        std::lock_guard lock(_mutex);
        _mark_ended(index, run);
    });
}

SessionIdentity SessionLoops::current_session() const {
    std::lock_guard lock(_mutex);
    return _current;
}

size_t SessionLoops::running_process_loops() const {
    std::lock_guard lock(_mutex);
    size_t running = 0;
    for (const ProcessEntry& entry : _process_loops)
        running += entry.running ? 1 : 0;
    return running;
}

size_t SessionLoops::running_session_loops() const {
    std::lock_guard lock(_mutex);
    size_t running = 0;
    for (const SessionEntry& entry : _session_loops)
        running += entry.running ? 1 : 0;
    return running;
}
