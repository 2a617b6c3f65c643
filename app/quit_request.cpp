#include "app/quit_request.h"

#include <chrono>
#include <thread>

#include "app/main_window.h"
#include "core/diagnostics.h"
#include "loops/session_loops.h"
#include "session/dashboard_ui.h"
#include "tracking/db_queue.h"

namespace {

// Bounds on the waits below, so that a stuck loop or disk cannot keep the installer waiting
// past the time it gives the program before ending it (30 s, the session's closing included).
constexpr auto LOOPS_END_WAIT = std::chrono::seconds(5);
constexpr auto LOOPS_END_POLL = std::chrono::milliseconds(20);
constexpr auto STORE_WAIT = std::chrono::seconds(10);

}  // namespace

void quit_on_request(MainWindow& window, SessionLoops& loops, DbQueue& queue,
                     const std::function<void()>& exit_program) {
    print_diagnostic("Asked to quit: closing the work session and storing the queue");
    if (auto* dashboard = window.findChild<DashboardUI*>())
        dashboard->stop_for_quit();
    // A loop records its last stretch as it ends, shortly after its session was stopped. The
    // loops say when they have ended only through this count.
    const auto loops_deadline = std::chrono::steady_clock::now() + LOOPS_END_WAIT;
    while (loops.running_session_loops() > 0 && std::chrono::steady_clock::now() < loops_deadline)
        std::this_thread::sleep_for(LOOPS_END_POLL);
    if (!queue.wait_all_done(std::chrono::duration_cast<std::chrono::milliseconds>(STORE_WAIT)))
        print_diagnostic("Asked to quit: some records could not be stored in time");
    exit_program();
}
