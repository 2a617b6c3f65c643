// Many simulated employees against one reference service on this machine, speaking the tracker's
// HTTPS API as the tracker does (a fresh connection per request, certificate checks on): every
// 30 s the connectivity probe and an activity upload, every 45 s the probe and the screenshots
// captured since (one every 95 s, 75 KB each). Reports the answer times and what the service
// used meanwhile. Bounded: at most MAX_EMPLOYEES, at most MAX_SECONDS, only to 127.0.0.1.
//
// usage: service_load --port PORT --ca CA.pem --data DIR --employees N --seconds S
//                     [--warmup S] [--service-pid PID]
// DIR is the service's data folder: the employees and their tokens are written there first
// (one password hash for all, so that setting up thousands takes a moment, not an hour).
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <queue>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "service/passwords.h"
#include "service/service_store.h"
#include "store/database.h"

namespace {

constexpr int MAX_EMPLOYEES = 20000;
constexpr int MAX_SECONDS = 1800;
constexpr int WORKERS = 256;
constexpr std::chrono::seconds ACTIVITY_PERIOD{30}, SHOT_ROUND_PERIOD{45}, CAPTURE_PERIOD{95};
constexpr size_t SCREENSHOT_BYTES = 75 * 1024;

using Steady = std::chrono::steady_clock;

struct Options {
    int port = 0;
    std::string ca, data;
    int employees = 0, seconds = 0, warmup = 30;
    int service_pid = 0;
};

struct Employee {
    int64_t id = 0;
    std::string token;
    std::string source;  // the local address its connections come from
    int64_t session = 0;
    int64_t next_row = 0;
    Steady::time_point first_capture;
    int64_t screenshots_sent = 0;
};

enum class Kind { probe, activity, screenshot, session };
const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::probe:
            return "probe";
        case Kind::activity:
            return "activity";
        case Kind::screenshot:
            return "screenshot";
        default:
            return "session";
    }
}

struct Sample {
    Kind kind;
    double seconds;
    bool ok;
};

struct Event {
    Steady::time_point due;
    size_t employee;
    bool activity_round;
    bool operator>(const Event& other) const { return due > other.due; }
};

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One request on a connection of its own, as the tracker makes them. Gives the HTTP status, or
// 0 when the request failed.
long request(const Options& options, const Employee& employee, const std::string& path,
             const std::string* json, curl_mime* (*make_mime)(CURL*, void*), void* mime_data) {
    CURL* curl = curl_easy_init();
    const std::string url = "https://127.0.0.1:" + std::to_string(options.port) + path;
    const std::string interface = "host!" + employee.source;
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_INTERFACE, interface.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    if (json) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(json->size()));
    } else if (make_mime) {
        mime = make_mime(curl, mime_data);
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    }
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return status;
}

class Load {
  public:
    Load(Options options, std::vector<Employee> employees)
        : _options(std::move(options)), _employees(std::move(employees)) {
        std::mt19937 random(42);
        _screenshot = "RIFF" + std::string(4, '\0') + "WEBPVP8 ";
        while (_screenshot.size() < SCREENSHOT_BYTES)
            _screenshot += static_cast<char>(random() & 0xff);
    }

    void run() {
        const auto start = Steady::now();
        _measure_from = start + std::chrono::seconds{_options.warmup};
        _end = start + std::chrono::seconds{_options.seconds};
        std::mt19937 random(7);
        // Each employee starts a work session within the first 10 s, then keeps its rhythm.
        for (size_t i = 0; i < _employees.size(); ++i) {
            const auto offset = [&](std::chrono::seconds period) {
                return std::chrono::milliseconds{random() % (period.count() * 1000)};
            };
            _employees[i].first_capture = start + offset(CAPTURE_PERIOD);
            _queue.push({start + offset(std::chrono::seconds{10}), i, true});
            _queue.push({start + std::chrono::seconds{10} + offset(SHOT_ROUND_PERIOD), i, false});
        }
        std::vector<std::thread> workers;
        for (int i = 0; i < WORKERS; ++i)
            workers.emplace_back([this] { work(); });
        for (auto& worker : workers)
            worker.join();
    }

    void report() const {
        std::map<Kind, std::vector<double>> by_kind;
        std::vector<double> all;
        int failed = 0;
        for (const Sample& sample : _samples) {
            if (!sample.ok)
                ++failed;
            by_kind[sample.kind].push_back(sample.seconds);
            if (sample.kind != Kind::session)
                all.push_back(sample.seconds);
        }
        const auto line = [](const char* name, std::vector<double> times) {
            if (times.empty())
                return;
            std::sort(times.begin(), times.end());
            const auto at = [&](double q) {
                return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))];
            };
            std::printf(
                "  %-10s %7zu requests  p50 %6.0f ms  p90 %6.0f ms  p99 %6.0f ms  max %6.0f ms\n",
                name, times.size(), 1000 * at(0.5), 1000 * at(0.9), 1000 * at(0.99),
                1000 * times.back());
        };
        const double window = _options.seconds - _options.warmup;
        std::printf(
            "employees %d, measured %.0f s after %d s of warm-up: %.1f requests/s, %d failed\n",
            _options.employees, window, _options.warmup, all.size() / window, failed);
        line("all", all);
        for (const auto& [kind, times] : by_kind)
            line(kind_name(kind), times);
        std::printf("  start lag: p99 %.0f ms, max %.0f ms (the generator's own delay)\n",
                    1000 * quantile(_lags, 0.99), 1000 * quantile(_lags, 1.0));
    }

    void mark_window(bool begin) {
        (begin ? _usage_begin : _usage_end) = usage(_options.service_pid);
    }
    void report_usage() const {
        const double window = _options.seconds - _options.warmup;
        const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        rusage own{};
        getrusage(RUSAGE_SELF, &own);
        std::printf(
            "  service CPU %.2f cores, disk writes %.0f KB/s; machine busy %.2f of %ld cores; "
            "load average %s\n",
            (_usage_end.service_ticks - _usage_begin.service_ticks) / ticks / window,
            (_usage_end.service_write_bytes - _usage_begin.service_write_bytes) / 1024.0 / window,
            (_usage_end.busy_ticks - _usage_begin.busy_ticks) / ticks / window,
            sysconf(_SC_NPROCESSORS_ONLN), _usage_end.load_average.c_str());
        std::printf("  generator CPU over the whole run: %.1f s\n",
                    own.ru_utime.tv_sec + own.ru_stime.tv_sec +
                        (own.ru_utime.tv_usec + own.ru_stime.tv_usec) / 1e6);
    }

  private:
    struct Usage {
        double service_ticks = 0, service_write_bytes = 0, busy_ticks = 0;
        std::string load_average;
    };
    static Usage usage(int pid) {
        Usage usage;
        if (pid > 0) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            std::istringstream fields(text.substr(text.rfind(')') + 2));
            std::string field;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 14 || i == 15)
                    usage.service_ticks += std::stod(field);
            }
            std::ifstream io("/proc/" + std::to_string(pid) + "/io");
            for (std::string name; io >> name >> field;) {
                if (name == "write_bytes:")
                    usage.service_write_bytes = std::stod(field);
            }
        }
        std::ifstream cpu("/proc/stat");
        std::string name;
        double user = 0, nice = 0, system = 0;
        cpu >> name >> user >> nice >> system;
        usage.busy_ticks = user + nice + system;
        std::ifstream load("/proc/loadavg");
        std::string a, b, c;
        load >> a >> b >> c;
        usage.load_average = a + " " + b + " " + c;
        return usage;
    }
    static double quantile(std::vector<double> values, double q) {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
    }

    void work() {
        for (;;) {
            Event event;
            {
                std::unique_lock lock(_mutex);
                if (_queue.empty() || _queue.top().due >= _end)
                    return;
                event = _queue.top();
                _queue.pop();
            }
            std::this_thread::sleep_until(event.due);
            const auto began = Steady::now();
            std::vector<Sample> samples;
            round(event, samples);
            std::lock_guard lock(_mutex);
            if (began >= _measure_from) {
                _samples.insert(_samples.end(), samples.begin(), samples.end());
                _lags.push_back(std::chrono::duration<double>(began - event.due).count());
            }
            event.due += event.activity_round ? ACTIVITY_PERIOD : SHOT_ROUND_PERIOD;
            _queue.push(event);
        }
    }

    // One round of one of an employee's upload loops: the probe, then what is due.
    void round(const Event& event, std::vector<Sample>& samples) {
        Employee& employee = _employees[event.employee];
        const auto timed = [&](Kind kind, auto&& send) {
            const auto began = Steady::now();
            const long status = send();
            samples.push_back(
                {kind, std::chrono::duration<double>(Steady::now() - began).count(),
                 status >= 200 && status < 500 && (kind == Kind::probe || status == 200)});
            return status;
        };
        if (employee.session == 0) {  // the employee's Start
            if (!event.activity_round)
                return;
            timed(Kind::session, [&] {
                const std::string body = "employee_id=" + std::to_string(employee.id) +
                                         "&company_id=1&active_token=" + employee.token +
                                         "&session_start=" + now_text();
                return start_session(employee, body);
            });
            return;
        }
        timed(Kind::probe,
              [&] { return request(_options, employee, "/", nullptr, nullptr, nullptr); });
        if (event.activity_round) {
            const std::string body = activity_document(employee);
            timed(Kind::activity, [&] {
                return request(_options, employee, "/api/upload/employee-activity", &body, nullptr,
                               nullptr);
            });
            return;
        }
        const auto captured = (Steady::now() - employee.first_capture) / CAPTURE_PERIOD + 1;
        for (; employee.screenshots_sent < captured; ++employee.screenshots_sent) {
            ShotParts parts{this, &employee};
            timed(Kind::screenshot, [&] {
                return request(_options, employee, "/api/screenshot/upload", nullptr, make_shot,
                               &parts);
            });
        }
    }

    long start_session(Employee& employee, const std::string& form) {
        CURL* curl = curl_easy_init();
        const std::string url =
            "https://127.0.0.1:" + std::to_string(_options.port) + "/api/work-session/create";
        const std::string interface = "host!" + employee.source;
        std::string answer;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_INTERFACE, interface.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, _options.ca.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
                static_cast<std::string*>(out)->append(data, size * count);
                return size * count;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        long status = 0;
        if (curl_easy_perform(curl) == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        const auto body = nlohmann::json::parse(answer, nullptr, false);
        if (status == 200 && body.is_object())
            employee.session = body["data"].value("id", int64_t{0});
        return status;
    }

    // Two minute-long segments, a site and the two tick groups of a 30 s round.
    std::string activity_document(Employee& employee) {
        const std::string now = now_text();
        const int64_t e = employee.id, s = employee.session;
        auto& row = employee.next_row;
        nlohmann::ordered_json document{
            {"employee_id", e},
            {"company_id", 1},
            {"active_token", employee.token},
            {"work_session_id", s},
            {"applications",
             {{++row, 1, e, s, "editor", "Quarterly report 2027 (draft 3).odt - Editor", 8, now},
              {++row, 1, e, s, "terminal", "make -j2 tracker_service_lib - build", 4, now}}},
            {"websites", {{++row, 1, e, s, "Issue 4711: the day view - Tracker", 3, now}}},
            {"activities",
             {{++row, 1, e, s, "ACTIVE", 12, now}, {++row, 1, e, s, "INACTIVE", 3, now}}}};
        return document.dump();
    }

    struct ShotParts {
        Load* load;
        Employee* employee;
    };
    static curl_mime* make_shot(CURL* curl, void* data) {
        const auto& parts = *static_cast<ShotParts*>(data);
        curl_mime* mime = curl_mime_init(curl);
        const std::string now = now_text();
        const std::pair<const char*, std::string> fields[] = {
            {"employee_id", std::to_string(parts.employee->id)},
            {"company_id", "1"},
            {"work_session_id", std::to_string(parts.employee->session)},
            {"capture_time", now}};
        for (const auto& [name, value] : fields) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, name);
            curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
        }
        curl_mimepart* photo = curl_mime_addpart(mime);
        curl_mime_name(photo, "photo");
        curl_mime_filename(
            photo, ("ss_" + std::to_string(parts.employee->screenshots_sent) + ".webp").c_str());
        curl_mime_type(photo, "image/webp");
        curl_mime_data(photo, parts.load->_screenshot.data(), parts.load->_screenshot.size());
        return mime;
    }

    static std::string now_text() { return format_utc_timestamp(std::chrono::system_clock::now()); }

    Options _options;
    std::vector<Employee> _employees;
    std::string _screenshot;
    std::mutex _mutex;
    std::priority_queue<Event, std::vector<Event>, std::greater<>> _queue;
    Steady::time_point _measure_from, _end;
    std::vector<Sample> _samples;
    std::vector<double> _lags;
    Usage _usage_begin, _usage_end;
};

// The employees, each with a token of its own, written straight into the service's database.
std::vector<Employee> prepare(const Options& options) {
    auto store = ServiceStore::open(options.data);
    if (!store)
        throw std::runtime_error(store.error().message);
    const auto hash = hash_password("load password");
    if (!hash)
        throw std::runtime_error(hash.error().message);
    Database db(std::filesystem::path(options.data) / "service.db");
    Transaction transaction(db);
    const std::string now = format_utc_timestamp(std::chrono::system_clock::now());
    std::vector<Employee> employees;
    for (int i = 0; i < options.employees; ++i) {
        db.execute(
            "INSERT INTO employees (company_id, name, email, password_hash) VALUES (1, ?, ?, ?)",
            {"Employee " + std::to_string(i), "load" + std::to_string(i) + "@example.test", *hash});
        Employee employee;
        employee.id = db.last_insert_id();
        employee.token = new_token();
        db.execute(
            "INSERT INTO tokens (token_hash, employee_id, created_at, last_used_at) VALUES (?, ?, "
            "?, ?)",
            {token_digest(employee.token), employee.id, now, now});
        // 127.0.0.1 takes every connection; each employee comes from an address of its own, as
        // employees at their own desks do.
        employee.source =
            "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
        employees.push_back(std::move(employee));
    }
    transaction.commit();
    return employees;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--port")
            options.port = std::stoi(value);
        else if (name == "--ca")
            options.ca = value;
        else if (name == "--data")
            options.data = value;
        else if (name == "--employees")
            options.employees = std::stoi(value);
        else if (name == "--seconds")
            options.seconds = std::stoi(value);
        else if (name == "--warmup")
            options.warmup = std::stoi(value);
        else if (name == "--service-pid")
            options.service_pid = std::stoi(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (options.port <= 0 || options.ca.empty() || options.data.empty() || options.employees < 1 ||
        options.employees > MAX_EMPLOYEES || options.seconds <= options.warmup ||
        options.seconds > MAX_SECONDS) {
        std::fprintf(stderr,
                     "usage: service_load --port PORT --ca CA.pem --data DIR --employees 1..%d "
                     "--seconds WARMUP+1..%d [--warmup S] [--service-pid PID]\n",
                     MAX_EMPLOYEES, MAX_SECONDS);
        return 2;
    }
    if (!init_crypto()) {
        std::fprintf(stderr, "libsodium did not start\n");
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Load load(options, prepare(options));
    std::thread window([&] {
        std::this_thread::sleep_for(std::chrono::seconds{options.warmup});
        load.mark_window(true);
        std::this_thread::sleep_for(std::chrono::seconds{options.seconds - options.warmup});
        load.mark_window(false);
    });
    load.run();
    window.join();
    load.report();
    load.report_usage();
    return 0;
}
