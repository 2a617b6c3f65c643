// The real program under Xvfb against a service that takes the connection and never answers:
// the window still comes up once the start-up bound is over, a second start during the check
// ends before that and leaves one window, and Start ends in the "Error" box once the window's
// bound is over. On a busy machine things come late, never early: each wait is checked against
// the order of events, or with room above its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/data_protection_linux.h"
#include "store/database.h"
#include "store/db_init.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kTitle = "^Veltra Tracker APP \\(1\\.7\\)$";

// The visible X windows whose name matches the pattern, of one process or of any.
std::vector<std::string> visible_windows(const std::string& name_pattern, pid_t pid = 0) {
    std::vector<std::string> command = {"/usr/bin/xdotool", "search", "--onlyvisible"};
    if (pid > 0) {
        command.insert(command.end(), {"--pid", std::to_string(pid)});
    }
    command.insert(command.end(), {"--name", name_pattern});
    std::istringstream lines(run_to_end(command).out);
    std::vector<std::string> windows;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            windows.push_back(line);
    }
    return windows;
}

// Polls every 100 ms; the first matching window, or nothing when none came in time.
std::optional<std::string> wait_for_window(const std::string& name_pattern, pid_t pid,
                                           std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    do {
        if (const auto windows = visible_windows(name_pattern, pid); !windows.empty())
            return windows.front();
        std::this_thread::sleep_for(100ms);
    } while (SteadyClock::now() < deadline);
    return std::nullopt;
}

// The dashboard shows Start: its green in the window's middle column (as tests/e2e/e2e_support.sh
// looks for it).
bool start_button_shown(const std::string& window) {
    const Finished capture = run_to_end(
        {"/usr/bin/import", "-window", window, "-depth", "8", "-crop", "1x500+150+0", "txt:-"});
    return capture.out.find("#28A745") != std::string::npos;
}

bool wait_for_start_button(const std::string& window, std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    do {
        if (start_button_shown(window))
            return true;
        std::this_thread::sleep_for(250ms);
    } while (SteadyClock::now() < deadline);
    return false;
}

class BoundedWaitsTest : public testing::Test {
  protected:
    BoundedWaitsTest() {
        // A stored login, as an earlier run leaves it: the token protected under this home's key.
        const auto protection =
            make_key_file_data_protection(config_home / "VeltraTracker" / "token.key");
        const std::filesystem::path db_folder = home.path() / "VeltraTracker";
        std::filesystem::create_directories(db_folder);
        const std::filesystem::path db_path = db_folder / "morvaneTracker.db";
        init_db(db_path);
        Database(db_path).execute(
            "INSERT INTO employee (id, name, email, company_id, active_token)"
            " VALUES (?, ?, ?, ?, ?)",
            {int64_t{41}, std::string("Dana Reyes"), std::string("dana@example.test"), int64_t{3},
             *protection->protect("tok-41")});
    }

    // The program as a user starts it, from its resource folder.
    std::unique_ptr<ChildProcess> launch() {
        return std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/env", "-C", TRACKER_RESOURCES, "HOME=" + home.path().string(),
            "XDG_CONFIG_HOME=" + config_home.string(), TRACKER_PROGRAM});
    }

    TempHome home;
    std::filesystem::path config_home = home.path() / ".config";
    ScriptedHttpsServer service{ScriptedHttpsServer::Options{{}, {}, TRACKER_SERVICE_PORT}};
};

TEST_F(BoundedWaitsTest, ASilentStartUpCheckEndsInTheLoginScreenAndASecondStartEndsAtOnce) {
    service.on("/api/login-check", ScriptedReply::never_answer());
    const auto launched = SteadyClock::now();
    const auto first = launch();
    ASSERT_TRUE(service.wait_for_requests(1, 10s)) << "the start-up check never arrived";

    // The first is in its check: a second start hands over to it and ends, while the first is
    // still waiting (it shows no window before its bound).
    const auto second = launch();
    const Finished second_end = second->wait(10s);
    EXPECT_EQ(second_end.exit_code, 0) << second_end.out << second_end.err;
    EXPECT_TRUE(visible_windows(kTitle).empty())
        << "the second start ended only after the first one's check";

    // The check's bound is 5 s; unbounded, it would wait for an answer that never comes.
    const auto window = wait_for_window(kTitle, 0, 20s);
    const auto shown_after = SteadyClock::now() - launched;
    ASSERT_TRUE(window) << "no window";
    EXPECT_LT(shown_after, 15s);
    EXPECT_EQ(visible_windows(kTitle).size(), 1u);
    EXPECT_EQ(service.requests_to("/api/login-check").size(), 1u);  // one tracker only
    // The login screen: nothing else was asked of the service.
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(BoundedWaitsTest, StartAgainstASilentServiceEndsInTheErrorBoxWithinTheWindowsBound) {
    service.on("/api/login-check", ScriptedReply::json(200, R"({"status": true})"));
    service.on("/api/work-session/create", ScriptedReply::never_answer());
    const auto tracker = launch();
    const auto window = wait_for_window(kTitle, 0, 10s);
    ASSERT_TRUE(window) << "no window";

    // Start is the dashboard's first control in the focus chain, so it has the focus once the
    // dashboard is shown and the window active.
    ASSERT_TRUE(wait_for_start_button(*window, 20s)) << "no dashboard";
    // Bounded by run_to_end (30 s): a refused activation would otherwise wait for ever.
    ASSERT_EQ(run_to_end({"/usr/bin/xdotool", "windowactivate", "--sync", *window}).exit_code, 0)
        << "the tracker's window " << *window << " did not come to the front within 30 s";
    const auto pressed = SteadyClock::now();
    run_to_end({"/usr/bin/xdotool", "key", "--window", *window, "space"});
    ASSERT_TRUE(service.wait_for_requests(2, 10s)) << "Start sent nothing";
    // The window's bound is 10 s from the press, which came after `pressed`: the box comes
    // after it, never before, and before the bound on each single wait of a request (20 s)
    // would have ended it: ten seconds of room for a busy machine.
    const auto box = wait_for_window("^Error$", 0, 40s);
    const auto shown_after = SteadyClock::now() - pressed;
    ASSERT_TRUE(box) << "no error box";
    EXPECT_GE(shown_after, 10s);
    EXPECT_LT(shown_after, std::chrono::seconds(TRACKER_REQUEST_TIMEOUT_S));
}

}  // namespace
