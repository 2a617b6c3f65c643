#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "store/db_init.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/temp_home.h"
#include "tracking/activity_loops.h"
#include "tracking/db_worker.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// Website detection for these cases, which use one browser only.
std::optional<std::string> chrome_pages(const std::optional<std::string>& title) {
    const std::string suffix = " - Google Chrome";
    if (!title || title->size() < suffix.size() ||
        title->compare(title->size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return title->substr(0, title->size() - suffix.size());
}

WindowSample window(std::optional<std::string> app, std::optional<std::string> title) {
    return {std::move(app), std::move(title)};
}
const WindowSample no_window{std::nullopt, std::nullopt};

// A record in a line: the tick's minute type, or the segment's kind and fields.
std::string describe(const ActivityRecord& record) {
    if (record.type == "LOG")
        return record.minute_type.value_or("?") + (record.duration_seconds == 1 ? "" : " weight?");
    const std::string samples = std::to_string(record.active_seconds.value_or(-1));
    if (record.type == "WEB")
        return "WEB " + record.domain.value_or("?") + " | " + samples;
    return "APP " + record.app_name.value_or("-") + " | " + record.window_title.value_or("?") +
           " | " + samples;
}

std::vector<ActivityRecord> drain(DbQueue& queue) {
    std::vector<ActivityRecord> records;
    while (queue.size() > 0)
        records.push_back(*queue.take());
    return records;
}

// One tracking loop on the test's thread. The sampler plays a script of samples; the Stop
// press comes while the last one is taken, as a user's would during a sample.
struct ScriptedTracking {
    std::vector<std::string> run(std::vector<WindowSample> samples) {
        script = std::move(samples);
        TrackingLoopParts parts{[this] {
                                    ++samples_taken;
                                    clock.advance(clock_advance_per_sample);
                                    if (samples_taken == script.size())
                                        tracking_active = false;
                                    return script.at(samples_taken - 1);
                                },
                                chrome_pages,
                                idle_monitor(),
                                queue,
                                clock,
                                tracking_active};
        start_tracking(3, 5, 7, parts);
        std::vector<std::string> lines;
        for (const ActivityRecord& record : drain(queue)) {
            EXPECT_EQ(std::tie(record.company_id, record.employee_id, record.work_session_id),
                      std::make_tuple(3, 5, 7));
            lines.push_back(describe(record));
        }
        return lines;
    }

    // Empty where the desktop's activity cannot be read.
    std::function<bool(double)> idle_monitor() {
        if (!user_active)
            return {};
        return [this](double timeout_s) {
            timeouts_asked.push_back(timeout_s);
            return user_active(timeout_s);
        };
    }

    FakeClock clock;
    DbQueue queue;
    std::atomic<bool> tracking_active{true};
    std::vector<WindowSample> script;
    size_t samples_taken = 0;
    std::chrono::milliseconds clock_advance_per_sample{0};  // how long a sample takes
    std::function<bool(double)> user_active = [](double) { return true; };
    std::vector<double> timeouts_asked;
};

TEST(TrackingLoopTest, SegmentsAndTicksInTheOrderTheyArePut) {
    struct Case {
        const char* name;
        std::vector<WindowSample> samples;
        std::vector<std::string> records;
    };
    const auto A = window("editor", "A"), B = window("mail", "B");
    const Case cases[] = {
        {"A x3, B x2, A x1, then Stop: the open segment is recorded at the end",
         {A, A, A, B, B, A},
         {"ACTIVE", "ACTIVE", "ACTIVE", "APP editor | A | 3", "ACTIVE", "ACTIVE",
          "APP mail | B | 2", "ACTIVE", "APP editor | A | 1"}},
        {"a windowless run is not recorded, the A after it counts from 1",
         {A, no_window, no_window, no_window, A},
         {"ACTIVE", "APP editor | A | 1", "ACTIVE", "ACTIVE", "ACTIVE", "ACTIVE",
          "APP editor | A | 1"}},
        {"a browser title gives the page name",
         {window("chrome", "Inbox - Google Chrome"), window("chrome", "Inbox - Google Chrome"),
          window("editor", "Notes")},
         {"ACTIVE", "ACTIVE", "WEB Inbox | 2", "ACTIVE", "APP editor | Notes | 1"}},
        {"a bare suffix is an application; an empty title is never recorded; the name is the "
         "first sample's",
         {window("chrome", " - Google Chrome"), window("x", ""), window("x", ""),
          window(std::nullopt, "A"), window("other", "A")},
         {"ACTIVE", "APP chrome |  - Google Chrome | 1", "ACTIVE", "ACTIVE", "ACTIVE", "ACTIVE",
          "APP - | A | 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTracking tracking;
        const auto start = tracking.clock.monotonic_now();
        EXPECT_EQ(tracking.run(c.samples), c.records);
        // A fixed 2 s pause after every sample, the last one included.
        EXPECT_EQ(tracking.clock.monotonic_now() - start, 2s * c.samples.size());
    }
}

// A long stay in one window is recorded every 10 s, so that a kill or a power cut loses at most
// the last 10 s of it; the 10 s are counted on the clock, from the segment's first sample, and
// the stay's total is unchanged.
TEST(TrackingLoopTest, AStayLongerThanTenSecondsIsRecordedEveryTenSeconds) {
    const auto A = window("editor", "A"), B = window("mail", "B");
    const auto page = window("chrome", "Inbox - Google Chrome");
    const auto times = [](size_t count, const WindowSample& sample) {
        return std::vector<WindowSample>(count, sample);
    };
    const auto joined = [](std::initializer_list<std::vector<WindowSample>> runs) {
        std::vector<WindowSample> all;
        for (const auto& run : runs)
            all.insert(all.end(), run.begin(), run.end());
        return all;
    };
    const auto segments_only = [](const std::vector<std::string>& lines) {
        std::vector<std::string> segments;
        for (const std::string& line : lines) {
            if (line != "ACTIVE")
                segments.push_back(line);
        }
        return segments;
    };
    {
        SCOPED_TRACE("23 samples of A, 2 s apart: 5, 5, 5, 5 and 3 at Stop");
        ScriptedTracking tracking;
        const std::vector<std::string> lines = tracking.run(times(23, A));
        EXPECT_THAT(segments_only(lines),
                    ElementsAre("APP editor | A | 5", "APP editor | A | 5", "APP editor | A | 5",
                                "APP editor | A | 5", "APP editor | A | 3"));
        // The first 10 s are recorded at the 6th sample, before its tick.
        ASSERT_EQ(lines.size(), 28u);
        EXPECT_EQ(lines[4], "ACTIVE");
        EXPECT_EQ(lines[5], "APP editor | A | 5");
        EXPECT_EQ(lines[6], "ACTIVE");
    }
    {
        SCOPED_TRACE("the 10 s start again at a change of window; a website is cut alike");
        ScriptedTracking tracking;
        EXPECT_THAT(
            segments_only(tracking.run(joined({times(3, A), times(7, B), times(11, page), {A}}))),
            ElementsAre("APP editor | A | 3", "APP mail | B | 5", "APP mail | B | 2",
                        "WEB Inbox | 5", "WEB Inbox | 5", "WEB Inbox | 1", "APP editor | A | 1"));
    }
    {
        SCOPED_TRACE("samples 3 s apart (a slow desktop): a record every 4 samples");
        ScriptedTracking tracking;
        tracking.clock_advance_per_sample = 1s;
        EXPECT_THAT(segments_only(tracking.run(times(9, A))),
                    ElementsAre("APP editor | A | 4", "APP editor | A | 4", "APP editor | A | 1"));
    }
}

TEST(TrackingLoopTest, StopBeforeTheFirstSamplePutsNothing) {
    ScriptedTracking tracking;
    tracking.tracking_active = false;
    EXPECT_THAT(tracking.run({window("editor", "A")}), ElementsAre());
    EXPECT_EQ(tracking.samples_taken, 0u);
}

TEST(TrackingLoopTest, ATickIsInactiveWhenTheLastInputIsTenSecondsOld) {
    for (const auto& [input_age, tick] : {std::pair{9s, "ACTIVE"}, std::pair{10s, "INACTIVE"}}) {
        ScriptedTracking tracking;
        const auto last_input = tracking.clock.utc_now() - input_age;
        tracking.user_active = [&](double timeout_s) {
            return std::chrono::duration<double>(tracking.clock.utc_now() - last_input).count() <
                   timeout_s;
        };
        EXPECT_THAT(tracking.run({window("editor", "A")}), ElementsAre(tick, "APP editor | A | 1"));
        EXPECT_THAT(tracking.timeouts_asked, ElementsAre(10.0));
    }
}

// A desktop that cannot tell the window in front or the activity: the loop keeps its 2 s pace
// and records only what it can see, never a guessed tick or an empty segment.
TEST(TrackingLoopTest, WhatTheDesktopCannotTellIsNeverRecorded) {
    const auto A = window("editor", "A"), B = window("mail", "B");
    {
        SCOPED_TRACE("no activity: segments only");
        ScriptedTracking tracking;
        tracking.user_active = nullptr;
        const auto start = tracking.clock.monotonic_now();
        EXPECT_THAT(tracking.run({A, A, B}), ElementsAre("APP editor | A | 2", "APP mail | B | 1"));
        EXPECT_EQ(tracking.clock.monotonic_now() - start, 6s);
    }
    {
        SCOPED_TRACE("no window in front: ticks only");
        FakeClock clock;
        DbQueue queue;
        std::atomic<bool> tracking_active{true};
        int ticks = 0;
        const TrackingLoopParts parts{{},
                                      chrome_pages,
                                      [&](double) {
                                          if (++ticks == 3)
                                              tracking_active = false;  // Stop during the third
                                          return ticks != 2;
                                      },
                                      queue,
                                      clock,
                                      tracking_active};
        const auto start = clock.monotonic_now();
        start_tracking(3, 5, 7, parts);
        std::vector<std::string> lines;
        for (const ActivityRecord& record : drain(queue))
            lines.push_back(describe(record));
        EXPECT_THAT(lines, ElementsAre("ACTIVE", "INACTIVE", "ACTIVE"));
        EXPECT_EQ(clock.monotonic_now() - start, 6s);
    }
}

// One pass of the loop in a script: the window in front, whether the session is locked, and
// how far each clock moved on during the pause before it, besides the pause itself (a machine
// asleep, a process held).
struct Pass {
    WindowSample window;
    bool locked = false;
    std::chrono::seconds wall_jump{0};
    std::chrono::seconds monotonic_jump{0};
};

// A fake clock that runs a hook at the end of every pause, where the script moves on to its
// next pass.
class PausingClock final : public Clock {
  public:
    std::chrono::system_clock::time_point utc_now() override { return time.utc_now(); }
    std::chrono::steady_clock::time_point monotonic_now() override { return time.monotonic_now(); }
    bool sleep_for(std::chrono::milliseconds duration, const StopToken* token) override {
        const bool slept = time.sleep_for(duration, token);
        after_pause();
        return slept;
    }
    FakeClock time;
    std::function<void()> after_pause;
};

// Runs a script of passes through one tracking loop, with the lock watched and the user always
// at the keyboard; Stop comes during the last pass.
struct PassScript {
    std::vector<std::string> run(const std::vector<Pass>& passes) {
        size_t pass = 0;
        clock.after_pause = [&] {
            if (++pass == passes.size()) {
                tracking_active = false;
                return;
            }
            const Pass& next = passes[pass];
            clock.time.advance(next.monotonic_jump);
            clock.time.set_utc(clock.time.utc_now() - next.monotonic_jump + next.wall_jump);
        };
        TrackingLoopParts parts{[&] {
                                    ++windows_sampled;
                                    return passes.at(pass).window;
                                },
                                chrome_pages,
                                [](double) { return true; },
                                queue,
                                clock,
                                tracking_active};
        parts.screen_locked = [&] { return passes.at(pass).locked; };
        parts.longest_open_segment = longest_open_segment;
        if (!sample_windows)
            parts.sample_window = nullptr;
        start_tracking(3, 5, 7, parts);
        records = drain(queue);
        std::vector<std::string> lines;
        for (const ActivityRecord& record : records)
            lines.push_back(describe(record));
        return lines;
    }

    // The segments put, each with the time it carries.
    std::vector<std::string> segments_with_times() const {
        std::vector<std::string> segments;
        for (const ActivityRecord& record : records) {
            if (record.type != "LOG")
                segments.push_back(describe(record) + " | last sample " +
                                   (record.last_sample_time
                                        ? format_utc_timestamp(*record.last_sample_time)
                                        : std::string("none")));
        }
        return segments;
    }

    std::vector<ActivityRecord> records;
    PausingClock clock;
    DbQueue queue;
    std::atomic<bool> tracking_active{true};
    bool sample_windows = true;
    std::chrono::seconds longest_open_segment = LONGEST_OPEN_SEGMENT;
    int windows_sampled = 0;
};

// While the session is locked the window behind the lock screen is not sampled: the segment in
// front ends at the first locked pass, and every locked pass is an INACTIVE tick, even with
// input (a password typed into the lock screen is not work).
TEST(TrackingLoopTest, ALockedSessionEndsTheSegmentAndGivesOnlyInactiveTicks) {
    const Pass A{window("editor", "A")}, B{window("mail", "B")};
    const Pass locked{window("LockApp", "Windows Default Lock Screen"), true};
    {
        SCOPED_TRACE("locked in the middle of a stay in A");
        PassScript script;
        EXPECT_THAT(
            script.run({A, A, locked, locked, locked, A, B}),
            ElementsAre("ACTIVE", "ACTIVE", "APP editor | A | 2", "INACTIVE", "INACTIVE",
                        "INACTIVE", "ACTIVE", "APP editor | A | 1", "ACTIVE", "APP mail | B | 1"));
        EXPECT_EQ(script.windows_sampled, 4);
    }
    {
        SCOPED_TRACE("locked from the start, and at Stop");
        PassScript script;
        EXPECT_THAT(
            script.run({locked, locked, A, locked}),
            ElementsAre("INACTIVE", "INACTIVE", "ACTIVE", "APP editor | A | 1", "INACTIVE"));
    }
    {
        SCOPED_TRACE("a desktop without the window in front: the ticks alone");
        PassScript script;
        script.sample_windows = false;
        EXPECT_THAT(script.run({A, locked, A}), ElementsAre("ACTIVE", "INACTIVE", "ACTIVE"));
    }
}

// After a sleep of the machine (or the process held by a debugger, SIGSTOP) the first sample
// begins a new segment: none spans the pause, however long, and the pause gives no ticks. On
// Linux a sleep moves only the wall clock on (the monotonic clock stands still while the
// machine sleeps); a process held moves both.
TEST(TrackingLoopTest, APauseOfMoreThanThirtySecondsBetweenSamplesEndsTheSegment) {
    using std::chrono::hours;
    using std::chrono::seconds;
    struct Case {
        const char* name;
        seconds wall_jump;
        seconds monotonic_jump;
        std::vector<std::string> segments;
    };
    const std::vector<std::string> split{"APP editor | A | 2", "APP editor | A | 2"};
    const std::vector<std::string> whole{"APP editor | A | 4"};
    const Case cases[] = {
        {"a night asleep: 8 h on the wall clock only", hours(8), seconds(0), split},
        {"the process held 40 s: both clocks", seconds(40), seconds(40), split},
        {"40 s on the monotonic clock while the wall clock was set back", seconds(-20), seconds(40),
         split},
        {"29 s more than the 2 s pause: 31 s between samples", seconds(29), seconds(29), split},
        {"28 s more: exactly 30 s between samples is no gap", seconds(28), seconds(28), whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pass A{window("editor", "A")};
        Pass after_the_pause = A;
        after_the_pause.wall_jump = c.wall_jump;
        after_the_pause.monotonic_jump = c.monotonic_jump;
        PassScript script;
        script.longest_open_segment = hours(1);  // only the pause may end the stay
        std::vector<std::string> segments;
        int ticks = 0;
        for (const std::string& line : script.run({A, A, after_the_pause, A})) {
            if (line == "ACTIVE")
                ++ticks;
            else
                segments.push_back(line);
        }
        EXPECT_EQ(segments, c.segments);
        EXPECT_EQ(ticks, 4);  // one per sample, none for the pause
    }
}

// A segment carries the time of its last sample, whenever it is recorded: the one open when the
// machine went to sleep is recorded only at the first sample after waking, and must not show as
// used then. The script's clock starts at 2026-03-02 09:00:00 and each pass takes 2 s.
TEST(TrackingLoopTest, ASegmentCarriesTheTimeOfItsLastSample) {
    using std::chrono::hours;
    const Pass A{window("editor", "A")}, B{window("mail", "B")};
    const Pass locked{window("LockApp", "Windows Default Lock Screen"), true};
    const auto after = [](Pass pass, hours wall, hours monotonic) {
        pass.wall_jump = wall;
        pass.monotonic_jump = monotonic;
        return pass;
    };
    struct Case {
        const char* name;
        std::vector<Pass> passes;
        std::vector<std::string> segments;
    };
    const Case cases[] = {
        {"asleep 16 h: the wall clock alone moves on",
         {A, A, after(B, hours(16), hours(0)), B},
         {"APP editor | A | 2 | last sample 2026-03-02 09:00:02",
          "APP mail | B | 2 | last sample 2026-03-03 01:00:06"}},
        {"held 16 h: both clocks move on",
         {A, A, after(B, hours(16), hours(16)), B},
         {"APP editor | A | 2 | last sample 2026-03-02 09:00:02",
          "APP mail | B | 2 | last sample 2026-03-03 01:00:06"}},
        {"asleep 16 h in the same window",
         {A, A, after(A, hours(16), hours(0))},
         {"APP editor | A | 2 | last sample 2026-03-02 09:00:02",
          "APP editor | A | 1 | last sample 2026-03-03 01:00:04"}},
        {"locked, then unlocked after 16 h",
         {A, A, locked, after(locked, hours(16), hours(0)), B},
         {"APP editor | A | 2 | last sample 2026-03-02 09:00:02",
          "APP mail | B | 1 | last sample 2026-03-03 01:00:08"}},
        {"a change of window and Stop",
         {A, A, A, B},
         {"APP editor | A | 3 | last sample 2026-03-02 09:00:04",
          "APP mail | B | 1 | last sample 2026-03-02 09:00:06"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassScript script;
        script.run(c.passes);
        EXPECT_EQ(script.segments_with_times(), c.segments);
    }
}

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Loops run on detached threads that outlive the test, as they outlive a session in the
// program: what they use is never freed.
template <class T>
T& leaked() {
    return *new T();
}

// The activity loops registered with the tracking loop's sampler and idle monitor, each empty
// where the desktop cannot tell it, and an upload loop that finds no database.
struct RegisteredActivityLoops {
    RegisteredActivityLoops(std::function<WindowSample()> sample_window,
                            std::function<bool(double)> is_user_active) {
        const ServiceSettings unused_service = test_settings("https://127.0.0.1:9/api");
        register_activity_loops(
            loops, {TrackingLoopParts{std::move(sample_window), chrome_pages,
                                      std::move(is_user_active), queue, clock, tracking_active},
                    ActivityUploadParts{unused_service, "/nonexistent/morvaneTracker.db", clock,
                                        tracking_active}});
    }
    SessionLoops& loops = leaked<SessionLoops>();
    SteppingClock& clock = leaked<SteppingClock>();
    DbQueue& queue = leaked<DbQueue>();
    std::atomic<bool>& tracking_active = leaked<std::atomic<bool>>();
};

TEST(ActivityLoopsTest, StartStopStartLeavesOneTrackingLoopOfTheNewSessionAndOneUploadLoop) {
    RegisteredActivityLoops registered([] { return window("editor", "Notes"); },
                                       [](double) { return true; });
    auto& [loops, clock, queue, tracking_active] = registered;
    std::vector<ActivityRecord> records;
    const auto records_of = [&](int64_t session) {
        for (ActivityRecord& record : drain(queue))
            records.push_back(std::move(record));
        std::vector<std::string> lines;
        for (const ActivityRecord& record : records) {
            if (record.work_session_id == session)
                lines.push_back(describe(record));
        }
        return lines;
    };

    tracking_active = true;  // Start
    loops.start_session({3, 5, "tok", 17});
    ASSERT_TRUE(clock.wait_until_waiting(1, 2s));
    tracking_active = false;  // Stop, and a new Start before the loop's next look
    tracking_active = true;
    loops.start_session({3, 5, "tok", 18});
    // The earlier loop ends at its next look, with its open segment; the new one samples.
    ASSERT_TRUE(
        eventually([&] { return records_of(18).size() == 1 && records_of(17).size() == 2; }));
    EXPECT_THAT(records_of(17), ElementsAre("ACTIVE", "APP editor | Notes | 1"));

    for (size_t samples = 2; samples <= 4; ++samples) {
        ASSERT_TRUE(clock.wait_until_waiting(1, 2s));
        clock.release(2s);
        ASSERT_TRUE(eventually([&] { return records_of(18).size() == samples; }));
    }
    EXPECT_EQ(clock.waiting(2s), 1u);   // one tracking loop
    EXPECT_EQ(clock.waiting(30s), 1u);  // one upload loop, in its first pause
    EXPECT_EQ(loops.running_process_loops(), 1u);
    EXPECT_THAT(records_of(17), ElementsAre("ACTIVE", "APP editor | Notes | 1"));

    tracking_active = false;  // Stop: the loop ends after its pause with its open segment
    clock.release(2s);
    ASSERT_TRUE(eventually([&] { return records_of(18).size() == 5; }));
    EXPECT_THAT(records_of(18),
                ElementsAre("ACTIVE", "ACTIVE", "ACTIVE", "ACTIVE", "APP editor | Notes | 4"));
    EXPECT_TRUE(eventually([&] { return clock.waiting(2s) == 0; }));
}

// Stop while the database writer waits for another connection's lock: the tracking loop's last
// segment reaches the database only after the upload loop's next round, and the upload loop,
// which would otherwise end on finding nothing, goes on until that segment is sent, without
// another Start.
TEST(ActivityLoopsTest, AfterStopTheLastSegmentIsSentOnceTheWriterCouldStoreIt) {
    constexpr const char* UPLOAD_PATH = "/api/upload/employee-activity";
    constexpr auto ROUND_PAUSE = 30s;
    TempHome home;
    const std::filesystem::path db_path = home.path() / "morvaneTracker.db";
    init_db(db_path);
    ScriptedHttpsServer server;
    server.on("/", ScriptedReply::page(200, "<html>home</html>"));
    server.on(UPLOAD_PATH, ScriptedReply::json(200, R"({"status":true})"));
    auto& loops = leaked<SessionLoops>();
    auto& clock = leaked<SteppingClock>();
    auto& queue = leaked<DbQueue>();
    auto& tracking_active = leaked<std::atomic<bool>>();
    register_activity_loops(
        loops, {TrackingLoopParts{[] { return window("editor", "Notes"); }, chrome_pages,
                                  [](double) { return true; }, queue, clock, tracking_active},
                ActivityUploadParts{test_settings(server.base_url(), server.root_url()), db_path,
                                    clock, tracking_active}});
    struct Writer {
        DbQueue& queue;
        std::thread thread;
        ~Writer() {  // after the other connection's lock is gone (declared after this)
            queue.close();
            thread.join();
        }
    } writer{queue, std::thread([&] { db_worker(queue, {db_path, system_clock()}); })};
    Database other_connection(db_path);
    other_connection.execute("BEGIN EXCLUSIVE");
    const auto upload_round = [&] {
        clock.release(ROUND_PAUSE);
        return eventually(
            [&] { return clock.waiting(ROUND_PAUSE) == 1 || loops.running_process_loops() == 0; });
    };

    tracking_active = true;  // Start
    loops.start_session({3, 5, "tok", 18});
    ASSERT_TRUE(clock.wait_until_waiting(1, 2s));
    ASSERT_TRUE(eventually([&] { return queue.size() == 0; }));  // the writer holds the first tick
    clock.release(2s);
    ASSERT_TRUE(clock.wait_until_waiting(1, 2s));
    tracking_active = false;  // Stop
    loops.stop_session(18);
    // The second tick and the segment wait behind the first.
    ASSERT_TRUE(eventually([&] { return queue.size() == 2; }));
    ASSERT_TRUE(eventually([&] { return loops.running_session_loops() == 0; }));

    ASSERT_TRUE(upload_round());
    EXPECT_TRUE(server.requests_to(UPLOAD_PATH).empty());
    EXPECT_EQ(loops.running_process_loops(), 1u);

    other_connection.execute("COMMIT");
    ASSERT_TRUE(queue.wait_all_done(10s));
    for (int round = 0; round < 3 && loops.running_process_loops() > 0; ++round)
        ASSERT_TRUE(upload_round());
    EXPECT_EQ(loops.running_process_loops(), 0u);
    const auto uploads = server.requests_to(UPLOAD_PATH);
    ASSERT_EQ(uploads.size(), 1u);
    const auto document = nlohmann::json::parse(uploads[0].body);
    EXPECT_EQ(document["applications"].dump(),
              R"([[1,3,5,18,"editor","Notes",2,"2026-03-02 09:00:02"]])");
    ASSERT_EQ(document["activities"].size(), 1u);
    EXPECT_EQ(document["activities"][0][5], 2);  // both ticks
    EXPECT_EQ(Database(db_path).fetch_all("SELECT id FROM application_usages").size(), 0u);
}

// Neither the window in front nor the activity can be read: a Start starts no tracking loop,
// and the upload loop still runs for the rows stored earlier.
TEST(ActivityLoopsTest, WithNothingToSeeAStartStartsOnlyTheUploadLoop) {
    RegisteredActivityLoops registered({}, {});
    auto& [loops, clock, queue, tracking_active] = registered;
    tracking_active = true;
    loops.start_session({3, 5, "tok", 17});
    ASSERT_TRUE(clock.wait_until_waiting(1, 30s));  // the upload loop, in its first pause
    EXPECT_EQ(loops.running_process_loops(), 1u);
    std::this_thread::sleep_for(50ms);  // room for a wrong tracking loop to show
    EXPECT_EQ(clock.waiting(2s), 0u);
    EXPECT_EQ(queue.size(), 0u);
    tracking_active = false;
}

}  // namespace
