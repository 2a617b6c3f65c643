// tracker-service: the reference tracking service, or a one-off command that adds an employee.
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "core/clock.h"
#include "service/passwords.h"
#include "service/service_server.h"
#include "service/service_store.h"

namespace {

constexpr int EXIT_USAGE = 2;

constexpr const char* DEFAULT_LISTEN = "127.0.0.1:8443";
constexpr const char* EMPLOYER_NAME_VARIABLE = "TRACKER_EMPLOYER_NAME";
constexpr const char* EMPLOYER_PASSWORD_VARIABLE = "TRACKER_EMPLOYER_PASSWORD";

const char* const USAGE =
    "Usage:\n"
    "  tracker-service [--listen [HOST:]PORT] --data DIR --cert FILE --key FILE\n"
    "                  [--employer-name NAME] [--employer-password PASSWORD]\n"
    "                  [--keep-screenshots DAYS] [--database postgresql://...]\n"
    "                  [--balancer ADDRESS]\n"
    "      Serves HTTPS on HOST:PORT (default 127.0.0.1:8443; port 0: a free port) with the\n"
    "      PEM certificate and key; keeps its data in DIR/service.db and DIR/screenshots/.\n"
    "      Prints \"Listening on https://HOST:PORT\" once ready; SIGINT or SIGTERM stops it.\n"
    "      The home page and the screenshots need the employer's login (HTTP Basic): its name\n"
    "      and password come from the options or from the environment variables\n"
    "      TRACKER_EMPLOYER_NAME and TRACKER_EMPLOYER_PASSWORD (better: other users can read a\n"
    "      command line). Without them those pages stay closed.\n"
    "      With --keep-screenshots (1 to 36500), the files of screenshots captured more than\n"
    "      DAYS days ago are deleted at start and every hour; the day page still marks them,\n"
    "      as removed. Without it every screenshot is kept.\n"
    "      With --database, all but the screenshots is kept in that PostgreSQL database\n"
    "      (a libpq URL; the password better in PGPASSWORD or ~/.pgpass), which several\n"
    "      instances may share together with one DIR.\n"
    "      Behind a load balancer, --balancer gives its address as the service sees it: the\n"
    "      login throttle then counts its requests under the address it puts in\n"
    "      X-Forwarded-For, and its connections are not bounded per address.\n"
    "  tracker-service --data DIR [--database URL] --add-employee --email E --password P\n"
    "                  --name N [--company-id C] [--task-note T]\n"
    "      Adds the employee, or replaces the one with that e-mail address, and prints its id.\n"
    "      The company id defaults to 1.\n"
    "  tracker-service --help\n";

const std::set<std::string> VALUE_OPTIONS{"--listen",
                                          "--data",
                                          "--cert",
                                          "--key",
                                          "--email",
                                          "--password",
                                          "--name",
                                          "--company-id",
                                          "--task-note",
                                          "--employer-name",
                                          "--employer-password",
                                          "--keep-screenshots",
                                          "--database",
                                          "--balancer"};
const std::set<std::string> SERVE_OPTIONS{"--listen",
                                          "--data",
                                          "--cert",
                                          "--key",
                                          "--employer-name",
                                          "--employer-password",
                                          "--keep-screenshots",
                                          "--database",
                                          "--balancer"};
const std::set<std::string> SERVE_REQUIRED{"--data", "--cert", "--key"};
const std::set<std::string> ADD_OPTIONS{"--data",       "--database", "--add-employee",
                                        "--email",      "--password", "--name",
                                        "--company-id", "--task-note"};

struct UsageError {
    std::string message;
};

using Options = std::map<std::string, std::string>;

Options parse_arguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool has_value = false;
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != name.npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            has_value = true;
        }
        if (name == "--help" || name == "--add-employee") {
            if (has_value)
                throw UsageError{name + " takes no value"};
        } else if (VALUE_OPTIONS.count(name)) {
            if (!has_value) {
                if (i + 1 >= argc)
                    throw UsageError{name + " needs a value"};
                value = argv[++i];
            }
        } else {
            throw UsageError{"unknown option " + name};
        }
        if (!options.emplace(name, value).second)
            throw UsageError{name + " is given twice"};
    }
    return options;
}

void require_only(const Options& options, const std::set<std::string>& allowed,
                  const std::set<std::string>& required, const char* mode) {
    for (const auto& [name, value] : options) {
        if (!allowed.count(name))
            throw UsageError{name + " does not go with " + mode};
    }
    for (const auto& name : required) {
        if (!options.count(name))
            throw UsageError{mode + std::string(" needs ") + name};
    }
}

int64_t parse_id(const std::string& text, const char* name) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value <= 0) {
        throw UsageError{std::string(name) + " must be a positive whole number"};
    }
    return value;
}

// A whole number of days; a century at most, so that the cut-off is always a date.
std::chrono::days parse_keep_days(const std::string& text) {
    constexpr int64_t MOST_DAYS = 36500;
    int64_t days = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, days);
    if (text.empty() || error != std::errc() || stop != end || days < 1 || days > MOST_DAYS) {
        throw UsageError{"--keep-screenshots needs a whole number of days from 1 to " +
                         std::to_string(MOST_DAYS)};
    }
    return std::chrono::days{days};
}

// An IPv4 or IPv6 address, written back as the service writes its peers' addresses (so that
// "0:0::1" is found as "::1").
std::string parse_balancer(const std::string& text) {
    in6_addr address{};
    char canonical[INET6_ADDRSTRLEN] = {};
    for (const int family : {AF_INET, AF_INET6}) {
        if (inet_pton(family, text.c_str(), &address) == 1 &&
            inet_ntop(family, &address, canonical, sizeof canonical)) {
            return canonical;
        }
    }
    throw UsageError{"--balancer needs an IP address, such as 127.0.0.1"};
}

// "8443" (on 127.0.0.1), "127.0.0.1:8443", "localhost:8443" or "[::1]:8443".
std::pair<std::string, int> parse_listen(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == 0)
        throw UsageError{"--listen needs [HOST:]PORT"};
    std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string port_text = colon == std::string::npos ? text : text.substr(colon + 1);
    int port = -1;
    const auto [stop, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (port_text.empty() || error != std::errc() || stop != port_text.data() + port_text.size() ||
        port < 0 || port > 65535) {
        throw UsageError{"--listen needs a port from 0 to 65535"};
    }
    return {host, port};
}

// Empty for the SQLite file in --data.
std::string database_url(const Options& options) {
    const auto found = options.find("--database");
    if (found == options.end())
        return {};
    if (!is_postgres_url(found->second))
        throw UsageError{"--database needs a PostgreSQL URL, postgresql://..."};
    return found->second;
}

int add_employee(const Options& options) {
    NewEmployee employee;
    employee.email = options.at("--email");
    employee.password = options.at("--password");
    employee.name = options.at("--name");
    if (options.count("--company-id")) {
        employee.company_id = parse_id(options.at("--company-id"), "--company-id");
    }
    if (options.count("--task-note"))
        employee.task_note = options.at("--task-note");
    if (employee.email.empty() || employee.password.empty() || employee.name.empty()) {
        throw UsageError{"--email, --password and --name must not be empty"};
    }
    auto store = ServiceStore::open(options.at("--data"), database_url(options));
    if (!store) {
        std::fprintf(stderr, "tracker-service: %s\n", store.error().message.c_str());
        return EXIT_FAILURE;
    }
    const auto id = store->upsert_employee(employee);
    if (!id) {
        std::fprintf(stderr, "tracker-service: %s\n", id.error().message.c_str());
        return EXIT_FAILURE;
    }
    std::printf("%lld\n", static_cast<long long>(*id));
    return EXIT_SUCCESS;
}

// From the options, else from the environment; both parts or neither.
std::optional<EmployerCredentials> employer_credentials(const Options& options) {
    const auto setting = [&](const char* option,
                             const char* variable) -> std::optional<std::string> {
        if (const auto found = options.find(option); found != options.end())
            return found->second;
        if (const char* value = std::getenv(variable))
            return std::string(value);
        return std::nullopt;
    };
    auto name = setting("--employer-name", EMPLOYER_NAME_VARIABLE);
    auto password = setting("--employer-password", EMPLOYER_PASSWORD_VARIABLE);
    if (!name && !password)
        return std::nullopt;
    if (!name || !password || name->empty() || password->empty()) {
        throw UsageError{"the employer login needs both a name and a password"};
    }
    return EmployerCredentials{std::move(*name), std::move(*password)};
}

int serve(const Options& options) {
    const auto found = options.find("--listen");
    const auto [host, port] = parse_listen(found == options.end() ? DEFAULT_LISTEN : found->second);
    auto employer = employer_credentials(options);
    std::optional<std::chrono::days> keep_screenshots;
    if (const auto keep = options.find("--keep-screenshots"); keep != options.end())
        keep_screenshots = parse_keep_days(keep->second);

    // SIGINT and SIGTERM are taken by one watcher thread (sigtimedwait), not by a handler, so
    // stopping the server happens in ordinary code. Blocked before any thread starts, so that
    // every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    ServiceOptions service_options;
    service_options.data_dir = options.at("--data");
    service_options.database = database_url(options);
    service_options.cert_file = options.at("--cert");
    service_options.key_file = options.at("--key");
    service_options.log_requests = true;
    service_options.employer = std::move(employer);
    service_options.keep_screenshots = keep_screenshots;
    if (const auto balancer = options.find("--balancer"); balancer != options.end())
        service_options.balancer = parse_balancer(balancer->second);
    if (!service_options.employer) {
        std::fprintf(stderr,
                     "tracker-service: no employer login is set, so the home page and the "
                     "screenshots stay closed\n");
    }
    auto server = ServiceServer::create(service_options, system_clock());
    if (!server) {
        std::fprintf(stderr, "tracker-service: %s\n", server.error().message.c_str());
        return EXIT_FAILURE;
    }
    const auto bound = (*server)->bind(host, port);
    if (!bound) {
        std::fprintf(stderr, "tracker-service: %s\n", bound.error().message.c_str());
        return EXIT_FAILURE;
    }
    const bool bracket = host.find(':') != std::string::npos;
    std::printf("Listening on https://%s%s%s:%d\n", bracket ? "[" : "", host.c_str(),
                bracket ? "]" : "", *bound);
    std::fflush(stdout);

    std::atomic<bool> finished{false};
    std::thread watcher([&] {
        const timespec wait{0, 200'000'000};
        while (!finished) {
            if (sigtimedwait(&stop_signals, nullptr, &wait) > 0) {
                (*server)->stop();
                return;
            }
        }
    });
    (*server)->run();
    finished = true;
    watcher.join();
    std::printf("Stopped\n");
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse_arguments(argc, argv);
        if (options.empty() || options.count("--help")) {
            std::fputs(USAGE, options.empty() ? stderr : stdout);
            return options.empty() ? EXIT_USAGE : EXIT_SUCCESS;
        }
        if (!init_crypto()) {
            std::fprintf(stderr, "tracker-service: libsodium could not be initialised\n");
            return EXIT_FAILURE;
        }
        if (options.count("--add-employee")) {
            require_only(options, ADD_OPTIONS, {"--data", "--email", "--password", "--name"},
                         "--add-employee");
            return add_employee(options);
        }
        require_only(options, SERVE_OPTIONS, SERVE_REQUIRED, "serving");
        return serve(options);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tracker-service: %s\nTry tracker-service --help\n",
                     error.message.c_str());
        return EXIT_USAGE;
    }
}
