#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "store/db_init.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_home.h"
#include "tracking/db_worker.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// The fake clock, with a hook that runs on the sleeping thread after each sleep: the test moves
// the world on (frees a lock, creates a folder) at a chosen moment of fake time.
class HookedClock final : public Clock {
  public:
    std::chrono::system_clock::time_point utc_now() override { return _time.utc_now(); }
    std::chrono::steady_clock::time_point monotonic_now() override { return _time.monotonic_now(); }
    bool sleep_for(std::chrono::milliseconds duration, const StopToken* token) override {
        const bool slept = _time.sleep_for(duration, token);
        if (after_sleep)
            after_sleep();
        return slept;
    }
    std::chrono::steady_clock::duration elapsed() { return _time.monotonic_now() - _start; }

    std::function<void()> after_sleep;

  private:
    FakeClock _time;
    std::chrono::steady_clock::time_point _start = _time.monotonic_now();
};

// Another connection that holds the write lock from construction until release().
class LockHolder {
  public:
    explicit LockHolder(const std::filesystem::path& db_path)
        : _thread([this, db_path] {
              Database connection(db_path);
              connection.execute("BEGIN IMMEDIATE");
              _locked.set_value();
              _release.get_future().wait();
              connection.execute("COMMIT");
          }) {
        _locked.get_future().wait();
    }
    ~LockHolder() { release(); }
    void release() {
        if (!_thread.joinable())
            return;
        _release.set_value();
        _thread.join();
    }

  private:
    std::promise<void> _locked;
    std::promise<void> _release;
    std::thread _thread;
};

// A database writer on its own thread, over a real file in a temporary home.
struct WriterRun {
    explicit WriterRun(const std::filesystem::path& relative_db = "morvaneTracker.db")
        : db_path(home.path() / relative_db) {}
    ~WriterRun() { finish(); }

    void start() {
        thread = std::thread([this] { db_worker(queue, {db_path, clock}); });
    }
    // Lets the writer handle what is queued, and waits for it to end.
    void finish() {
        queue.close();
        if (thread.joinable())
            thread.join();
    }
    std::vector<DbRow> rows(const std::string& sql) { return Database(db_path).fetch_all(sql); }

    TempHome home;
    std::filesystem::path db_path;
    HookedClock clock;
    DbQueue queue;
    std::thread thread;
};

std::vector<std::string> lines_starting(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

std::vector<int64_t> session_ids_in_order(WriterRun& run) {
    std::vector<int64_t> ids;
    for (const DbRow& row :
         run.rows("SELECT work_session_id FROM employee_activity_logs ORDER BY id"))
        ids.push_back(*as_int(row[0]));
    return ids;
}

const RecordOwner owner{3, 5, 7};

TEST(DbWorkerTest, StoresEachKindInItsTableAndIgnoresUnknownKinds) {
    WriterRun run;
    testing::internal::CaptureStdout();
    init_db(run.db_path);
    run.start();
    run.queue.put(app_record(owner, std::nullopt, "Untitled - Editor", 3));
    run.queue.put(web_record(owner, "Inbox - Mail", 2));
    run.queue.put(log_record(owner, false));
    ActivityRecord unknown{"SCREEN", 3, 5, 7};
    unknown.window_title = "never stored";
    run.queue.put(unknown);
    run.queue.put(app_record(owner, "editor", "Notes", 1));
    ASSERT_TRUE(run.queue.wait_all_done(10s));
    run.finish();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[DB INIT] All tables created successfully.\n");

    const auto apps = run.rows(
        "SELECT id, company_id, employee_id, work_session_id, app_name, window_title, "
        "active_seconds FROM application_usages ORDER BY id");
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0], (DbRow{int64_t{1}, int64_t{3}, int64_t{5}, int64_t{7}, DbNull{},
                              std::string("Untitled - Editor"), int64_t{3}}));
    EXPECT_EQ(apps[1], (DbRow{int64_t{2}, int64_t{3}, int64_t{5}, int64_t{7}, std::string("editor"),
                              std::string("Notes"), int64_t{1}}));
    EXPECT_EQ(run.rows("SELECT company_id, employee_id, work_session_id, domain, active_seconds "
                       "FROM website_usages"),
              (std::vector<DbRow>{
                  {int64_t{3}, int64_t{5}, int64_t{7}, std::string("Inbox - Mail"), int64_t{2}}}));
    EXPECT_EQ(run.rows("SELECT company_id, employee_id, work_session_id, minute_type, "
                       "duration_seconds FROM employee_activity_logs"),
              (std::vector<DbRow>{
                  {int64_t{3}, int64_t{5}, int64_t{7}, std::string("INACTIVE"), int64_t{1}}}));
    // Every table stamps the insert in the shared UTC form.
    const std::regex timestamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (const char* table : {"application_usages", "website_usages", "employee_activity_logs"}) {
        for (const DbRow& row : run.rows(std::string("SELECT created_at FROM ") + table))
            EXPECT_TRUE(std::regex_match(as_text(row[0]).value_or(""), timestamp)) << table;
    }
}

// A segment is stored with the time of its last sample, not the time of the insert: it may be
// recorded hours later, at the first sample after the machine woke up.
TEST(DbWorkerTest, ASegmentIsStoredWithTheTimeOfItsLastSample) {
    using namespace std::chrono;
    WriterRun run;
    testing::internal::CaptureStdout();
    init_db(run.db_path);
    testing::internal::GetCapturedStdout();
    run.start();
    const auto evening = sys_days{year{2026} / 3 / 2} + hours(17) + seconds(2);
    ActivityRecord spreadsheet = app_record(owner, "calc", "Budget.ods", 30);
    spreadsheet.last_sample_time = evening + milliseconds(900);  // stored to the second
    ActivityRecord page = web_record(owner, "Inbox", 4);
    page.last_sample_time = evening + hours(1);
    run.queue.put(spreadsheet);
    run.queue.put(page);
    run.finish();
    EXPECT_EQ(
        run.rows("SELECT window_title, created_at FROM application_usages"),
        (std::vector<DbRow>{{std::string("Budget.ods"), std::string("2026-03-02 17:00:02")}}));
    EXPECT_EQ(run.rows("SELECT domain, created_at FROM website_usages"),
              (std::vector<DbRow>{{std::string("Inbox"), std::string("2026-03-02 18:00:02")}}));
}

TEST(DbWorkerTest, RecordsOfTwoProducersLandInTheOrderTheyWerePut) {
    WriterRun run;
    testing::internal::CaptureStdout();
    init_db(run.db_path);
    testing::internal::GetCapturedStdout();
    run.start();
    // The session id carries the order of the puts across both producers.
    std::mutex put_order;
    int64_t next = 0;
    const auto produce = [&] {
        for (int i = 0; i < 200; ++i) {
            std::lock_guard lock(put_order);
            run.queue.put(log_record({3, 5, next++}, true));
        }
    };
    std::thread first(produce), second(produce);
    first.join();
    second.join();
    run.finish();
    std::vector<int64_t> expected(400);
    for (int64_t i = 0; i < 400; ++i)
        expected[i] = i;
    EXPECT_EQ(session_ids_in_order(run), expected);
}

TEST(DbWorkerTest, ALockHeldByAnotherConnectionLosesNoRecordAndKeepsTheOrder) {
    struct Case {
        std::chrono::seconds held;
        std::vector<std::string> error_lines;
    };
    const Case cases[] = {
        {10s, {}},  // within the 30 s time-out: the insert just waits
        {40s, {"DB Worker Error: database is locked"}},  // past it: one line, then stored
        {70s, {"DB Worker Error: database is locked"}},  // past it twice: still one line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held.count());
        WriterRun run;
        testing::internal::CaptureStdout();
        init_db(run.db_path);
        testing::internal::GetCapturedStdout();
        LockHolder holder(run.db_path);
        run.clock.after_sleep = [&] {
            if (run.clock.elapsed() >= c.held)
                holder.release();
        };
        testing::internal::CaptureStdout();
        run.start();
        run.queue.put(log_record({3, 5, 1}, true));
        run.queue.put(log_record({3, 5, 2}, false));
        run.finish();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lines_starting(output, "DB Worker Error:"), c.error_lines);
        EXPECT_THAT(session_ids_in_order(run), ElementsAre(1, 2));
        EXPECT_GE(run.clock.elapsed(), c.held);
    }
}

TEST(DbWorkerTest, ADatabaseThatCannotBeOpenedYetIsOpenedLaterAndNothingIsLost) {
    WriterRun run("not-yet/morvaneTracker.db");
    run.clock.after_sleep = [&] {
        if (run.clock.elapsed() >= 12s && !std::filesystem::exists(run.db_path.parent_path())) {
            std::filesystem::create_directories(run.db_path.parent_path());
            init_db(run.db_path);
        }
    };
    testing::internal::CaptureStdout();
    run.start();
    for (int64_t session = 1; session <= 3; ++session)
        run.queue.put(log_record({3, 5, session}, true));
    ASSERT_TRUE(run.queue.wait_all_done(10s));
    run.finish();
    const auto errors = lines_starting(testing::internal::GetCapturedStdout(), "DB Worker Error:");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], testing::StartsWith("DB Worker Error: cannot open database"));
    EXPECT_THAT(session_ids_in_order(run), ElementsAre(1, 2, 3));
}

TEST(DbWorkerTest, ARecordWhoseTableIsMissingIsReportedAndTheNextIsStored) {
    WriterRun run;
    Database(run.db_path)
        .execute(
            "CREATE TABLE application_usages (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "company_id INTEGER, employee_id INTEGER, work_session_id INTEGER, app_name "
            "TEXT, window_title TEXT, active_seconds INTEGER, created_at TEXT DEFAULT "
            "CURRENT_TIMESTAMP)");
    testing::internal::CaptureStdout();
    run.start();
    run.queue.put(log_record(owner, true));
    run.queue.put(app_record(owner, "editor", "Notes", 4));
    run.finish();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DB Worker Error: no such table: employee_activity_logs\n");
    EXPECT_EQ(run.rows("SELECT window_title FROM application_usages"),
              (std::vector<DbRow>{{std::string("Notes")}}));
}

}  // namespace
