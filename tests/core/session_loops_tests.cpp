#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "loops/session_loops.h"

namespace {

using namespace std::chrono_literals;

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return predicate();
}

SessionIdentity session(int64_t id) {
    return {3, 5, "tok", id};
}

// The loops run on detached threads that may outlive a test, as they outlive a work session in
// the program: what they use is never freed.
template <class T, class... Args>
T& leaked(Args&&... args) {
    return *new T(std::forward<Args>(args)...);
}

TEST(SessionLoopsTest, EachStartStopsTheEarlierSessionsLoops) {
    auto& loops = leaked<SessionLoops>();
    auto& mutex = leaked<std::mutex>();
    auto& tokens = leaked<std::vector<SharedStopToken>>();
    auto& sessions = leaked<std::vector<int64_t>>();
    auto& ended = leaked<std::atomic<int>>();
    loops.add_session_loop([&](SharedSessionLoopContext context) {
        const SharedStopToken token = context->stop_token();
        {
            std::lock_guard lock(mutex);
            tokens.push_back(token);
            sessions.push_back(context->session().session_id);
        }
        while (!token->wait_for(10s)) {
        }
        ++ended;
    });

    loops.start_session(session(7));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return tokens.size() == 1;
    }));
    loops.start_session(session(8));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return tokens.size() == 2;
    }));
    EXPECT_TRUE(eventually([&] { return ended == 1; }));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(tokens[0]->stop_requested());
    EXPECT_FALSE(tokens[1]->stop_requested());
    EXPECT_EQ(sessions, (std::vector<int64_t>{7, 8}));
    EXPECT_EQ(loops.current_session().session_id, 8);
}

TEST(SessionLoopsTest, AProcessLoopRunsOnceAndFollowsTheNewestSession) {
    auto& loops = leaked<SessionLoops>();
    auto& starts = leaked<std::atomic<int>>();
    auto& may_end = leaked<std::atomic<bool>>();
    auto& last_seen = leaked<std::atomic<int64_t>>();
    loops.add_process_loop([&](ProcessLoopContext& context) {
        ++starts;
        for (;;) {
            last_seen = context.current_session().session_id;
            if (context.end_if([&] { return may_end.load(); }))
                return;
            std::this_thread::sleep_for(1ms);
        }
    });

    loops.start_session(session(1));
    loops.start_session(session(2));
    EXPECT_TRUE(eventually([&] { return last_seen == 2; }));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(loops.running_process_loops(), 1u);

    may_end = true;
    ASSERT_TRUE(eventually([&] { return loops.running_process_loops() == 0; }));
    may_end = false;
    loops.start_session(session(3));  // ended, so a new Start starts it again
    EXPECT_TRUE(eventually([&] { return starts == 2 && last_seen == 3; }));
    may_end = true;
}

TEST(SessionLoopsTest, AStartStartsTheLoopsInTheOrderTheyWereRegistered) {
    // Threads stand in for the operating system's: each start runs the loop on a real thread
    // and returns once the loop has said who it is, so the order of the names is the order of
    // the starts.
    auto& mutex = leaked<std::mutex>();
    auto& changed = leaked<std::condition_variable>();
    auto& started = leaked<std::vector<std::string>>();
    auto& loops = leaked<SessionLoops>([&](std::function<void()> run_loop) {
        std::unique_lock lock(mutex);
        const size_t before = started.size();
        std::thread(std::move(run_loop)).detach();
        changed.wait(lock, [&] { return started.size() > before; });
    });
    const auto announce = [&](const std::string& name) {
        std::lock_guard lock(mutex);
        started.push_back(name);
        changed.notify_all();
    };
    // As the program registers them: tracking, activity upload, capture, screenshot upload.
    loops.add_session_loop([=](SharedSessionLoopContext) { announce("tracking"); });
    loops.add_process_loop([=](ProcessLoopContext&) { announce("activity upload"); });
    loops.add_session_loop([=](SharedSessionLoopContext) { announce("capture"); });
    loops.add_process_loop([=](ProcessLoopContext&) { announce("screenshot upload"); });

    loops.start_session(session(7));
    std::lock_guard lock(mutex);
    EXPECT_EQ(started, (std::vector<std::string>{"tracking", "activity upload", "capture",
                                                 "screenshot upload"}));
}

TEST(SessionLoopsTest, AStartRacingTheEndOfAProcessLoopNeverLeavesItStopped) {
    // The loop ends only when nothing is left and no session runs; a Start between the check
    // and the end must either see the loop running (and it goes on) or start a new one.
    auto& loops = leaked<SessionLoops>();
    auto& session_running = leaked<std::atomic<bool>>();
    auto& live = leaked<std::atomic<int>>();
    loops.add_process_loop([&](ProcessLoopContext& context) {
        ++live;
        while (!context.end_if([&] { return !session_running.load(); })) {
            std::this_thread::sleep_for(50us);
        }
        --live;
    });
    for (int round = 0; round < 200; ++round) {
        session_running = true;
        loops.start_session(session(round));
        ASSERT_TRUE(eventually([&] { return live >= 1; })) << round;
        session_running = false;
        std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 20));
    }
    session_running = true;
    loops.start_session(session(999));
    EXPECT_TRUE(eventually([&] { return live == 1 && loops.running_process_loops() == 1; }));
    session_running = false;
    EXPECT_TRUE(eventually([&] { return live == 0 && loops.running_process_loops() == 0; }));
}

// A process loop can tell whether any session loop, of this session or an earlier one, may
// still record: one counts until the last copy of its context goes, also when that outlives its
// thread (a capture chain's timer), and every start counts, also of a loop that ended at once.
TEST(SessionLoopsTest, AProcessLoopSeesEverySessionLoopUntilItsContextGoes) {
    auto& loops = leaked<SessionLoops>();
    auto& mutex = leaked<std::mutex>();
    auto& kept = leaked<std::vector<SharedSessionLoopContext>>();
    auto& started = leaked<std::atomic<uint64_t>>(0);
    auto& alive = leaked<std::atomic<size_t>>(0);
    auto& may_end = leaked<std::atomic<bool>>(false);
    // Ends at its session's end and leaves its context behind, as a pending timer would.
    loops.add_session_loop([&](SharedSessionLoopContext context) {
        while (!context->stop_token()->wait_for(10s)) {
        }
        std::lock_guard lock(mutex);
        kept.push_back(std::move(context));
    });
    loops.add_session_loop([](SharedSessionLoopContext) {});
    loops.add_process_loop([&](ProcessLoopContext& context) {
        do {
            started = context.session_loops_started();
            alive = context.session_loops_alive();
            std::this_thread::sleep_for(1ms);
        } while (!context.end_if([&] { return may_end.load(); }));
    });
    const auto seen = [&](uint64_t started_so_far, size_t alive_now) {
        return eventually([&] { return started == started_so_far && alive == alive_now; });
    };

    loops.start_session(session(7));
    EXPECT_TRUE(seen(2, 1));
    const auto one_kept = [&] {
        return eventually([&] {
            std::lock_guard lock(mutex);
            return kept.size() == 1;
        });
    };
    const auto drop_kept = [&] {
        std::lock_guard lock(mutex);
        kept.clear();
    };
    loops.start_session(session(8));  // 7's loop ends and leaves its context
    ASSERT_TRUE(one_kept());
    EXPECT_TRUE(seen(4, 2));
    drop_kept();
    EXPECT_TRUE(seen(4, 1));
    loops.stop_session(8);
    ASSERT_TRUE(one_kept());
    EXPECT_TRUE(seen(4, 1));  // 8's loop has ended, its context is kept
    drop_kept();
    EXPECT_TRUE(seen(4, 0));
    may_end = true;
}

// A Start that finds the session still open runs again only its loops that have ended: for the
// same session and token, never a second of a kind. Closing the session stops its token, and
// then nothing runs again.
TEST(SessionLoopsTest, AResumedSessionRunsItsEndedLoopsAgainAndAClosedOneNone) {
    auto& loops = leaked<SessionLoops>();
    auto& mutex = leaked<std::mutex>();
    auto& starts = leaked<std::vector<std::string>>();
    auto& tokens = leaked<std::vector<SharedStopToken>>();
    auto& waiting_may_end = leaked<std::atomic<bool>>(false);
    auto& waiting_live = leaked<std::atomic<int>>(0);
    const auto record = [&](const char* name, const SharedSessionLoopContext& context) {
        std::lock_guard lock(mutex);
        starts.push_back(name + std::to_string(context->session().session_id));
        tokens.push_back(context->stop_token());
    };
    // Runs until told, or until its session is over.
    loops.add_session_loop([&](SharedSessionLoopContext context) {
        record("waiting ", context);
        ++waiting_live;
        while (!context->end_if([&] { return waiting_may_end.load(); }))
            context->stop_token()->wait_for(1ms);
        --waiting_live;
    });
    loops.add_session_loop([&](SharedSessionLoopContext context) { record("brief ", context); });
    const auto started = [&] {  // sorted: the two threads of a start may run in any order
        std::lock_guard lock(mutex);
        std::vector<std::string> names = starts;
        std::sort(names.begin(), names.end());
        return names;
    };

    loops.resume_session(7);  // no session yet
    loops.start_session(session(7));
    ASSERT_TRUE(eventually([&] { return started().size() == 2 && waiting_live == 1; }));
    ASSERT_TRUE(eventually([&] { return loops.running_session_loops() == 1; }));  // brief ended
    loops.resume_session(8);  // not the current session
    loops.resume_session(7);
    ASSERT_TRUE(eventually([&] { return started().size() == 3; }));
    EXPECT_EQ(started(), (std::vector<std::string>{"brief 7", "brief 7", "waiting 7"}));

    waiting_may_end = true;
    ASSERT_TRUE(eventually([&] { return loops.running_session_loops() == 0; }));
    waiting_may_end = false;
    loops.resume_session(7);
    ASSERT_TRUE(eventually([&] { return started().size() == 5 && waiting_live == 1; }));
    {
        std::lock_guard lock(mutex);
        for (const SharedStopToken& token : tokens)
            EXPECT_EQ(token, tokens[0]);
        EXPECT_FALSE(tokens[0]->stop_requested());
    }

    loops.stop_session(8);  // not the current session
    EXPECT_FALSE(tokens[0]->stop_requested());
    loops.stop_session(7);
    EXPECT_TRUE(tokens[0]->stop_requested());
    ASSERT_TRUE(eventually([&] { return loops.running_session_loops() == 0; }));
    loops.resume_session(7);
    std::this_thread::sleep_for(50ms);  // room for a wrong start to show
    EXPECT_EQ(started().size(), 5u);
}

// The loop ends only when the flag is clear; a resume between its look and its end must either
// see it running (and it goes on, since it looks again under the same lock) or start a new one.
TEST(SessionLoopsTest, AResumeRacingTheEndOfASessionLoopNeverLeavesItStoppedNorDoubled) {
    auto& loops = leaked<SessionLoops>();
    auto& flag = leaked<std::atomic<bool>>(false);
    auto& live = leaked<std::atomic<int>>(0);
    auto& most = leaked<std::atomic<int>>(0);
    loops.add_session_loop([&](SharedSessionLoopContext context) {
        const int now = ++live;
        if (now > most)
            most = now;
        // Counted out as it decides to end, under the lock, so that `live` counts the loops
        // that still go on.
        while (!context->end_if([&] {
            if (flag)
                return false;
            --live;
            return true;
        }))
            std::this_thread::sleep_for(50us);
    });
    flag = true;
    loops.start_session(session(7));
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(eventually([&] { return live == 1; })) << round;
        flag = false;  // a refused Stop
        std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 20));
        flag = true;  // Start
        loops.resume_session(7);
    }
    EXPECT_TRUE(eventually([&] { return live == 1; }));
    EXPECT_EQ(most, 1);
    flag = false;
    EXPECT_TRUE(eventually([&] { return live == 0; }));
}

// The system may refuse a thread (std::thread throws std::system_error): that loop does not run,
// the others start, and the next Start starts it, since it is not marked running.
TEST(SessionLoopsTest, ALoopWhoseThreadCouldNotStartRunsAtTheNextStart) {
    struct Case {
        const char* refused;
        int refused_call;  // which start of a thread the system refuses, counted from 1
    };
    for (const Case& c : {Case{"the session loop", 1}, Case{"the process loop", 2}}) {
        SCOPED_TRACE(c.refused);
        auto& calls = leaked<std::atomic<int>>(0);
        auto& loops = leaked<SessionLoops>(
            [&calls, refused = c.refused_call](std::function<void()> run_loop) {
                if (++calls == refused)
                    throw std::system_error(
                        std::make_error_code(std::errc::resource_unavailable_try_again));
                std::thread(std::move(run_loop)).detach();
            });
        auto& session_runs = leaked<std::atomic<int>>(0);
        auto& process_runs = leaked<std::atomic<int>>(0);
        auto& done = leaked<std::atomic<bool>>(false);
        loops.add_session_loop([&](SharedSessionLoopContext context) {
            ++session_runs;
            while (!context->stop_token()->wait_for(10s)) {
            }
        });
        loops.add_process_loop([&](ProcessLoopContext& context) {
            ++process_runs;
            while (!context.end_if([&] { return done.load(); })) {
                std::this_thread::sleep_for(10ms);
            }
        });

        EXPECT_NO_THROW(loops.start_session(session(7)));
        EXPECT_EQ(loops.running_session_loops() + loops.running_process_loops(), 1u);
        loops.resume_session(7);  // a Start while the session is open
        EXPECT_TRUE(eventually([&] { return session_runs == 1 && process_runs == 1; }));
        EXPECT_EQ(loops.running_session_loops(), 1u);
        EXPECT_EQ(loops.running_process_loops(), 1u);
        loops.stop_session(7);
        done = true;
    }
}

}  // namespace
