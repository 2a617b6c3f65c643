// The store's writer: requests batched into one transaction, each answered after the commit with
// its own outcome; and the tokens' last use, written at most once a minute.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "core/clock.h"
#include "service/passwords.h"
#include "service/service_store.h"
#include "service/sql_connection.h"
#include "service/write_batcher.h"
#include "tests/service/test_database.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono_literals;

// The test's database: a SQLite file in its folder, or its PostgreSQL database.
std::shared_ptr<SqlConnector> connector_for(const TestDatabase& database, const TempHome& home) {
    if (!database.is_postgres())
        return sqlite_connector(home.path() / "batch.db");
    auto connector = postgres_connector(database.url());
    EXPECT_TRUE(connector) << connector.error().message;
    return connector ? *connector : nullptr;
}

TEST(WriteBatcherTest, AFailingRequestFailsAloneAndTheRestOfItsBatchCommits) {
    TempHome home;
    TestDatabase database;
    const auto connector = connector_for(database, home);
    ASSERT_TRUE(connector);
    connector->connect()->execute_script(
        "CREATE TABLE t (v BIGINT NOT NULL UNIQUE); INSERT INTO t VALUES (100);");
    WriteBatcher batcher(connector);

    // The first request holds the writer until the others wait behind it, so that they are
    // written as one batch.
    std::latch held(1), release(1);
    std::thread first([&] {
        batcher.run([&](SqlConnection&) {
            held.count_down();
            release.wait();
        });
    });
    held.wait();
    constexpr int REQUESTS = 8, FAILING = 5, REPEATED = 6;
    std::vector<std::string> errors(REQUESTS);
    std::vector<int> refused_as_repeated(REQUESTS, 0);  // not vector<bool>: one thread each
    std::vector<std::thread> others;
    for (int i = 0; i < REQUESTS; ++i) {
        others.emplace_back([&, i] {
            try {
                batcher.run([&](SqlConnection& db) {
                    // REPEATED inserts a value stored before: a constraint error.
                    db.execute("INSERT INTO t (v) VALUES (?)", {int64_t{i == REPEATED ? 100 : i}});
                    if (i == FAILING)
                        throw std::runtime_error("refused after its row");
                });
            } catch (const DbError& failure) {
                errors[i] = failure.what();
                refused_as_repeated[i] = failure.kind() == DbErrorKind::constraint;
            } catch (const std::exception& failure) {
                errors[i] = failure.what();
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (batcher.waiting() < REQUESTS && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(batcher.waiting(), size_t{REQUESTS});
    release.count_down();
    first.join();
    for (auto& other : others)
        other.join();

    // Answered only once committed: another connection sees every row at once.
    std::vector<int64_t> stored;
    for (const DbRow& row : connector->connect()->fetch_all("SELECT v FROM t ORDER BY v"))
        stored.push_back(*as_int(row[0]));
    EXPECT_EQ(stored, (std::vector<int64_t>{0, 1, 2, 3, 4, 7, 100}));
    for (int i = 0; i < REQUESTS; ++i) {
        SCOPED_TRACE(i);
        if (i == FAILING)
            EXPECT_EQ(errors[i], "refused after its row");
        else if (i == REPEATED)
            EXPECT_TRUE(refused_as_repeated[i]) << errors[i];
        else
            EXPECT_EQ(errors[i], "");
    }
}

class TokenUsesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(init_crypto());
        open_store();
        const auto id = _store->upsert_employee({"ann@example.test", "pass word", "Ann"});
        ASSERT_TRUE(id);
        _ann = *id;
        _token = _store->issue_token(_ann, at("2024-06-01 09:00:00"));
    }
    // A new store on the same folder: what a restart of the service finds.
    void open_store() {
        _store.reset();
        auto store = ServiceStore::open(_home.path(), _database.url());
        ASSERT_TRUE(store);
        _store.emplace(std::move(store).value());
    }
    static UtcTime at(const char* text) { return *parse_utc_timestamp(text); }
    bool valid_at(const char* now) { return _store->token_valid(_ann, _token, at(now)); }
    std::string stored_last_use() {
        return *as_text((*_store->connect()->fetch_one("SELECT last_used_at FROM tokens"))[0]);
    }

    TempHome _home;
    TestDatabase _database;
    std::optional<ServiceStore> _store;
    int64_t _ann = 0;
    std::string _token;
};

TEST_F(TokenUsesTest, WrittenAtMostOnceAMinuteAndValidAcrossARestartUntilTheLimit) {
    const struct {
        const char* now;
        bool valid;
        const char* stored;
    } uses[] = {
        {"2024-06-01 09:00:30", true, "2024-06-01 09:00:00"},  // within the minute: not written
        {"2024-06-01 09:00:59", true, "2024-06-01 09:00:00"},
        {"2024-06-01 09:01:00", true, "2024-06-01 09:01:00"},  // a minute on: written
        {"2024-06-01 09:01:40", true, "2024-06-01 09:01:00"},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.now);
        EXPECT_EQ(valid_at(use.now), use.valid);
        EXPECT_EQ(stored_last_use(), use.stored);
    }
    // After a restart the stored use counts: 30 days from it the token is still good (and that
    // use is written), 30 days and a second after the last stored use it is refused.
    open_store();
    EXPECT_TRUE(valid_at("2024-07-01 09:01:00"));
    EXPECT_EQ(stored_last_use(), "2024-07-01 09:01:00");
    open_store();
    EXPECT_FALSE(valid_at("2024-07-31 09:01:01"));
    EXPECT_EQ(stored_last_use(), "2024-07-01 09:01:00");
}

TEST_F(TokenUsesTest, ARemovedTokenIsRefusedAtOnceThoughUsedAMomentAgo) {
    EXPECT_TRUE(valid_at("2024-06-01 09:00:10"));
    // A changed password ends the employee's tokens.
    ASSERT_TRUE(_store->upsert_employee({"ann@example.test", "new pass word", "Ann"}));
    EXPECT_FALSE(valid_at("2024-06-01 09:00:20"));
    EXPECT_FALSE(_store->token_valid(_ann + 1, _token, at("2024-06-01 09:00:20")));
}

}  // namespace
