#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "net/internet_check.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/socket_test_servers.h"
#include "tests/support/temp_home.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

ServiceSettings probe_at(const std::string& url) {
    return test_settings(url, url);
}

double seconds_since(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

TEST(InternetCheck, AnyAnswerMeansConnectedWhateverItsStatus) {
    ScriptedHttpsServer server;
    for (const int status : {200, 301, 404, 500}) {
        server.on("/", ScriptedReply::page(status, "<html>home</html>"));
        testing::internal::CaptureStdout();
        const auto connected = is_connected(probe_at(server.root_url()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_TRUE(connected) << connected.error().message;
        EXPECT_TRUE(*connected) << status;
    }
    for (const RecordedRequest& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/");
    }
}

TEST(InternetCheck, ConnectionFailuresMeanNotConnected) {
    TempHome folder;
    const std::string other_ca_file = make_untrusted_ca((folder.path() / "other-ca").string());
    ScriptedHttpsServer server;
    server.on("/", ScriptedReply::page(200, "home"));
    ServiceSettings untrusting = probe_at(server.root_url());
    untrusting.ca_file = other_ca_file;
    TlsHangupServer closes(TlsHangupServer::Ending::close_notify);
    TlsHangupServer resets(TlsHangupServer::Ending::reset);

    const std::vector<std::pair<const char*, ServiceSettings>> cases = {
        {"refused", probe_at("https://127.0.0.1:" + std::to_string(refused_port()) + "/")},
        {"certificate not trusted", untrusting},
        {"closed before an answer", probe_at(closes.url())},
        {"reset before an answer", probe_at(resets.url())},
    };
    for (const auto& [name, settings] : cases) {
        const auto connected = is_connected(settings);
        ASSERT_TRUE(connected) << name << ": " << connected.error().message;
        EXPECT_FALSE(*connected) << name;
    }
}

// Sets an environment variable for one scope and puts the old value back afterwards.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const char* value) : _name(std::move(name)) {
        if (const char* old = std::getenv(_name.c_str()))
            _old = old;
        if (value) {
            ::setenv(_name.c_str(), value, 1);
        } else {
            ::unsetenv(_name.c_str());
        }
    }
    ~ScopedEnvironment() {
        if (_old) {
            ::setenv(_name.c_str(), _old->c_str(), 1);
        } else {
            ::unsetenv(_name.c_str());
        }
    }

  private:
    std::string _name;
    std::optional<std::string> _old;
};

TEST(InternetCheck, AProxyThatRefusesTheRequestMeansNotConnected) {
    ScriptedHttpsServer server;
    server.on("/", ScriptedReply::page(200, "home"));
    RefusingProxy proxy;
    const ScopedEnvironment https_proxy("https_proxy", proxy.url().c_str());
    const ScopedEnvironment no_proxy("no_proxy", nullptr);
    const ScopedEnvironment no_proxy_upper("NO_PROXY", nullptr);

    const auto connected = is_connected(probe_at(server.root_url()));

    ASSERT_TRUE(connected) << connected.error().message;
    EXPECT_FALSE(*connected);
    EXPECT_TRUE(server.requests().empty());
}

TEST(InternetCheck, AHostThatNeverAcceptsMeansNotConnectedAfterFiveSeconds) {
    UnacceptingListener listener;
    const auto start = SteadyClock::now();
    const auto connected = is_connected(probe_at(listener.url()));
    const double elapsed = seconds_since(start);
    ASSERT_TRUE(connected) << connected.error().message;
    EXPECT_FALSE(*connected);
    // The probe's bound, 5 s: late by a busy machine at most, not by three times the bound.
    EXPECT_GE(elapsed, 4.5);
    EXPECT_LT(elapsed, 15.0);
}

TEST(InternetCheck, AHostThatAcceptsButNeverCompletesTlsMeansNotConnected) {
    SilentTcpServer server;
    const auto connected = is_connected(probe_at(server.url()));
    ASSERT_TRUE(connected) << connected.error().message;
    EXPECT_FALSE(*connected);
}

TEST(InternetCheck, AConnectionWithoutAnAnswerIsAnErrorAfterFiveSeconds) {
    ScriptedHttpsServer server;
    server.on("/", ScriptedReply::never_answer());
    const auto start = SteadyClock::now();
    const auto connected = is_connected(probe_at(server.root_url()));
    const double elapsed = seconds_since(start);
    ASSERT_FALSE(connected) << "returned " << *connected;
    EXPECT_EQ(connected.error().kind, HttpErrorKind::timeout_after_connection);
    // The probe's bound, 5 s: late by a busy machine at most, not by three times the bound.
    EXPECT_GE(elapsed, 4.5);
    EXPECT_LT(elapsed, 15.0);
}

// The probe needs the status alone: it stops once the headers are in, so neither a page that
// trickles in slowly nor one larger than any answer may be keeps it.
TEST(InternetCheck, StopsReadingAfterTheHeaders) {
    ScriptedHttpsServer server;
    ScriptedReply trickling = ScriptedReply::page(200, std::string(60, 'x'));
    trickling.pause_between_bytes = std::chrono::seconds(1);  // a minute for the whole page
    ScriptedReply huge = ScriptedReply::page(200, std::string(MAX_ANSWER_BYTES + 1, 'x'));
    huge.chunked = true;
    for (const ScriptedReply& page : {trickling, huge}) {
        server.on("/", page);
        const auto start = SteadyClock::now();
        const auto connected = is_connected(probe_at(server.root_url()));
        ASSERT_TRUE(connected) << connected.error().message;
        EXPECT_TRUE(*connected);
        EXPECT_LT(seconds_since(start), 4.0);  // not the minute the trickling page takes
    }
}

// The name lookup runs in a helper process inside a network namespace with only loopback, so
// no query can leave this machine; the helper refuses to probe when it cannot make one.
TEST(InternetCheck, AnUnresolvableNameMeansNotConnected) {
    const std::string command = PROBE_IN_NAMESPACE " https://tracker-probe.invalid/ 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no network namespace here: " << output;
    ASSERT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(output, "false\n");
}

}  // namespace
