#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "net/http_client.h"
#include "net/service_settings.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/socket_test_servers.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using SteadyClock = std::chrono::steady_clock;

const std::string OK_ENVELOPE = R"({"status":true,"message":"OK","data":{}})";

class HttpClientTest : public testing::Test {
  protected:
    ScriptedHttpsServer server;
    ServiceSettings settings = test_settings(server.base_url());
    HttpClient client{settings};

    RecordedRequest only_request() {
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }
};

// Nothing of the program's own beyond the body's media type: no credentials in headers.
void expect_no_own_headers(const RecordedRequest& request) {
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_FALSE(request.header("Cookie"));
}

TEST_F(HttpClientTest, PostJsonSendsTheCallersMembersInOrderAsEscapedUtf8) {
    server.on("/api/login", ScriptedReply::json(200, OK_ENVELOPE));
    ordered_json body;
    body["email"] = "zo\u00eb@example.com";
    body["password"] = "p\u00e4ss w\u00f6rd";
    body["device"] = nullptr;

    const auto answer = client.post_json(endpoint_url(settings, "/login"), body);

    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status_code, 200);
    EXPECT_EQ(answer->body, OK_ENVELOPE);
    const RecordedRequest request = only_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/login");
    EXPECT_EQ(request.body,
              R"({"email":"zo\u00eb@example.com","password":"p\u00e4ss w\u00f6rd","device":null})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    expect_no_own_headers(request);
}

TEST_F(HttpClientTest, PostFormSendsFieldsInOrderPercentEncodedWithoutNullFields) {
    server.on("/api/work-session/create", ScriptedReply::json(200, OK_ENVELOPE));
    const FormFields fields = {{"active_token", "a+b/c=="},
                               {"employee_id", "7"},
                               {"task_note", std::nullopt},
                               {"title", "Zo\u00eb & Co"}};

    const auto answer = client.post_form(endpoint_url(settings, "/work-session/create"), fields);

    ASSERT_TRUE(answer) << answer.error().message;
    const RecordedRequest request = only_request();
    EXPECT_EQ(request.body, "active_token=a%2Bb%2Fc%3D%3D&employee_id=7&title=Zo%C3%AB+%26+Co");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    expect_no_own_headers(request);
}

TEST_F(HttpClientTest, PostMultipartSendsTextPartsInOrderThenTheFileUnchanged) {
    server.on("/api/screenshot/upload", ScriptedReply::json(200, OK_ENVELOPE));
    TempHome folder;
    // A literal backslash in the name stands for a Windows path on this system.
    const std::string path = (folder.path() / "screenshots\\ss_20240102_030405.webp").string();
    std::string bytes = "RIFF\x00\x01\xff\xfe\r\n--boundary\r\n\r\n";
    bytes.push_back('\0');
    for (int i = 0; i < 3000; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    std::ofstream(path, std::ios::binary) << bytes;

    const FormFields fields = {{"employee_id", "7"},
                               {"work_session_id", std::nullopt},
                               {"company_id", "12"},
                               {"title", "Zo\u00eb"}};
    const FilePart file{"image", path, "image/webp"};
    const std::string url = endpoint_url(settings, "/screenshot/upload");
    const auto answer = client.post_multipart(url, fields, file, 15s);
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_TRUE(client.post_multipart(url, fields, file, 15s));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest& request = requests[0];
    ASSERT_EQ(request.parts.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> text_parts = {
        {"employee_id", "7"}, {"company_id", "12"}, {"title", "Zo\u00eb"}};
    for (size_t i = 0; i < text_parts.size(); ++i) {
        EXPECT_EQ(request.parts[i].name, text_parts[i].first);
        EXPECT_EQ(request.parts[i].content, text_parts[i].second);
        EXPECT_EQ(request.parts[i].filename, "");
    }
    const RecordedPart& image = request.parts[3];
    EXPECT_EQ(image.name, "image");
    EXPECT_EQ(image.filename, "ss_20240102_030405.webp");
    EXPECT_EQ(image.content_type, "image/webp");
    EXPECT_TRUE(image.content == bytes) << "file bytes changed in transit";

    const std::string prefix = "multipart/form-data; boundary=";
    const auto first_type = request.header("Content-Type").value_or("");
    const auto second_type = requests[1].header("Content-Type").value_or("");
    EXPECT_EQ(first_type.rfind(prefix, 0), 0u) << first_type;
    EXPECT_NE(first_type, second_type) << "the boundary should be random";
    expect_no_own_headers(request);
}

TEST_F(HttpClientTest, MultipartWithAMissingFileFailsWithoutSending) {
    const auto answer = client.post_multipart(endpoint_url(settings, "/screenshot/upload"), {},
                                              {"image", "/nonexistent/ss_1.webp", "image/webp"});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpErrorKind::other);
    EXPECT_NE(answer.error().message.find("ss_1.webp"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, PassesEveryStatusCodeAndBodyThrough) {
    const std::vector<std::pair<int, std::string>> cases = {
        {200, OK_ENVELOPE},
        {401, R"({"status":false,"message":"Invalid token"})"},
        {404, "<html>not here</html>"},
        {500, ""},
    };
    for (const auto& [status, body] : cases) {
        server.on("/api/x", ScriptedReply::json(status, body));
        const auto post = client.post_form(endpoint_url(settings, "/x"), {{"a", "1"}});
        const auto get = client.get(endpoint_url(settings, "/x"));
        for (const auto* answer : {&post, &get}) {
            ASSERT_TRUE(*answer) << answer->error().message;
            EXPECT_EQ((*answer)->status_code, status);
            EXPECT_EQ((*answer)->body, body);
        }
    }
}

TEST_F(HttpClientTest, CarriesNoCookieAndNoConnectionToTheNextRequest) {
    ScriptedReply with_cookie = ScriptedReply::json(200, OK_ENVELOPE);
    with_cookie.headers = {{"Set-Cookie", "session=abc; Path=/"}};
    server.on("/api/login", with_cookie);

    ASSERT_TRUE(client.post_json(endpoint_url(settings, "/login"), {{"a", 1}}));
    ASSERT_TRUE(client.post_json(endpoint_url(settings, "/login"), {{"a", 2}}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].header("Cookie"));
    EXPECT_NE(requests[0].remote_port, requests[1].remote_port);
}

TEST_F(HttpClientTest, ServesSeveralThreadsAtOnce) {
    server.on("/api/echo", ScriptedReply::json(200, OK_ENVELOPE));
    constexpr int THREADS = 4;
    constexpr int EACH = 5;
    std::vector<std::thread> threads;
    std::vector<int> successes(THREADS, 0);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i) {
                const auto answer =
                    client.post_json(endpoint_url(settings, "/echo"), {{"t", t}, {"i", i}});
                if (answer && answer->status_code == 200)
                    ++successes[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(successes[t], EACH) << "thread " << t;
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(THREADS * EACH));
}

// Makes a server certificate for another host name, signed by the test CA.
void make_certificate_for_other_name(const std::filesystem::path& folder) {
    const std::string pki = TRACKER_TEST_PKI_DIR;
    const std::string dir = folder.string();
    const std::string command =
        "cd '" + dir +
        "' && printf 'subjectAltName=DNS:elsewhere.example\\n' > ext && "
        "openssl req -newkey rsa:2048 -nodes -keyout other.key -out other.csr "
        "-subj /CN=elsewhere.example 2>/dev/null && "
        "openssl x509 -req -in other.csr -CA '" +
        pki + "/ca.pem' -CAkey '" + pki +
        "/ca.key' -CAcreateserial -CAserial other.srl -days 2 -extfile ext -out other.pem "
        "2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(HttpClientSecurity, RejectsAServerTheTrustedCaDidNotSignOrThatHasAnotherName) {
    TempHome folder;
    const std::string other_ca_file = make_untrusted_ca((folder.path() / "other-ca").string());
    make_certificate_for_other_name(folder.path());

    ScriptedHttpsServer right_name;
    ScriptedHttpsServer other_name(ScriptedHttpsServer::Options{
        (folder.path() / "other.pem").string(), (folder.path() / "other.key").string()});
    ServiceSettings untrusting = test_settings(right_name.base_url());
    untrusting.ca_file = other_ca_file;
    const ordered_json secret_body = {{"password", "s3cret-Pa55"}};

    const std::vector<std::pair<ServiceSettings, std::string>> cases = {
        {untrusting, right_name.base_url() + "/login"},
        {test_settings(other_name.base_url()), other_name.base_url() + "/login"},
    };
    for (const auto& [case_settings, url] : cases) {
        SCOPED_TRACE(url);
        const auto answer = HttpClient(case_settings).post_json(url, secret_body);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, HttpErrorKind::tls_failure) << answer.error().message;
        EXPECT_EQ(answer.error().message.find("s3cret"), std::string::npos);
    }
    EXPECT_TRUE(right_name.requests().empty());
    EXPECT_TRUE(other_name.requests().empty());
}

// libcurl refuses a text option longer than its input limit (8,000,000 bytes): a real
// refusal of the CA setting. The request must fail on it instead of going out with the
// system's trust store.
TEST_F(HttpClientTest, ASecuritySettingThatLibcurlRefusesEndsTheRequestUnsent) {
    server.on("/api/login", ScriptedReply::json(200, OK_ENVELOPE));
    ServiceSettings refused_ca = settings;
    refused_ca.ca_file = std::string(8'000'001, 'c');
    const auto answer =
        HttpClient(refused_ca).post_json(endpoint_url(settings, "/login"), {{"password", "x"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpErrorKind::other) << answer.error().message;
    EXPECT_NE(answer.error().message.find("CA file"), std::string::npos) << answer.error().message;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, AnswersAreCappedAtOneMegabyte) {
    const std::string at_cap(MAX_ANSWER_BYTES, 'a');
    server.on("/api/at-cap", ScriptedReply::json(200, at_cap));
    server.on("/api/over-cap", ScriptedReply::json(200, at_cap + "b"));
    // Sent in chunks without a length up front: only the bytes themselves show the size.
    ScriptedReply chunked = ScriptedReply::json(200, at_cap + "b");
    chunked.chunked = true;
    server.on("/api/over-cap-chunked", chunked);

    const auto fits = client.get(endpoint_url(settings, "/at-cap"));
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(fits->body.size(), MAX_ANSWER_BYTES);
    for (const char* path : {"/over-cap", "/over-cap-chunked"}) {
        SCOPED_TRACE(path);
        const auto too_large = client.post_form(endpoint_url(settings, path), {});
        ASSERT_FALSE(too_large);
        EXPECT_EQ(too_large.error().kind, HttpErrorKind::bad_answer);
        EXPECT_EQ(too_large.error().message, "The answer is larger than 1024 KB.");
    }
}

double seconds_since(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

TEST_F(HttpClientTest, ASilentServerEndsTheRequestAfterTheLimit) {
    server.on("/api/login-check", ScriptedReply::never_answer());
    ServiceSettings one_second = settings;
    one_second.request_timeout = 1s;
    const std::string url = endpoint_url(settings, "/login-check");

    struct Case {
        const char* name;
        std::function<HttpResult()> send;
    };
    const std::vector<Case> cases = {
        {"explicit limit",
         [&] {
             return client.post_form(url, {{"token", "t"}}, 1s);
         }},
        {"default bound",
         [&] {
             return HttpClient(one_second).post_form(url, {{"token", "t"}});
         }},
        {"after a body upload",
         [&] {
             return client.post_json(url, {{"blob", std::string(200000, 'x')}}, 1s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = SteadyClock::now();
        const auto answer = c.send();
        const double elapsed = seconds_since(start);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, HttpErrorKind::timeout_after_connection);
        EXPECT_GE(elapsed, 0.9);
        EXPECT_LT(elapsed, 3.5);
    }
}

TEST_F(HttpClientTest, TheLimitBoundsEachWaitNotTheWholeExchange) {
    ScriptedReply trickle = ScriptedReply::json(200, "0123456789");
    trickle.pause_between_bytes = 250ms;  // 2.5 s in all, never 1 s without a byte
    server.on("/api/slow", trickle);

    const auto answer = client.get(endpoint_url(settings, "/slow"), 1s);

    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->body, "0123456789");
}

TEST_F(HttpClientTest, AWholeRequestLimitEndsEveryPhaseOfTheExchange) {
    ScriptedReply trickle = ScriptedReply::json(200, std::string(100, ' ') + OK_ENVELOPE);
    trickle.pause_between_bytes = 100ms;  // 10 s in all, never a 5 s wait without a byte
    server.on("/api/trickle", trickle);
    server.on("/api/hang", ScriptedReply::never_answer());
    SilentTcpServer silent_tcp;
    const HttpClient bounded(settings, 600ms);  // settings: 5 s for each single wait

    const std::vector<std::tuple<const char*, std::string, HttpErrorKind>> cases = {
        {"no TLS handshake", silent_tcp.url(), HttpErrorKind::timeout_before_connection},
        {"no answer", endpoint_url(settings, "/hang"), HttpErrorKind::timeout_after_connection},
        {"an answer a byte at a time", endpoint_url(settings, "/trickle"),
         HttpErrorKind::timeout_after_connection},
    };
    for (const auto& [name, url, kind] : cases) {
        SCOPED_TRACE(name);
        const auto start = SteadyClock::now();
        const auto answer = bounded.post_form(url, {{"token", "t"}});
        const double elapsed = seconds_since(start);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, kind);
        EXPECT_EQ(answer.error().message, "No complete answer from the server within 600 ms.");
        EXPECT_GE(elapsed, 0.5);
        EXPECT_LT(elapsed, 3.0);
    }
    server.on("/api/quick", ScriptedReply::json(200, OK_ENVELOPE));
    const auto quick = bounded.post_form(endpoint_url(settings, "/quick"), {{"token", "t"}});
    ASSERT_TRUE(quick) << quick.error().message;
    EXPECT_EQ(quick->body, OK_ENVELOPE);
}

TEST(HttpClientFailures, AreClassifiedByWhatWentWrong) {
    UnacceptingListener unaccepting;
    SilentTcpServer silent_tcp;
    TlsHangupServer closes(TlsHangupServer::Ending::close_notify);
    TlsHangupServer resets(TlsHangupServer::Ending::reset);
    const std::string refused = "https://127.0.0.1:" + std::to_string(refused_port()) + "/";

    const std::vector<std::tuple<const char*, std::string, HttpErrorKind>> cases = {
        {"refused", refused, HttpErrorKind::could_not_connect},
        {"never accepted", unaccepting.url(), HttpErrorKind::timeout_before_connection},
        {"no TLS handshake", silent_tcp.url(), HttpErrorKind::timeout_before_connection},
        {"closed before an answer", closes.url(), HttpErrorKind::connection_lost},
        {"reset before an answer", resets.url(), HttpErrorKind::connection_lost},
    };
    const HttpClient client(test_settings("https://127.0.0.1/api"));
    for (const auto& [name, url, kind] : cases) {
        SCOPED_TRACE(name);
        const auto answer = client.post_json(url, {{"password", "s3cret-Pa55"}}, 1s);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, kind) << answer.error().message;
        EXPECT_FALSE(answer.error().message.empty());
        EXPECT_EQ(answer.error().message.find("s3cret"), std::string::npos);
    }
}

}  // namespace
