#pragma once
// The database a service test runs against. Without TRACKER_TEST_POSTGRES, the SQLite file in the
// test's own folder; with it (the admin URL of the server that tests/support/postgres_fixture.sh
// starts), a PostgreSQL database made for this test alone and dropped after it, so that the
// tests stay independent and run side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "service/sql_connection.h"

class TestDatabase {
  public:
    TestDatabase() {
        const char* admin = std::getenv("TRACKER_TEST_POSTGRES");
        if (admin == nullptr || *admin == '\0')
            return;
        _admin = admin;
        static std::atomic<int> made{0};
        _name = "test_" + std::to_string(getpid()) + "_" + std::to_string(made++);
        admin_script("DROP DATABASE IF EXISTS " + _name);
        admin_script("CREATE DATABASE " + _name);
        // postgresql:///postgres?host=... names the admin database; the test's takes its place.
        const size_t path = _admin.find('/', std::string("postgresql://").size());
        const size_t query = _admin.find('?');
        _url = _admin.substr(0, path + 1) + _name +
               (query == std::string::npos ? "" : _admin.substr(query));
    }
    ~TestDatabase() {
        if (!_name.empty())
            admin_script("DROP DATABASE IF EXISTS " + _name + " WITH (FORCE)");
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // For ServiceStore::open() and ServiceOptions: empty for SQLite.
    const std::string& url() const { return _url; }
    bool is_postgres() const { return !_url.empty(); }

  private:
    void admin_script(const std::string& sql) {
        auto admin = postgres_connector(_admin, 1);
        ASSERT_TRUE(admin) << admin.error().message;
        try {
            (*admin)->connect()->execute_script(sql);
        } catch (const DbError& failure) {
            FAIL() << sql << ": " << failure.what();
        }
    }

    std::string _admin;
    std::string _name;
    std::string _url;
};
