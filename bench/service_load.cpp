// Many simulated employees against a tracker service on this machine, speaking the tracker's
// HTTPS API as the tracker does (bench/load_employee.h): a fresh connection per request,
// certificate checks on, each employee from a local address of its own. Reports the answer
// times and what the service used meanwhile; with --acks, logs every acknowledged upload for
// service_load_verify. Bounded: at most MAX_EMPLOYEES, at most MAX_SECONDS, only to this
// machine's 127.0.0.1.
//
// usage: service_load --url https://127.0.0.1:PORT --ca CA.pem --data DIR --employees N
//                     --seconds S [--warmup S] [--service-pid PID] [--acks FILE] [--pace F]
//                     [--logins FRACTION]
// DIR is the service's data folder: the employees and the tokens of their stored logins are
// written there first (one password hash for all, so that setting up thousands takes a moment).
// --logins is the share that signs in with the password at the start rather than with a stored
// token (default 0.02: each password check costs the service about 0.1 s of a core, and a
// company's employees sign in once, not all in the same minute). --pace divides the tracker's
// periods (30 s, 45 s, 70-120 s), for tests that need many rounds in little time.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <queue>
#include <thread>

#include "bench/load_employee.h"
#include "bench/load_usage.h"
#include "core/clock.h"
#include "service/passwords.h"
#include "service/service_store.h"
#include "store/database.h"

namespace {

constexpr int MAX_EMPLOYEES = 20000;
constexpr int MAX_SECONDS = 1800;
constexpr double MAX_PACE = 100;
constexpr int WORKERS = 256;
constexpr std::chrono::milliseconds ACTIVITY_PERIOD{30'000}, SHOT_ROUND_PERIOD{45'000};
constexpr size_t SCREENSHOT_BYTES = 75 * 1024;
const char* const LOCAL_URL = "https://127.0.0.1:";

// Set by SIGINT or SIGTERM: the run ends early, with the Stops and the report as at its end.
std::atomic<bool> interrupted{false};
void interrupt(int) {
    interrupted = true;
}

struct Options {
    std::string url, ca, data, acks;
    int employees = 0, seconds = 0, warmup = 30;
    int service_pid = 0;
    double pace = 1, logins = 0.02;
};

struct Event {
    Steady::time_point due;
    size_t employee;
    bool activity_round;
    bool operator>(const Event& other) const { return due > other.due; }
};

double quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
}

class Load {
  public:
    Load(const Options& options, LoadContext context, std::vector<Employee> employees)
        : _options(options), _context(std::move(context)), _employees(std::move(employees)) {}

    void run() {
        const auto start = Steady::now();
        _measure_from = start + std::chrono::seconds{_options.warmup};
        _end = start + std::chrono::seconds{_options.seconds};
        std::mt19937 random(7);
        const auto offset = [&](std::chrono::milliseconds period) {
            return std::chrono::milliseconds{random() % std::max<int64_t>(1, period.count())};
        };
        // Each employee signs in and starts within the first 10 s, then keeps its rhythm.
        const auto spread = paced(_context, std::chrono::milliseconds{10'000});
        for (size_t i = 0; i < _employees.size(); ++i) {
            _queue.push({start + offset(spread), i, true});
            _queue.push({start + spread + offset(paced(_context, SHOT_ROUND_PERIOD)), i, false});
        }
        run_workers([this] { work(); });
        // Stop for every session, as each employee ends the day.
        std::atomic<size_t> next{0};
        run_workers([&] {
            for (size_t i; (i = next++) < _employees.size();) {
                std::vector<Sample> samples;
                stop_session(_context, _employees[i], samples);
                std::lock_guard lock(_mutex);
                _stops.insert(_stops.end(), samples.begin(), samples.end());
            }
        });
    }

    // Gives false when nothing at all was acknowledged.
    bool report(double window) const {
        std::map<Kind, std::vector<double>> by_kind;
        std::map<Kind, int> failed_by_kind;
        std::vector<double> all;
        int failed = 0;
        for (const Sample& sample : _samples) {
            if (!sample.ok) {
                ++failed;
                ++failed_by_kind[sample.kind];
            }
            by_kind[sample.kind].push_back(sample.seconds);
            if (sample.kind == Kind::probe || sample.kind == Kind::activity ||
                sample.kind == Kind::screenshot)
                all.push_back(sample.seconds);
        }
        int stops_failed = 0;
        for (const Sample& sample : _stops)
            stops_failed += sample.ok ? 0 : 1;
        const auto line = [&](const char* name, std::vector<double> times, int failures) {
            if (times.empty())
                return;
            std::printf(
                "  %-11s %7zu requests  p50 %6.0f ms  p90 %6.0f ms  p99 %6.0f ms  max %6.0f ms  "
                "%d failed\n",
                name, times.size(), 1000 * quantile(times, 0.5), 1000 * quantile(times, 0.9),
                1000 * quantile(times, 0.99), 1000 * quantile(times, 1.0), failures);
        };
        std::printf(
            "employees %d, measured %.0f s after %d s of warm-up: %.1f requests/s, %d failed\n",
            _options.employees, window, _options.warmup, all.size() / window, failed);
        line("all", all, failed);
        for (const auto& [kind, times] : by_kind) {
            const auto found = failed_by_kind.find(kind);
            line(kind_name(kind), times, found == failed_by_kind.end() ? 0 : found->second);
        }
        std::printf("  stop: %zu sent at the end, %d failed\n", _stops.size(), stops_failed);
        std::printf("  start lag: p99 %.0f ms, max %.0f ms (the generator's own delay)\n",
                    1000 * quantile(_lags, 0.99), 1000 * quantile(_lags, 1.0));
        const auto uploads = [&](Kind kind) {
            const auto found = by_kind.find(kind);
            const int failures = failed_by_kind.count(kind) ? failed_by_kind.find(kind)->second : 0;
            return found == by_kind.end() ? 0 : static_cast<int>(found->second.size()) - failures;
        };
        _acknowledged_uploads = uploads(Kind::activity) + uploads(Kind::screenshot);
        return _acknowledged_uploads > 0;
    }
    // Uploads answered 200 within the measured window.
    int acknowledged_uploads() const { return _acknowledged_uploads; }

  private:
    // Wakes for an interruption within a tenth of a second.
    static void sleep_until(Steady::time_point due) {
        while (!interrupted && Steady::now() < due)
            std::this_thread::sleep_until(
                std::min(due, Steady::now() + std::chrono::milliseconds{100}));
    }

  public:
    // Waits until the measured window begins, then until it ends (or the run is interrupted);
    // gives its length.
    static double measure(const Options& options, UsageWindow& usage) {
        const auto start = Steady::now();
        sleep_until(start + std::chrono::seconds{options.warmup});
        usage.begin();
        const auto begun = Steady::now();
        sleep_until(start + std::chrono::seconds{options.seconds});
        usage.end();
        return std::chrono::duration<double>(Steady::now() - begun).count();
    }

  private:
    template <typename Work>
    static void run_workers(Work&& work) {
        std::vector<std::thread> workers;
        for (int i = 0; i < WORKERS; ++i)
            workers.emplace_back(work);
        for (auto& worker : workers)
            worker.join();
    }

    void work() {
        for (;;) {
            Event event;
            {
                std::unique_lock lock(_mutex);
                if (_queue.empty() || _queue.top().due >= _end || interrupted)
                    return;
                event = _queue.top();
                _queue.pop();
            }
            sleep_until(event.due);
            if (interrupted)
                return;
            const auto began = Steady::now();
            std::vector<Sample> samples;
            Employee& employee = _employees[event.employee];
            if (event.activity_round)
                activity_round(_context, employee, samples);
            else
                screenshot_round(_context, employee, samples);
            std::lock_guard lock(_mutex);
            if (began >= _measure_from) {
                _samples.insert(_samples.end(), samples.begin(), samples.end());
                _lags.push_back(std::chrono::duration<double>(began - event.due).count());
            }
            event.due +=
                paced(_context, event.activity_round ? ACTIVITY_PERIOD : SHOT_ROUND_PERIOD);
            _queue.push(event);
        }
    }

    const Options& _options;
    LoadContext _context;
    std::vector<Employee> _employees;
    std::mutex _mutex;
    std::priority_queue<Event, std::vector<Event>, std::greater<>> _queue;
    Steady::time_point _measure_from, _end;
    std::vector<Sample> _samples, _stops;
    std::vector<double> _lags;
    mutable int _acknowledged_uploads = 0;
};

// The employees, each with the token of a stored login, written straight into the service's
// database.
std::vector<Employee> prepare(const Options& options, const std::string& password) {
    auto store = ServiceStore::open(options.data);
    if (!store)
        throw std::runtime_error(store.error().message);
    const auto hash = hash_password(password);
    if (!hash)
        throw std::runtime_error(hash.error().message);
    Database db(std::filesystem::path(options.data) / "service.db", WRITER_BUSY_TIMEOUT);
    Transaction transaction(db);
    const std::string now = format_utc_timestamp(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    const int with_password = static_cast<int>(options.logins * options.employees + 0.5);
    std::vector<Employee> employees;
    for (int i = 0; i < options.employees; ++i) {
        Employee employee;
        employee.email = "load" + std::to_string(i) + "@example.test";
        db.execute(
            "INSERT INTO employees (company_id, name, email, password_hash) VALUES (1, ?, ?, ?)",
            {"Employee " + std::to_string(i), employee.email, *hash});
        employee.id = db.last_insert_id();
        employee.token = new_token();
        db.execute(
            "INSERT INTO tokens (token_hash, employee_id, created_at, last_used_at) VALUES (?, ?, "
            "?, ?)",
            {token_digest(employee.token), employee.id, now, now});
        // Spread over the employees, so that the sign-ins are spread over the first seconds.
        employee.signs_in_with_password =
            with_password > 0 && i % std::max(1, options.employees / with_password) == 0 &&
            i / std::max(1, options.employees / with_password) < with_password;
        // 127.0.0.1 takes every connection; each employee comes from an address of its own, as
        // employees at their own desks do.
        employee.source =
            "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
        employee.random.seed(static_cast<unsigned>(employee.id));
        employees.push_back(std::move(employee));
    }
    transaction.commit();
    return employees;
}

std::string make_screenshot() {
    std::mt19937 random(42);
    std::string bytes = "RIFF" + std::string(4, '\0') + "WEBPVP8 ";
    while (bytes.size() < SCREENSHOT_BYTES)
        bytes += static_cast<char>(random() & 0xff);
    return bytes;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--url")
            options.url = value;
        else if (name == "--ca")
            options.ca = value;
        else if (name == "--data")
            options.data = value;
        else if (name == "--acks")
            options.acks = value;
        else if (name == "--employees")
            options.employees = std::stoi(value);
        else if (name == "--seconds")
            options.seconds = std::stoi(value);
        else if (name == "--warmup")
            options.warmup = std::stoi(value);
        else if (name == "--service-pid")
            options.service_pid = std::stoi(value);
        else if (name == "--pace")
            options.pace = std::stod(value);
        else if (name == "--logins")
            options.logins = std::stod(value);
        else
            return false;
    }
    if (argc % 2 == 0)
        return false;
    // Only this machine's loopback address: a load of thousands is never pointed elsewhere.
    const bool local = options.url.rfind(LOCAL_URL, 0) == 0 &&
                       options.url.find('/', std::string(LOCAL_URL).size()) == std::string::npos;
    return local && !options.ca.empty() && !options.data.empty() && options.employees >= 1 &&
           options.employees <= MAX_EMPLOYEES && options.warmup >= 0 &&
           options.seconds > options.warmup && options.seconds <= MAX_SECONDS &&
           options.pace >= 1 && options.pace <= MAX_PACE && options.logins >= 0 &&
           options.logins <= 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool usable = false;
    try {
        usable = parse(argc, argv, options);
    } catch (const std::exception&) {
    }
    if (!usable) {
        std::fprintf(stderr,
                     "usage: service_load --url https://127.0.0.1:PORT --ca CA.pem --data DIR "
                     "--employees 1..%d --seconds WARMUP+1..%d [--warmup S] [--service-pid PID] "
                     "[--acks FILE] [--pace 1..%.0f] [--logins 0..1]\n",
                     MAX_EMPLOYEES, MAX_SECONDS, MAX_PACE);
        return 2;
    }
    if (!init_crypto()) {
        std::fprintf(stderr, "libsodium did not start\n");
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::optional<AckLog> acks;
    if (!options.acks.empty()) {
        acks.emplace(options.acks);
        if (!acks->is_open()) {
            std::fprintf(stderr, "cannot write %s\n", options.acks.c_str());
            return 1;
        }
    }
    const std::string password = "load password";
    LoadContext context{{options.url, options.ca},
                        password,
                        make_screenshot(),
                        options.pace,
                        acks ? &*acks : nullptr};
    Load load(options, std::move(context), prepare(options, password));
    std::signal(SIGINT, interrupt);
    std::signal(SIGTERM, interrupt);
    UsageWindow usage(options.service_pid);
    double window_seconds = 0;
    std::thread window([&] { window_seconds = Load::measure(options, usage); });
    load.run();
    window.join();
    window_seconds = std::max(window_seconds, 0.001);  // an interruption during the warm-up
    const bool acknowledged = load.report(window_seconds);
    usage.report(window_seconds, load.acknowledged_uploads());
    return acknowledged ? 0 : 1;
}
