// The tracker-service program as scripts use it: adding an employee, serving until SIGTERM,
// and refusing bad command lines with a message and a non-zero exit.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "tests/service/service_test_support.h"
#include "tests/service/test_database.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace {

const std::string PROGRAM = TRACKER_SERVICE_EXE;
const std::string CERT = TRACKER_TEST_PKI_DIR "/server.pem";
const std::string KEY = TRACKER_TEST_PKI_DIR "/server.key";

// The program and where it keeps its data: the folder, and the test's PostgreSQL database when
// the tests run against one.
std::vector<std::string> command(const std::string& data, const TestDatabase& database,
                                 std::vector<std::string> args) {
    std::vector<std::string> argv{PROGRAM, "--data", data};
    if (database.is_postgres())
        argv.insert(argv.end(), {"--database", database.url()});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

TEST(ServiceCliTest, AddsEmployeesServesAndStopsOnSigterm) {
    TempHome home;
    TestDatabase database;
    const std::string data = home.path().string();
    const auto add = [&](const std::string& name) {
        return run_to_end(command(data, database,
                                  {"--add-employee", "--email", "ann@example.com", "--password",
                                   "pass word 1", "--name", name, "--company-id", "3"}));
    };
    Finished added = add("Ann");
    EXPECT_EQ(added.exit_code, 0) << added.err;
    EXPECT_EQ(added.out, "1\n");
    added = add("Ann Replaced");  // the same address: the same employee, replaced
    EXPECT_EQ(added.exit_code, 0) << added.err;
    EXPECT_EQ(added.out, "1\n");

    // A bare port listens on 127.0.0.1; the employer's login comes from the environment.
    setenv("TRACKER_EMPLOYER_NAME", "boss", 1);
    setenv("TRACKER_EMPLOYER_PASSWORD", "staple battery", 1);
    // Kept screenshots leave a stop as prompt as ever.
    ChildProcess server(
        command(data, database,
                {"--listen", "0", "--cert", CERT, "--key", KEY, "--keep-screenshots", "30"}));
    unsetenv("TRACKER_EMPLOYER_NAME");
    unsetenv("TRACKER_EMPLOYER_PASSWORD");
    const auto line = server.read_line(std::chrono::seconds(20));
    ASSERT_TRUE(line) << "no start line";
    const std::string prefix = "Listening on https://127.0.0.1:";
    ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
    const int port = std::stoi(line->substr(prefix.size()));

    const auto client = make_test_client(port);
    const auto login =
        client->Post("/api/login", R"({"email":"ann@example.com","password":"pass word 1"})",
                     "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    const auto data_member = nlohmann::json::parse(login->body)["data"];
    EXPECT_EQ(data_member["name"], "Ann Replaced");
    EXPECT_EQ(data_member["company_id"], 3);

    EXPECT_EQ(client->Get("/")->status, 401);
    const auto employer = make_test_client(port);
    employer->set_basic_auth("boss", "staple battery");
    EXPECT_EQ(employer->Get("/")->status, 200);
    // A line break in the path, decoded, must not start a line of its own in the log.
    employer->set_url_encode(false);
    EXPECT_EQ(employer->Get("/%0AGET%20/forged%20200")->status, 404);

    // A second service on the same port must fail, not share it.
    const Finished second = run_to_end(
        command(data, database,
                {"--listen", "127.0.0.1:" + std::to_string(port), "--cert", CERT, "--key", KEY}));
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_NE(second.err.find("cannot listen"), std::string::npos) << second.err;

    server.send_signal(SIGTERM);
    const Finished stopped = server.wait();
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    // The request log names paths only: the password never reaches the output.
    EXPECT_NE(stopped.out.find("POST /api/login 200"), std::string::npos) << stopped.out;
    EXPECT_NE(stopped.out.find("GET /%0AGET%20/forged%20200 404\n"), std::string::npos)
        << stopped.out;
    EXPECT_EQ(stopped.out.find("\nGET /forged 200"), std::string::npos) << stopped.out;
    EXPECT_EQ(stopped.out.find("pass word"), std::string::npos);
}

TEST(ServiceCliTest, RefusesBadCommandLinesWithAReason) {
    TempHome home;
    const std::string data = home.path().string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        const char* says;
    };
    const Case cases[] = {
        {"nothing", {}, 2, "Usage"},
        {"unknown option", {"--verbose"}, 2, "unknown option --verbose"},
        {"key missing", {"--listen", "127.0.0.1:0", "--data", data, "--cert", CERT}, 2, "--key"},
        {"database not PostgreSQL",
         {"--listen", "0", "--data", data, "--cert", CERT, "--key", KEY, "--database", "db.sqlite"},
         2,
         "--database needs a PostgreSQL URL"},
        {"database server not there",
         {"--data", data, "--database", "postgresql:///none?host=" + data, "--add-employee",
          "--email", "a@b.c", "--password", "secret-pw", "--name", "A"},
         1,
         "cannot use PostgreSQL"},
        {"bad port",
         {"--listen", "127.0.0.1:99999", "--data", data, "--cert", CERT, "--key", KEY},
         2,
         "port"},
        {"employer name without a password",
         {"--listen", "0", "--data", data, "--cert", CERT, "--key", KEY, "--employer-name", "boss"},
         2,
         "both a name and a password"},
        {"employer name with a colon",
         {"--listen", "0", "--data", data, "--cert", CERT, "--key", KEY, "--employer-name", "a:b",
          "--employer-password", "secret-pw"},
         1,
         "colon"},
        {"options of two modes",
         {"--data", data, "--add-employee", "--email", "a@b.c", "--password", "secret-pw", "--name",
          "A", "--listen", "127.0.0.1:0"},
         2,
         "--listen"},
        {"days of screenshots not a number",
         {"--listen", "0", "--data", data, "--cert", CERT, "--key", KEY, "--keep-screenshots",
          "a month"},
         2,
         "--keep-screenshots needs a whole number of days from 1 to 36500"},
        {"no days of screenshots",
         {"--listen", "0", "--data", data, "--cert", CERT, "--key", KEY, "--keep-screenshots=0"},
         2,
         "--keep-screenshots needs a whole number of days from 1 to 36500"},
        {"days of screenshots with a unit",
         {"--listen", "0", "--data", data, "--cert", CERT, "--key", KEY, "--keep-screenshots=30d"},
         2,
         "--keep-screenshots needs a whole number of days from 1 to 36500"},
        {"days of screenshots beyond a century",
         {"--listen", "0", "--data", data, "--cert", CERT, "--key", KEY, "--keep-screenshots",
          "36501"},
         2,
         "--keep-screenshots needs a whole number of days from 1 to 36500"},
        {"days of screenshots without a value",
         {"--listen", "0", "--data", data, "--cert", CERT, "--key", KEY, "--keep-screenshots"},
         2,
         "--keep-screenshots needs a value"},
        {"balancer given by name",
         {"--listen", "0", "--data", data, "--cert", CERT, "--key", KEY, "--balancer",
          "balancer.example"},
         2,
         "--balancer needs an IP address, such as 127.0.0.1"},
        {"days of screenshots when adding an employee",
         {"--data", data, "--add-employee", "--email", "a@b.c", "--password", "secret-pw", "--name",
          "A", "--keep-screenshots", "30"},
         2,
         "--keep-screenshots does not go with --add-employee"},
        {"unreadable certificate",
         {"--listen", "127.0.0.1:0", "--data", data, "--cert", data + "/none.pem", "--key", KEY},
         1,
         "none.pem"},
        {"key that is no key",
         {"--listen", "127.0.0.1:0", "--data", data, "--cert", CERT, "--key", CERT},
         1,
         "PEM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Finished finished = run_to_end(argv);
        EXPECT_EQ(finished.exit_code, c.exit_code);
        EXPECT_NE(finished.err.find(c.says), std::string::npos) << finished.err;
        EXPECT_EQ(finished.err.find("secret-pw"), std::string::npos);
    }
    const Finished help = run_to_end({PROGRAM, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--add-employee"), std::string::npos);
}

}  // namespace
