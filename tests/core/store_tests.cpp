#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/db_init.h"
#include "tests/support/temp_home.h"

namespace {

std::vector<std::string> columns_of(Database& db, const std::string& table) {
    std::vector<std::string> names;
    for (const DbRow& row : db.fetch_all("PRAGMA table_info(" + table + ")")) {
        names.push_back(*as_text(row[1]));
    }
    return names;
}

class StoreTest : public testing::Test {
  protected:
    TempHome home;
    std::filesystem::path db_path = home.path() / "morvaneTracker.db";
};

TEST_F(StoreTest, InitDbCreatesTheTablesWithTheirColumnsInOrder) {
    testing::internal::CaptureStdout();
    init_db(db_path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[DB INIT] All tables created successfully.\n");

    const std::map<std::string, std::vector<std::string>> expected = {
        {"employee",
         {"id", "name", "email", "company_id", "active_token", "toddays_worked_time",
          "toddays_active_time", "toddays_inactive_time", "task_note"}},
        {"application_usages",
         {"id", "company_id", "employee_id", "work_session_id", "app_name", "window_title",
          "active_seconds", "created_at"}},
        {"website_usages",
         {"id", "company_id", "employee_id", "work_session_id", "domain", "active_seconds",
          "created_at"}},
        {"employee_activity_logs",
         {"id", "company_id", "employee_id", "work_session_id", "minute_type", "duration_seconds",
          "created_at"}},
        {"screenshots",
         {"id", "employee_id", "work_session_id", "photo_path", "company_id", "capture_time",
          "uploaded"}},
        {"work_sessions", {"id", "session_api_id", "employee_id", "start_time", "end_time"}},
        {"activity_page_in_flight",
         {"company_id", "employee_id", "last_application_id", "last_website_id", "last_tick_id"}},
    };
    Database db(db_path);
    EXPECT_EQ(db.fetch_all("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                           "'sqlite_%'")
                  .size(),
              expected.size());
    for (const auto& [table, columns] : expected) {
        EXPECT_EQ(columns_of(db, table), columns) << table;
    }
}

TEST_F(StoreTest, DefaultsFillCreatedAtAndUploaded) {
    init_db(db_path);
    Database db(db_path);
    db.execute("INSERT INTO employee_activity_logs (minute_type, duration_seconds) VALUES (?, ?)",
               {std::string("ACTIVE"), int64_t{1}});
    db.execute("INSERT INTO screenshots (photo_path) VALUES (?)", {std::string("/tmp/a.webp")});
    const auto created =
        as_text(db.fetch_one("SELECT created_at FROM employee_activity_logs")->at(0));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->size(), 19u);  // "YYYY-MM-DD HH:MM:SS"
    EXPECT_EQ(as_int(db.fetch_one("SELECT uploaded FROM screenshots")->at(0)), 0);
}

TEST_F(StoreTest, SecondInitKeepsRowsAndLeavesForeignTablesUntouched) {
    {
        Database db(db_path);
        db.execute("CREATE TABLE website_usages (id INTEGER PRIMARY KEY, other TEXT)");
    }
    init_db(db_path);
    {
        Database db(db_path);
        db.execute("INSERT INTO employee (id, name) VALUES (?, ?)",
                   {int64_t{5}, std::string("Ada")});
    }
    init_db(db_path);
    Database db(db_path);
    EXPECT_EQ(as_text(db.fetch_one("SELECT name FROM employee WHERE id=5")->at(0)), "Ada");
    EXPECT_EQ(columns_of(db, "website_usages"), (std::vector<std::string>{"id", "other"}));
}

TEST_F(StoreTest, AutoincrementNeverReusesIdsAfterAllRowsAreDeleted) {
    init_db(db_path);
    Database db(db_path);
    for (const std::string table : {"application_usages", "website_usages",
                                    "employee_activity_logs", "screenshots", "work_sessions"}) {
        for (int i = 0; i < 3; ++i)
            db.execute("INSERT INTO " + table + " DEFAULT VALUES");
        db.execute("DELETE FROM " + table);
        db.execute("INSERT INTO " + table + " DEFAULT VALUES");
        EXPECT_EQ(db.last_insert_id(), 4) << table;
    }
}

TEST_F(StoreTest, ParametersAreBoundNotSpliced) {
    init_db(db_path);
    Database db(db_path);
    const std::string title = "x'); DROP TABLE employee; --";
    db.execute("INSERT INTO application_usages (window_title, app_name) VALUES (?, ?)",
               {title, DbNull{}});
    const DbRow row = *db.fetch_one("SELECT window_title, app_name FROM application_usages");
    EXPECT_EQ(as_text(row[0]), title);
    EXPECT_TRUE(is_null(row[1]));
    EXPECT_EQ(columns_of(db, "employee").size(), 9u);
}

TEST_F(StoreTest, TransactionRollsBackUnlessCommitted) {
    init_db(db_path);
    Database db(db_path);
    {
        Transaction transaction(db);
        db.execute("INSERT INTO work_sessions (session_api_id) VALUES (1)");
    }
    {
        Transaction transaction(db);
        db.execute("INSERT INTO work_sessions (session_api_id) VALUES (2)");
        transaction.commit();
    }
    const auto rows = db.fetch_all("SELECT session_api_id FROM work_sessions");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(as_int(rows[0][0]), 2);
}

// Connections come and go beside long-lived ones (the dashboard's beside the record writer's):
// opening and closing one must leave the others' locks alone. Otherwise the next program to
// close the file (here the sqlite3 shell) finds no lock, checkpoints and deletes the
// write-ahead log, and what the long-lived connection writes afterwards is lost.
TEST_F(StoreTest, ConnectionsOpenedAndClosedBesideALongLivedOneLoseNothing) {
    init_db(db_path);
    const std::string other_program =
        "sqlite3 '" + db_path.string() + "' 'SELECT count(*) FROM work_sessions' >/dev/null";
    {
        Database writer(db_path, WRITER_BUSY_TIMEOUT);
        writer.execute("INSERT INTO work_sessions (session_api_id) VALUES (1)");
        for (int64_t id = 2; id <= 3; ++id) {
            Database passing(db_path);
            EXPECT_EQ(passing.fetch_all("SELECT id FROM work_sessions").size(), size_t(id - 1));
            ASSERT_EQ(std::system(other_program.c_str()), 0);
            writer.execute("INSERT INTO work_sessions (session_api_id) VALUES (?)", {id});
        }
    }
    Database reader(db_path);
    EXPECT_EQ(reader.fetch_all("SELECT id FROM work_sessions").size(), 3u);
}

TEST_F(StoreTest, LockedDatabaseFailsWithBusyAfterTheTimeout) {
    init_db(db_path);
    Database holder(db_path);
    Transaction lock(holder);
    holder.execute("INSERT INTO work_sessions (session_api_id) VALUES (1)");

    Database waiter(db_path, std::chrono::milliseconds(200));
    try {
        waiter.execute("INSERT INTO work_sessions (session_api_id) VALUES (2)");
        FAIL() << "the insert should have waited for the lock and failed";
    } catch (const DbError& error) {
        EXPECT_EQ(error.kind(), DbErrorKind::busy);
    }
}

TEST_F(StoreTest, OpeningInAMissingFolderIsAnError) {
    try {
        Database db(home.path() / "missing" / "x.db");
        FAIL();
    } catch (const DbError& error) {
        EXPECT_EQ(error.kind(), DbErrorKind::cannot_open);
        EXPECT_NE(std::string(error.what()).find("missing"), std::string::npos);
    }
}

}  // namespace
