#pragma once
// The service over real HTTPS on 127.0.0.1 with the test CA, a real database (the SQLite file in a
// temporary folder, or a PostgreSQL database of the test's own: tests/service/test_database.h), a
// clock the tests set, and two employees of company 7: Ann and Bob.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "service/passwords.h"
#include "service/service_server.h"
#include "service/timestamps.h"
#include "tests/service/service_test_support.h"
#include "tests/service/test_database.h"
#include "tests/support/temp_home.h"

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

inline std::chrono::system_clock::time_point utc(const char* text) {
    return *parse_utc_timestamp(text);
}

struct Answer {
    int status = 0;
    json body;
};

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The smallest shape the service takes for WebP: a RIFF header naming WEBP, then a chunk.
inline std::string webp_bytes(char fill) {
    std::string bytes("RIFF\x1c\x00\x00\x00WEBPVP8 ", 16);
    bytes += std::string(20, fill);
    return bytes;
}

class ServiceApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(init_crypto());
        auto store = open_store();
        ASSERT_TRUE(store) << store.error().message;
        _connector = store->connector();
        auto ann = store->upsert_employee({"ann@example.com", "right horse", "Ann <b>Admin</b>", 7,
                                           std::string("Write the report")});
        auto bob = store->upsert_employee({"bob@example.com", "bobs secret", "Bob", 7, {}});
        ASSERT_TRUE(ann && bob);
        _ann = *ann;
        _bob = *bob;

        start_server(default_options());
    }

    void TearDown() override { stop_server(); }

    ServiceOptions default_options() {
        ServiceOptions options{_home.path(), TRACKER_TEST_PKI_DIR "/server.pem",
                               TRACKER_TEST_PKI_DIR "/server.key"};
        options.employer = EmployerCredentials{EMPLOYER_NAME, EMPLOYER_PASSWORD};
        options.database = _database.url();
        return options;
    }
    Result<ServiceStore> open_store() { return ServiceStore::open(_home.path(), _database.url()); }
    // A connection of the test's own, to look at the rows or set some up.
    SqlHandle database() { return _connector->connect(); }
    void start_server(const ServiceOptions& options) {
        auto server = ServiceServer::create(options, _clock);
        ASSERT_TRUE(server) << server.error().message;
        _server = std::move(server).value();
        auto port = _server->bind("127.0.0.1", 0);
        ASSERT_TRUE(port) << port.error().message;
        _port = *port;
        _client = make_test_client(*port);
        _employer_client = make_test_client(*port);
        _employer_client->set_basic_auth(EMPLOYER_NAME, EMPLOYER_PASSWORD);
        _thread = std::thread([this] { _server->run(); });
    }
    void stop_server() {
        if (_thread.joinable()) {
            _server->stop();
            _thread.join();
        }
    }

    Answer answer_of(const httplib::Result& result) {
        EXPECT_TRUE(result) << "no answer: " << httplib::to_string(result.error());
        if (!result)
            return {};
        return {result->status, json::parse(result->body, nullptr, false)};
    }
    Answer post_json(const std::string& path, const json& body) {
        return answer_of(_client->Post(path.c_str(), body.dump(), "application/json"));
    }
    Answer post_raw(const std::string& path, const std::string& body, const char* type) {
        return answer_of(_client->Post(path.c_str(), body, type));
    }
    Answer post_form(const std::string& path, const httplib::Params& fields) {
        return answer_of(_client->Post(path.c_str(), fields));
    }
    Answer post_multipart(const httplib::MultipartFormDataItems& items) {
        return answer_of(_client->Post("/api/screenshot/upload", items));
    }

    json login_data(const std::string& email, const std::string& password) {
        const Answer answer = post_json("/api/login", {{"email", email}, {"password", password}});
        EXPECT_EQ(answer.status, 200);
        return answer.body.value("data", json());
    }
    int64_t start_session(int64_t employee, const std::string& token, const std::string& start) {
        const Answer answer =
            post_form("/api/work-session/create", {{"employee_id", std::to_string(employee)},
                                                   {"company_id", "7"},
                                                   {"active_token", token},
                                                   {"session_start", start}});
        EXPECT_EQ(answer.status, 200) << answer.body.dump();
        return answer.body["data"].value("id", int64_t{0});
    }
    Answer stop_session(int64_t employee, int64_t session, const std::string& token,
                        const std::string& end) {
        return post_form("/api/work-session/stop", {{"employee_id", std::to_string(employee)},
                                                    {"session_id", std::to_string(session)},
                                                    {"active_token", token},
                                                    {"session_end", end}});
    }
    json activity_document(const std::string& token, int64_t session, json applications,
                           json websites, json activities) {
        return {{"employee_id", _ann},
                {"company_id", 7},
                {"active_token", token},
                {"work_session_id", session},
                {"applications", std::move(applications)},
                {"websites", std::move(websites)},
                {"activities", std::move(activities)}};
    }

    static constexpr const char* EMPLOYER_NAME = "boss";
    static constexpr const char* EMPLOYER_PASSWORD = "staple battery";

    TempHome _home;
    TestDatabase _database;
    std::shared_ptr<SqlConnector> _connector;
    SettableClock _clock{utc("2024-05-01 12:00:00")};
    int64_t _ann = 0;
    int64_t _bob = 0;
    std::unique_ptr<ServiceServer> _server;
    int _port = 0;
    std::unique_ptr<httplib::SSLClient> _client;
    std::unique_ptr<httplib::SSLClient> _employer_client;  // sends the employer's login
    std::thread _thread;
};
