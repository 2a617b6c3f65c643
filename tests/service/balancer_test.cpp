// Behind a load balancer every connection comes from the balancer's address, and the balancer
// names the employee's address in X-Forwarded-For: the per-address bounds must count the
// employee, and believe the header from the balancer alone.
#include <vector>

#include "service/client_address.h"
#include "tests/service/service_api_fixture.h"

namespace {

constexpr const char* OWN_ADDRESS = "127.0.0.1";

class BalancerTest : public ServiceApiTest {
  protected:
    void restart_behind(const std::string& balancer, int max_per_address) {
        stop_server();
        ServiceOptions options = default_options();
        options.balancer = balancer;
        options.connection_limits.max_per_address = max_per_address;
        start_server(options);
    }
    int login_from(const std::string& forwarded_for, const std::string& email,
                   const std::string& password) {
        const auto result = _client->Post("/api/login", {{"X-Forwarded-For", forwarded_for}},
                                          json{{"email", email}, {"password", password}}.dump(),
                                          "application/json");
        return result ? result->status : 0;
    }
    int employer_page_from(const std::string& forwarded_for) {
        const auto result = _employer_client->Get("/", {{"X-Forwarded-For", forwarded_for}});
        return result ? result->status : 0;
    }
};

TEST(ClientAddressTest, TheForwardedAddressCountsOnlyOnTheBalancersConnections) {
    struct Case {
        const char* peer;
        std::vector<const char*> forwarded_for;  // one entry per header line
        const char* balancer;
        const char* counted;
    };
    const Case cases[] = {
        {"127.0.0.1", {"192.0.2.7"}, "127.0.0.1", "192.0.2.7"},
        {"::ffff:127.0.0.1", {"192.0.2.7"}, "127.0.0.1", "192.0.2.7"},  // a dual-stack socket
        {"127.0.0.1", {"192.0.2.7"}, "::ffff:127.0.0.1", "192.0.2.7"},
        {"127.0.0.1",
         {"192.0.2.8, 192.0.2.7"},
         "127.0.0.1",
         "192.0.2.7"},  // the client's own first
        {"127.0.0.1", {"192.0.2.8", " 2001:db8::7 "}, "127.0.0.1", "2001:db8::7"},
        {"127.0.0.1", {}, "127.0.0.1", "127.0.0.1"},  // the balancer's own health check
        {"127.0.0.1", {""}, "127.0.0.1", "127.0.0.1"},
        {"198.51.100.3", {"192.0.2.7"}, "127.0.0.1", "198.51.100.3"},  // not from the balancer
        {"127.0.0.1", {"192.0.2.7"}, "", "127.0.0.1"},                 // no balancer
    };
    for (const auto& [peer, forwarded_for, balancer, counted] : cases) {
        httplib::Request req;
        req.remote_addr = peer;
        for (const char* value : forwarded_for)
            req.headers.emplace("X-Forwarded-For", value);
        EXPECT_EQ(client_address(req, balancer), counted) << peer << " behind " << balancer;
    }
}

// The test's own connections come from 127.0.0.1, as a balancer's on the same machine do.
TEST_F(BalancerTest, FailedLoginsCountUnderTheForwardedAddressOnlyOnTheBalancersConnections) {
    struct Case {
        const char* balancer;
        int neighbour_status;  // another employee's login after one address's 20 failures
    };
    const Case cases[] = {
        {OWN_ADDRESS, 200},  // each forwarded address on its own
        {"127.0.0.2", 429},  // the header from anyone else counts for nothing: one address
    };
    for (const auto& [balancer, neighbour_status] : cases) {
        SCOPED_TRACE(std::string("balancer ") + balancer);
        restart_behind(balancer, 16);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(login_from("192.0.2.7", "nobody" + std::to_string(i) + "@example.com", "x"),
                      401);
        }
        EXPECT_EQ(login_from("192.0.2.7", "bob@example.com", "bobs secret"), 429);
        EXPECT_EQ(login_from("192.0.2.8", "bob@example.com", "bobs secret"), neighbour_status);
        // The employer's login is counted by the same address.
        EXPECT_EQ(employer_page_from("192.0.2.7"), 429);
        EXPECT_EQ(employer_page_from("192.0.2.8"), neighbour_status);
    }
}

TEST_F(
    BalancerTest,
    TheBalancersConnectionsAreNotBoundedPerAddressNorItsHealthCheckByLogin) {  // Five connections
                                                                               // held open at once,
                                                                               // with a bound of
                                                                               // three per address.
    for (const auto& [balancer, answered_expected] :
         {std::pair<std::string, int>{OWN_ADDRESS, 5}, std::pair<std::string, int>{"", 3}}) {
        SCOPED_TRACE("balancer " + balancer);
        restart_behind(balancer, 3);
        std::vector<std::unique_ptr<httplib::SSLClient>> open;
        int answered = 0;
        for (int i = 0; i < 5; ++i) {
            auto client = make_test_client(_port);
            client->set_keep_alive(true);
            const auto result = client->Get("/health");
            if (result && result->status == 200 && result->body == "ok\n")
                ++answered;
            open.push_back(std::move(client));
        }
        EXPECT_EQ(answered, answered_expected);
    }
}

}  // namespace
