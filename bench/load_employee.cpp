#include "bench/load_employee.h"

#include "core/clock.h"
#include "service/timestamps.h"

using json = nlohmann::ordered_json;

namespace {

constexpr std::chrono::milliseconds CAPTURE_MIN{70'000}, CAPTURE_SPREAD{50'000};

std::string now_text() {
    return format_utc_timestamp(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// Times the request; `ok` says which answers count as success.
template <typename Send>
LoadAnswer timed(std::vector<Sample>& samples, Kind kind, Send&& send) {
    const auto began = Steady::now();
    LoadAnswer answer = send();
    const bool ok =
        kind == Kind::probe ? answer.status > 0 && answer.status < 500 : answer.status == 200;
    samples.push_back({kind, std::chrono::duration<double>(Steady::now() - began).count(), ok});
    return answer;
}

std::string tab_line(std::initializer_list<std::string> fields) {
    std::string line;
    for (const std::string& field : fields)
        line += (line.empty() ? "" : "\t") + field;
    return line + "\n";
}

void log_acks(const LoadContext& context, const std::string& lines) {
    if (context.acks && !lines.empty())
        context.acks->write(lines);
}

bool sign_in(const LoadContext& context, Employee& employee, std::vector<Sample>& samples) {
    if (employee.signs_in_with_password) {
        const json body{{"email", employee.email}, {"password", context.password}};
        const LoadAnswer answer = timed(samples, Kind::login, [&] {
            return post_json(context.target, employee.source, "/api/login", body.dump());
        });
        const auto parsed = json::parse(answer.body, nullptr, false);
        if (answer.status != 200 || !parsed.is_object() || !parsed.contains("data"))
            return false;
        employee.token = parsed["data"].value("active_token", std::string());
        return !employee.token.empty();
    }
    const LoadAnswer answer = timed(samples, Kind::login_check, [&] {
        return post_form(context.target, employee.source, "/api/login-check",
                         {{"id", std::to_string(employee.id)}, {"token", employee.token}});
    });
    return answer.status == 200;
}

bool start(const LoadContext& context, Employee& employee, std::vector<Sample>& samples) {
    const std::string begun = now_text();
    const LoadAnswer answer = timed(samples, Kind::start, [&] {
        return post_form(context.target, employee.source, "/api/work-session/create",
                         {{"employee_id", std::to_string(employee.id)},
                          {"company_id", "1"},
                          {"active_token", employee.token},
                          {"session_start", begun}});
    });
    const auto parsed = json::parse(answer.body, nullptr, false);
    if (answer.status != 200 || !parsed.is_object() || !parsed.contains("data"))
        return false;
    employee.session = parsed["data"].value("id", int64_t{0});
    log_acks(context, tab_line({"session", std::to_string(employee.id),
                                std::to_string(employee.session), begun}));
    return employee.session != 0;
}

// A 30 s round's rows: two minute-long segments, a site and the two tick groups.
void record_round(Employee& employee) {
    const std::string now = now_text();
    const int64_t e = employee.id, s = employee.session;
    auto& row = employee.next_row;
    employee.applications.push_back(
        {++row, 1, e, s, "editor", "Quarterly report 2027 (draft 3).odt - Editor", 8, now});
    employee.applications.push_back(
        {++row, 1, e, s, "terminal", "make -j2 tracker_service_lib - build", 4, now});
    employee.websites.push_back({++row, 1, e, s, "Issue 4711: the day view - Tracker", 3, now});
    employee.ticks.push_back({++row, 1, e, s, "ACTIVE", 12, now});
    employee.ticks.push_back({++row, 1, e, s, "INACTIVE", 3, now});
}

std::string acknowledged_rows(const Employee& employee) {
    std::string lines;
    const std::string id = std::to_string(employee.id);
    for (const auto& row : employee.applications)
        lines += tab_line({"application", id, row[3].dump(), row[0].dump()});
    for (const auto& row : employee.websites)
        lines += tab_line({"website", id, row[3].dump(), row[0].dump()});
    for (const auto& row : employee.ticks) {
        lines += tab_line({"ticks", id, row[3].dump(), row[4].get<std::string>(), row[0].dump()});
    }
    return lines;
}

}  // namespace

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::login:
            return "login";
        case Kind::login_check:
            return "login-check";
        case Kind::start:
            return "start";
        case Kind::probe:
            return "probe";
        case Kind::activity:
            return "activity";
        case Kind::screenshot:
            return "screenshot";
        case Kind::stop:
            return "stop";
    }
    return "?";
}

AckLog::AckLog(const std::string& path) : _file(std::fopen(path.c_str(), "w")) {}
AckLog::~AckLog() {
    if (_file)
        std::fclose(_file);
}
void AckLog::write(const std::string& lines) {
    std::lock_guard lock(_mutex);
    std::fwrite(lines.data(), 1, lines.size(), _file);
    std::fflush(_file);
}

std::chrono::milliseconds paced(const LoadContext& context, std::chrono::milliseconds period) {
    return std::chrono::milliseconds{static_cast<int64_t>(period.count() / context.pace)};
}

void activity_round(const LoadContext& context, Employee& employee, std::vector<Sample>& samples) {
    if (!employee.signed_in) {
        employee.signed_in = sign_in(context, employee, samples);
        if (!employee.signed_in)
            return;
    }
    if (employee.session == 0) {
        if (start(context, employee, samples))
            employee.next_capture = Steady::now() + paced(context, CAPTURE_MIN) / 2;
        return;
    }
    timed(samples, Kind::probe, [&] { return get(context.target, employee.source, "/"); });
    record_round(employee);
    const json document{{"employee_id", employee.id},
                        {"company_id", 1},
                        {"active_token", employee.token},
                        {"work_session_id", employee.session},
                        {"applications", employee.applications},
                        {"websites", employee.websites},
                        {"activities", employee.ticks}};
    const LoadAnswer answer = timed(samples, Kind::activity, [&] {
        return post_json(context.target, employee.source, "/api/upload/employee-activity",
                         document.dump());
    });
    if (answer.status != 200)
        return;  // sent again, with the next round's rows, at the next round
    log_acks(context, acknowledged_rows(employee));
    employee.applications.clear();
    employee.websites.clear();
    employee.ticks.clear();
}

void screenshot_round(const LoadContext& context, Employee& employee,
                      std::vector<Sample>& samples) {
    if (employee.session == 0)
        return;
    const auto now = Steady::now();
    while (employee.next_capture <= now) {
        // Stamped with the wall-clock time of its capture.
        const auto captured = std::chrono::system_clock::now() -
                              std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  now - employee.next_capture);
        employee.shots.push_back(
            {format_utc_timestamp(std::chrono::floor<std::chrono::seconds>(captured)),
             "ss_" + std::to_string(++employee.captures) + ".webp", employee.session});
        employee.next_capture += paced(
            context,
            CAPTURE_MIN + std::chrono::milliseconds{employee.random() % CAPTURE_SPREAD.count()});
    }
    if (employee.shots.empty())
        return;
    timed(samples, Kind::probe, [&] { return get(context.target, employee.source, "/"); });
    while (!employee.shots.empty()) {
        const PendingShot& shot = employee.shots.front();
        const LoadAnswer answer = timed(samples, Kind::screenshot, [&] {
            return post_multipart(context.target, employee.source, "/api/screenshot/upload",
                                  {{"employee_id", std::to_string(employee.id)},
                                   {"company_id", "1"},
                                   {"work_session_id", std::to_string(shot.session)},
                                   {"capture_time", shot.capture_time}},
                                  {"photo", shot.name, "image/webp", &context.screenshot});
        });
        if (answer.status != 200)
            return;  // the rest waits for the next round, in order
        log_acks(context, tab_line({"screenshot", std::to_string(employee.id),
                                    std::to_string(shot.session), shot.capture_time, shot.name,
                                    std::to_string(context.screenshot.size())}));
        employee.shots.pop_front();
    }
}

void stop_session(const LoadContext& context, Employee& employee, std::vector<Sample>& samples) {
    if (employee.session == 0)
        return;
    const std::string end = now_text();
    const LoadAnswer answer = timed(samples, Kind::stop, [&] {
        return post_form(context.target, employee.source, "/api/work-session/stop",
                         {{"employee_id", std::to_string(employee.id)},
                          {"active_token", employee.token},
                          {"session_id", std::to_string(employee.session)},
                          {"session_end", end}});
    });
    if (answer.status == 200) {
        log_acks(context, tab_line({"stop", std::to_string(employee.id),
                                    std::to_string(employee.session), end}));
    }
}
