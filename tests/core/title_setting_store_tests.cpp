// The deployment's title setting, from the tracking loop to the database file: with
// `application`, no other program's title is stored, not even in a page of the file, and a
// private window is the website "Private window".
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "store/db_init.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_home.h"
#include "tracking/db_worker.h"
#include "tracking/tracking_loop.h"

namespace {

using namespace std::chrono_literals;

const WindowSample desktop[] = {
    {"editor", "Salary review 2027.ods - Editor"},
    {"firefox", "Cancer clinic appointments \u2014 Mozilla Firefox"},
    {"chrome", "Divorce lawyer - Google Chrome"},
    {"firefox", "Online banking \u2014 Mozilla Firefox Private Browsing"},
    {"thunderbird", "Re: job offer from a competitor - Mozilla Thunderbird"},
    {"editor", "Salary review 2027.ods - Editor"},
};

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TitleSettingStore, WithApplicationNoTitleOfAnotherProgramReachesTheDatabase) {
    TempHome home;
    const auto db_path = home.path() / "morvaneTracker.db";
    testing::internal::CaptureStdout();
    init_db(db_path);
    FakeClock clock;
    DbQueue queue;
    std::thread writer([&] { db_worker(queue, {db_path, clock}); });

    std::atomic<bool> tracking_active{true};
    size_t taken = 0;
    const auto sample = [&]() -> WindowSample {
        // Each window in front for three samples; Stop during the last one.
        const WindowSample window = desktop[taken / 3];
        if (++taken == std::size(desktop) * 3)
            tracking_active = false;
        return window;
    };
    TrackingLoopParts parts{sample, detect_domain, {}, queue, clock, tracking_active};
    parts.titles = TitleSetting{TitleSetting::Rule::application, {}};
    start_tracking(3, 5, 7, parts);
    ASSERT_TRUE(queue.wait_all_done(10s));
    queue.close();
    writer.join();
    testing::internal::GetCapturedStdout();

    Database db(db_path);
    std::vector<std::string> stored;
    for (const DbRow& row : db.fetch_all(
             "SELECT app_name, window_title, active_seconds FROM application_usages ORDER BY id"))
        stored.push_back(*as_text(row[0]) + " | " + *as_text(row[1]) + " | " +
                         std::to_string(*as_int(row[2])));
    EXPECT_EQ(stored, (std::vector<std::string>{
                          "editor | editor | 3", "firefox | firefox | 3", "chrome | chrome | 3",
                          "thunderbird | thunderbird | 3", "editor | editor | 3"}));
    // The private window is the website "Private window", as under every setting.
    std::vector<std::string> websites;
    for (const DbRow& row : db.fetch_all("SELECT domain, active_seconds FROM website_usages"))
        websites.push_back(*as_text(row[0]) + " | " + std::to_string(*as_int(row[1])));
    EXPECT_EQ(websites, (std::vector<std::string>{"Private window | 3"}));
    // Nor in the bytes of the file and its journal.
    std::string bytes = file_bytes(db_path);
    for (const char* suffix : {"-wal", "-journal"})
        bytes += file_bytes(db_path.string() + suffix);
    for (const char* word : {"Salary", "Cancer", "Divorce", "banking", "competitor", "Mozilla"})
        EXPECT_EQ(bytes.find(word), std::string::npos) << word;
}

}  // namespace
