// Two stores on one database, as two instances of the service share one: the same uploads sent
// through both at once are stored once, on either database.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service/passwords.h"
#include "service/service_store.h"
#include "tests/service/test_database.h"
#include "tests/support/temp_home.h"

namespace {

TEST(SharedStoreTest, TheSameUploadsThroughTwoStoresAtOnceAreStoredOnce) {
    ASSERT_TRUE(init_crypto());
    TempHome home;
    TestDatabase database;
    auto first = ServiceStore::open(home.path(), database.url());
    ASSERT_TRUE(first) << first.error().message;
    auto second = ServiceStore::open(home.path(), database.url());
    ASSERT_TRUE(second) << second.error().message;
    const auto ann_id = first->upsert_employee({"ann@example.com", "pw", "Ann", 7, {}});
    ASSERT_TRUE(ann_id);
    const auto ann = second->find_employee(*ann_id);
    ASSERT_TRUE(ann);
    const int64_t session = first->create_session(ann->id, 7, "2024-05-01 09:00:00");

    ActivityUpload upload;
    upload.applications = {
        {1, 7, ann->id, session, "editor", "notes.txt", 12, "2024-05-01 09:10:00"}};
    upload.activities = {{5, 7, ann->id, session, "ACTIVE", 30, "2024-05-01 09:10:00"}};
    const std::string bytes = "RIFF....WEBPVP8 shared";

    constexpr int SENDERS = 8;
    std::atomic<int> screenshots_stored{0}, rows_stored{0}, duplicates{0}, failures{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < SENDERS; ++i) {
        senders.emplace_back([&, i] {
            ServiceStore& store = i % 2 == 0 ? *first : *second;
            try {
                if (store.store_screenshot(
                        {ann->id, 7, session, "2024-05-01 09:05:00", "ss.webp", &bytes},
                        "2024-05-01 09:05:01") == ScreenshotOutcome::stored) {
                    ++screenshots_stored;
                }
                const UploadCounts counts =
                    store.store_activity(upload, *ann, "2024-05-01 09:10:01");
                rows_stored += static_cast<int>(counts.applications + counts.activities);
                duplicates += static_cast<int>(counts.duplicates);
            } catch (const std::exception& failure) {
                ADD_FAILURE() << failure.what();
                ++failures;
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(screenshots_stored, 1);
    EXPECT_EQ(rows_stored, 2);
    EXPECT_EQ(duplicates, 2 * (SENDERS - 1));
    // One file, the one its row names: the senders that lost wrote theirs and removed them.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(home.path() / "screenshots"))
        files.push_back(entry.path().filename().string());
    const auto names = first->connect()->fetch_all("SELECT stored_name FROM screenshots");
    ASSERT_EQ(names.size(), size_t{1});
    EXPECT_EQ(files, std::vector<std::string>{as_text(names[0][0]).value_or("")});
}

// What a restart of the server does to the connections a store keeps, its writer's too: the next
// operation gets a new one rather than an error.
TEST(SharedStoreTest, ConnectionsThatTheServerEndedAreNotLentAgain) {
    TestDatabase database;
    if (!database.is_postgres())
        GTEST_SKIP() << "SQLite opens its file for every operation";
    ASSERT_TRUE(init_crypto());
    TempHome home;
    auto store = ServiceStore::open(home.path(), database.url());
    ASSERT_TRUE(store) << store.error().message;
    const auto ann = store->upsert_employee({"ann@example.com", "pw", "Ann", 7, {}});
    ASSERT_TRUE(ann);
    const int64_t before = store->create_session(*ann, 7, "2024-05-01 09:00:00");
    {
        auto admin = postgres_connector(database.url(), 1);
        ASSERT_TRUE(admin) << admin.error().message;
        // With a time-out, it returns once each of them has ended.
        (*admin)->connect()->execute(
            "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
            "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    }
    const auto found = store->find_employee(*ann);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Ann");
    EXPECT_EQ(store->stop_session(*ann, before, "2024-05-01 10:00:00"), StopOutcome::stopped);
    const auto ended = store->connect()->fetch_one("SELECT end_time FROM work_sessions");
    ASSERT_TRUE(ended);
    EXPECT_EQ(as_text((*ended)[0]), "2024-05-01 10:00:00");
}

}  // namespace
