// A database written by the service before tokens expired, screenshots were hashed and sessions
// said how they ended opens with its rows intact and working.
#include <gtest/gtest.h>

#include <fstream>

#include "service/passwords.h"
#include "service/service_store.h"
#include "store/database.h"
#include "tests/service/test_database.h"
#include "tests/support/temp_home.h"

namespace {

// The tables as that version made them.
const char* const EARLIER_TABLES = R"sql(
CREATE TABLE work_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL,
    company_id INTEGER NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT);
CREATE TABLE tokens (
    token_hash TEXT PRIMARY KEY,
    employee_id INTEGER NOT NULL,
    created_at TEXT NOT NULL);
CREATE TABLE screenshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL,
    company_id INTEGER NOT NULL,
    work_session_id INTEGER NOT NULL,
    capture_time TEXT NOT NULL,
    original_name TEXT NOT NULL,
    stored_name TEXT,
    size_bytes INTEGER NOT NULL,
    received_at TEXT NOT NULL,
    UNIQUE (employee_id, work_session_id, capture_time, original_name));
)sql";

TEST(ServiceStoreUpgradeTest, EarlierTokensAndScreenshotsKeepWorking) {
    if (TestDatabase().is_postgres())
        GTEST_SKIP() << "no earlier version kept its data in PostgreSQL";
    ASSERT_TRUE(init_crypto());
    TempHome home;
    const std::string photo = "RIFF....WEBPVP8 earlier";
    std::filesystem::create_directories(home.path() / "screenshots");
    std::ofstream(home.path() / "screenshots" / "1.webp", std::ios::binary) << photo;
    {
        Database db(home.path() / "service.db");
        db.execute_script(EARLIER_TABLES);
        db.execute("INSERT INTO tokens VALUES (?, 4, '2024-05-01 09:00:00')",
                   {token_digest("earlier token")});
        db.execute(
            "INSERT INTO screenshots (employee_id, company_id, work_session_id, capture_time, "
            "original_name, stored_name, size_bytes, received_at) VALUES (4, 7, 2, "
            "'2024-05-01 09:05:00', 'ss_1.webp', '1.webp', ?, '2024-05-01 09:05:01')",
            {static_cast<int64_t>(photo.size())});
        db.execute_script(
            "INSERT INTO work_sessions VALUES (1, 4, 7, '2024-05-01 08:00:00', "
            "'2024-05-01 08:30:00');"
            "INSERT INTO work_sessions VALUES (2, 4, 7, '2024-05-01 09:00:00', NULL);");
    }

    auto store = ServiceStore::open(home.path());
    ASSERT_TRUE(store) << store.error().message;
    // Counted as last used when it was issued.
    EXPECT_TRUE(
        store->token_valid(4, "earlier token", *parse_utc_timestamp("2024-05-31 08:59:00")));
    EXPECT_FALSE(
        store->token_valid(4, "earlier token", *parse_utc_timestamp("2024-07-01 09:00:01")));

    const auto upload = [&](const std::string& bytes) {
        return store->store_screenshot({4, 7, 2, "2024-05-01 09:05:00", "ss_1.webp", &bytes},
                                       "2024-05-02 10:00:00");
    };
    EXPECT_EQ(upload(photo), ScreenshotOutcome::duplicate);
    EXPECT_EQ(upload("RIFF....WEBPVP8 other"), ScreenshotOutcome::stored);
    EXPECT_EQ(store->screenshot_file(1)->path, home.path() / "screenshots" / "1.webp");

    // The closed session was stopped; the open one is closed at its last sign of life (its
    // screenshot) when the next begins.
    store->create_session(4, 7, "2024-05-01 10:00:00");
    Database db(home.path() / "service.db");
    const auto ends = db.fetch_all("SELECT id, end_time, ended_by FROM work_sessions ORDER BY id");
    ASSERT_EQ(ends.size(), 3u);
    const std::pair<const char*, const char*> expected[] = {
        {"2024-05-01 08:30:00", "stop"}, {"2024-05-01 09:05:00", "next_start"}, {"", ""}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(as_text(ends[i][1]).value_or(""), expected[i].first) << i;
        EXPECT_EQ(as_text(ends[i][2]).value_or(""), expected[i].second) << i;
    }
}

}  // namespace
