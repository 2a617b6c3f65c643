// What the service refuses or passes over so that it is safe to expose: rows and screenshots
// that are not the uploader's own, values out of range, the employer's pages without the
// employer's login, oversized or deep bodies, guessed passwords, idle tokens, slow clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cerrno>
#include <limits>

#include "store/database.h"
#include "tests/service/service_api_fixture.h"

namespace {

class ServiceAccessTest : public ServiceApiTest {
  protected:
    std::string token_of(const std::string& email, const std::string& password) {
        return login_data(email, password).value("active_token", "");
    }
    Answer upload_screenshot(int64_t session, const std::string& capture_time,
                             const std::string& bytes) {
        return post_multipart({{"employee_id", std::to_string(_ann), "", ""},
                               {"company_id", "7", "", ""},
                               {"work_session_id", std::to_string(session), "", ""},
                               {"capture_time", capture_time, "", ""},
                               {"photo", bytes, "ss_20240501_110500.webp", "image/webp"}});
    }
};

TEST_F(ServiceAccessTest, RowsOfAnotherEmployeeCompanyOrSessionAreCountedNotStored) {
    const std::string ann = token_of("ann@example.com", "right horse");
    const std::string bob = token_of("bob@example.com", "bobs secret");
    const int64_t anns_session = start_session(_ann, ann, "2024-05-01 11:00:00");
    const int64_t bobs_session = start_session(_bob, bob, "2024-05-01 11:00:00");
    const char* t = "2024-05-01 11:01:00";

    // Ann's upload carries one row of her own and five that are not hers to write, among them
    // rows that would take the keys of Bob's genuine rows below.
    const json forged =
        activity_document(ann, anns_session,
                          {{1, 7, _ann, anns_session, "editor", "notes", 3, t},
                           {1, 7, _bob, bobs_session, "forged", "forged", 3, t},
                           {2, 7, _ann, bobs_session, "editor", "into Bob's session", 3, t},
                           {3, 8, _ann, anns_session, "editor", "another company", 3, t},
                           {4, nullptr, _ann, anns_session, "editor", "no company", 3, t}},
                          json::array(), {{50, 7, _bob, bobs_session, "ACTIVE", 100, t}});
    Answer answer = post_json("/api/upload/employee-activity", forged);
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_EQ(answer.body["data"], json({{"applications", 1},
                                         {"websites", 0},
                                         {"activities", 0},
                                         {"duplicates", 0},
                                         {"ignored", 5}}));

    json genuine =
        activity_document(bob, bobs_session, {{1, 7, _bob, bobs_session, "shell", "make", 3, t}},
                          json::array(), {{50, 7, _bob, bobs_session, "ACTIVE", 10, t}});
    genuine["employee_id"] = _bob;
    answer = post_json("/api/upload/employee-activity", genuine);
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_EQ(answer.body["data"], json({{"applications", 1},
                                         {"websites", 0},
                                         {"activities", 1},
                                         {"duplicates", 0},
                                         {"ignored", 0}}));
    // Bob's own 10 ticks, not the 100 forged ones.
    EXPECT_EQ(login_data("bob@example.com", "bobs secret")["toddays_active_time"], "00:00:20");
}

TEST_F(ServiceAccessTest, SecondsOutOfRangeAreRefusedAndHugeStoredSumsStillAnswer) {
    const std::string token = token_of("ann@example.com", "right horse");
    const int64_t session = start_session(_ann, token, "2024-05-01 11:00:00");
    const char* t = "2024-05-01 11:01:00";
    const auto app = [&](json seconds) {
        return activity_document(token, session, {{1, 7, _ann, session, "a", "b", seconds, t}},
                                 json::array(), json::array());
    };
    const auto site = [&](json seconds) {
        return activity_document(token, session, json::array(),
                                 {{1, 7, _ann, session, "example.org", seconds, t}}, json::array());
    };
    const auto ticks = [&](json seconds) {
        return activity_document(token, session, json::array(), json::array(),
                                 {{9, 7, _ann, session, "ACTIVE", seconds, t}});
    };
    struct Case {
        const char* name;
        json document;
        const char* message;
    };
    const Case refused[] = {
        {"negative samples", app(-1),
         "applications[0][6]: expected a whole number from 0 to 86400"},
        {"more than a day", site(86401), "websites[0][5]: expected a whole number from 0 to 86400"},
        {"the largest integer", ticks(std::numeric_limits<int64_t>::max()),
         "activities[0][5]: expected a whole number from 0 to 86400"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const Answer answer = post_json("/api/upload/employee-activity", c.document);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body.value("message", ""), c.message);
    }
    EXPECT_EQ(post_json("/api/upload/employee-activity", ticks(86400)).status, 200);

    // Values stored before they were bounded: their sum no longer fits 64 bits.
    {
        const SqlHandle handle = database();
        SqlConnection& db = *handle;
        for (int64_t last_id : {100, 101}) {
            db.execute(
                "INSERT INTO activity_groups (last_id, company_id, employee_id, work_session_id, "
                "minute_type, total_seconds, uploaded_by, received_at) "
                "VALUES (?, 7, ?, ?, 'ACTIVE', ?, ?, '2024-05-01 11:30:00')",
                {last_id, _ann, session, std::numeric_limits<int64_t>::max(), _ann});
        }
    }
    const Answer login =
        post_json("/api/login", {{"email", "ann@example.com"}, {"password", "right horse"}});
    EXPECT_EQ(login.status, 200) << login.body.dump();
    const auto page = _employer_client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST_F(ServiceAccessTest, AScreenshotRepeatsOnlyWithTheSameBytesAndAValidTime) {
    const std::string token = token_of("ann@example.com", "right horse");
    const int64_t session = start_session(_ann, token, "2024-05-01 11:00:00");
    const std::string forged = webp_bytes('f');
    const std::string genuine = webp_bytes('g');
    const char* captured = "2024-05-01 11:05:00";

    struct Step {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Step steps[] = {
        {"the forgery, first", forged, "Screenshot uploaded"},
        {"the genuine one, same ids, time and name", genuine, "Screenshot uploaded"},
        {"the genuine one again", genuine, "Screenshot already uploaded"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Answer answer = upload_screenshot(session, captured, step.bytes);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body.value("message", ""), step.message);
    }
    std::vector<std::string> stored;
    for (const auto& entry : fs::directory_iterator(_home.path() / "screenshots"))
        stored.push_back(read_file(entry.path()));
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{forged, genuine}));

    for (const char* time : {"yesterday", "2024-02-30 11:05:00", "2024-05-01 11:05:00 and more"}) {
        SCOPED_TRACE(time);
        const Answer answer = upload_screenshot(session, time, webp_bytes('t'));
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body.value("message", ""),
                  "capture_time must be a UTC time as YYYY-MM-DD HH:MM:SS");
    }
}

TEST_F(ServiceAccessTest, HomePageAndScreenshotsNeedTheEmployersLogin) {
    const std::string token = token_of("ann@example.com", "right horse");
    const int64_t session = start_session(_ann, token, "2024-05-01 11:00:00");
    ASSERT_EQ(upload_screenshot(session, "2024-05-01 11:05:00", webp_bytes('x')).status, 200);

    struct Case {
        const char* name;
        const char* user;  // null: no login sent
        const char* password;
    };
    const Case refused[] = {
        {"no login", nullptr, nullptr},
        {"wrong password", EMPLOYER_NAME, "staple batterY"},
        {"wrong name", "Boss", EMPLOYER_PASSWORD},
        {"an employee's login", "ann@example.com", "right horse"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        auto client = make_test_client(_port);
        if (c.user)
            client->set_basic_auth(c.user, c.password);
        // Three failed logins, below the throttle's limit.
        const std::vector<std::string> paths =
            c.user ? std::vector<std::string>{"/"}
                   : std::vector<std::string>{"/", "/screenshots/1"};
        for (const std::string& path : paths) {
            const auto result = client->Get(path);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 401) << path;
            EXPECT_EQ(result->get_header_value("WWW-Authenticate").rfind("Basic realm=", 0), 0u);
            EXPECT_EQ(result->body.find("Ann"), std::string::npos);
        }
    }

    const auto page = _employer_client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("ann@example.com"), std::string::npos);
    const auto shot = _employer_client->Get("/screenshots/1");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->status, 200);
    EXPECT_EQ(shot->body, webp_bytes('x'));
    const auto missing = _employer_client->Get("/screenshots/999");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_NE(missing->get_header_value("Content-Type"), "image/webp");

    // Started without an employer login, the pages are closed to every login.
    stop_server();
    ServiceOptions closed = default_options();
    closed.employer.reset();
    start_server(closed);
    const auto refused_page = _employer_client->Get("/");
    ASSERT_TRUE(refused_page);
    EXPECT_EQ(refused_page->status, 403);
}

TEST_F(ServiceAccessTest, BodiesAboveTheRoutesLimitOrTooDeepAreRefused) {
    const std::string token = token_of("ann@example.com", "right horse");
    const std::string padding(5 * 1024, 'p');
    std::string deep = std::string(20, '[') + std::string(20, ']');
    json deep_document = activity_document(token, 1, json::array(), json::array(), json::array());
    std::string deep_text = deep_document.dump();
    deep_text.insert(deep_text.size() - 1, ",\"extra\":" + deep);

    struct Case {
        const char* name;
        const char* path;
        std::string body;
        const char* type;
        int status;
    };
    const Case cases[] = {
        {"a login of 5 KiB", "/api/login",
         json({{"email", "ann@example.com"}, {"password", padding}}).dump(), "application/json",
         413},
        {"a token check of 5 KiB", "/api/login-check", "id=1&token=" + padding,
         "application/x-www-form-urlencoded", 413},
        {"a document nested 20 deep", "/api/upload/employee-activity", deep_text,
         "application/json", 400},
        {"a login nested 20 deep", "/api/login", "{\"email\":" + deep + "}", "application/json",
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = post_raw(c.path, c.body, c.type);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body.value("status", true), false);
        if (c.status == 400)
            EXPECT_EQ(answer.body.value("message", ""), "The body nests deeper than 8 levels");
    }

    // Refused from its length before a byte of it is read: a client that goes on sending
    // sees the 413 or, once the service stops reading, a broken write.
    const std::string huge = std::string(9 * 1024 * 1024, ' ') + deep_document.dump();
    const auto result = _client->Post("/api/upload/employee-activity", huge, "application/json");
    if (result)
        EXPECT_EQ(result->status, 413);
    else
        EXPECT_EQ(result.error(), httplib::Error::Write);
}

TEST_F(ServiceAccessTest, RepeatedFailedLoginsAreSlowedDownPerAccountAndPerAddress) {
    const auto login = [&](const std::string& email, const std::string& password) {
        return post_json("/api/login", {{"email", email}, {"password", password}});
    };
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(login("ann@example.com", "guess " + std::to_string(i)).status, 401);
    // Blocked, even with the right password and however the address is written.
    Answer answer = login("ANN@example.com", "right horse");
    EXPECT_EQ(answer.status, 429);
    EXPECT_EQ(answer.body.value("status", true), false);
    EXPECT_EQ(answer.body.value("message", ""), "Too many failed logins. Try again in 15 minutes.");
    EXPECT_EQ(login("bob@example.com", "bobs secret").status, 200);  // other accounts are not

    _clock.set(utc("2024-05-01 12:15:00"));
    EXPECT_EQ(login("ann@example.com", "right horse").status, 200);

    // From one address: 20 failures over many accounts block every account for a while.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(login("nobody" + std::to_string(i) + "@example.com", "guess").status, 401);
    EXPECT_EQ(login("bob@example.com", "bobs secret").status, 429);
    _clock.set(utc("2024-05-01 12:30:00"));
    EXPECT_EQ(login("bob@example.com", "bobs secret").status, 200);

    // The employer's login is counted the same way.
    auto guesser = make_test_client(_port);
    for (int i = 0; i < 5; ++i) {
        guesser->set_basic_auth(EMPLOYER_NAME, "guess " + std::to_string(i));
        ASSERT_EQ(guesser->Get("/")->status, 401);
    }
    EXPECT_EQ(_employer_client->Get("/")->status, 429);
}

TEST_F(ServiceAccessTest, TokensUnusedForThirtyDaysAreRefusedAndRemoved) {
    const std::string token = token_of("ann@example.com", "right horse");
    const auto check = [&](const char* now) {
        _clock.set(utc(now));
        return post_form("/api/login-check", {{"id", std::to_string(_ann)}, {"token", token}})
            .status;
    };
    EXPECT_EQ(check("2024-05-30 12:00:00"), 200);  // 29 days after the login
    EXPECT_EQ(check("2024-06-28 12:00:00"), 200);  // 29 days after its last use
    EXPECT_EQ(check("2024-07-28 12:00:01"), 401);  // 30 days and a second
    EXPECT_EQ(post_form("/api/work-session/create", {{"employee_id", std::to_string(_ann)},
                                                     {"company_id", "7"},
                                                     {"active_token", token},
                                                     {"session_start", "2024-07-28 12:00:00"}})
                  .status,
              401);

    _clock.set(utc("2024-08-30 12:00:00"));
    const std::string bobs = token_of("bob@example.com", "bobs secret");
    const auto rows = database()->fetch_all("SELECT employee_id FROM tokens");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(as_int(rows[0][0]), _bob);
    EXPECT_FALSE(bobs.empty());
}

// A TCP connection to the service, with TLS on top once `handshake` has run; the service's
// certificate is checked against the test CA.
class RawConnection {
  public:
    explicit RawConnection(int port) {
        _socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = connect(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (_ssl)
            SSL_free(_ssl);
        if (_context)
            SSL_CTX_free(_context);
        close(_socket);
    }
    bool handshake() {
        _context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(_context, TRACKER_TEST_PKI_DIR "/ca.pem", nullptr);
        SSL_CTX_set_verify(_context, SSL_VERIFY_PEER, nullptr);
        _ssl = SSL_new(_context);
        SSL_set_fd(_ssl, _socket);
        SSL_set1_host(_ssl, "127.0.0.1");
        return _connected && SSL_connect(_ssl) == 1;
    }
    bool send(const std::string& bytes) {
        return SSL_write(_ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
    }
    // True when the service has closed its end within the time, without answering.
    bool closed_within(std::chrono::milliseconds limit) {
        const timeval wait{static_cast<time_t>(limit.count() / 1000),
                           static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
        setsockopt(_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[512];
        errno = 0;
        // TLS reads past the session tickets that the service sends after the handshake.
        const int got = _ssl ? SSL_read(_ssl, buffer, sizeof buffer)
                             : static_cast<int>(recv(_socket, buffer, sizeof buffer, 0));
        return got <= 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    }

  private:
    int _socket = -1;
    bool _connected = false;
    SSL_CTX* _context = nullptr;
    SSL* _ssl = nullptr;
};

TEST_F(ServiceAccessTest, SlowOrEndlessClientsAreCutOff) {
    stop_server();
    ServiceOptions options = default_options();
    options.io_timeout = std::chrono::milliseconds(300);
    options.connection_limits = {std::chrono::milliseconds(1500), 1024 * 1024, 3};
    start_server(options);
    using std::chrono::milliseconds;

    {
        RawConnection silent(_port);  // connects and says nothing, not even a TLS hello
        EXPECT_TRUE(silent.closed_within(milliseconds(3000)));
    }
    {
        // Trickles a request line, each byte well within the time-out, and never ends it.
        RawConnection trickling(_port);
        ASSERT_TRUE(trickling.handshake());
        bool cut = false;
        for (int i = 0; i < 60 && !cut; ++i) {
            cut = !trickling.send("a") || trickling.closed_within(milliseconds(100));
        }
        EXPECT_TRUE(cut) << "still open after 6 s";
    }
    {
        // Sends a request line without end, faster than any time-out.
        RawConnection endless(_port);
        ASSERT_TRUE(endless.handshake());
        const std::string block(64 * 1024, 'a');
        bool refused = false;
        for (int i = 0; i < 64 && !refused; ++i)
            refused = !endless.send(block);
        EXPECT_TRUE(refused || endless.closed_within(milliseconds(2000))) << "took 4 MiB";
    }

    // Three connections from one address at once, but not a fourth. The service frees the
    // connections above shortly after they end; until then fewer are taken.
    std::vector<std::unique_ptr<RawConnection>> open;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (open.size() < 3 && std::chrono::steady_clock::now() < give_up) {
        auto connection = std::make_unique<RawConnection>(_port);
        if (connection->handshake())
            open.push_back(std::move(connection));
        else
            std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_EQ(open.size(), 3u);
    RawConnection fourth(_port);
    EXPECT_FALSE(fourth.handshake());
}

}  // namespace
