#include "service/api_routes.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <semaphore>

#include "core/clock.h"
#include "service/activity_document.h"
#include "service/client_address.h"
#include "service/login_throttle.h"
#include "service/service_store.h"
#include "service/timestamps.h"

using json = nlohmann::ordered_json;

namespace {

constexpr size_t MAX_TEXT_FIELD = 255;

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', true, json::error_handler_t::replace), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& message) {
    reply(res, status, json{{"status", false}, {"message", message}});
}

// A form field, from a url-encoded body or from a multipart part that is not a file.
std::optional<std::string> field(const httplib::Request& req, const std::string& name) {
    if (req.has_param(name))
        return req.get_param_value(name);
    if (req.has_file(name)) {
        httplib::MultipartFormData part = req.get_file_value(name);
        if (part.filename.empty())
            return std::move(part.content);
    }
    return std::nullopt;
}

std::optional<int64_t> int_field(const httplib::Request& req, const std::string& name) {
    const auto text = field(req, name);
    if (!text || text->empty())
        return std::nullopt;
    int64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// The part itself, not a copy: a screenshot is held in memory once.
const httplib::MultipartFormData* file_part(const httplib::Request& req, const std::string& name) {
    const auto found = req.files.find(name);
    return found == req.files.end() ? nullptr : &found->second;
}

// A discarded value (never an object) when the body is not JSON.
json parse_json_body(const httplib::Request& req) {
    return json::parse(req.body, nullptr, /*allow_exceptions=*/false);
}

// Checked before parsing: refuses a body that nests deeper than any the client sends.
bool refused_as_too_deep(const httplib::Request& req, httplib::Response& res) {
    if (json_nesting_within(req.body, MAX_JSON_DEPTH))
        return false;
    refuse(res, 400, "The body nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    return true;
}

UtcTime now_of(Clock& clock) {
    return std::chrono::floor<std::chrono::seconds>(clock.utc_now());
}

std::string now_text(Clock& clock) {
    return format_utc_timestamp(now_of(clock));
}

// The employee named by `id_name` when the token in `token_name` is one of theirs.
std::optional<int64_t> authenticate(ServiceStore& store, Clock& clock, const httplib::Request& req,
                                    const char* id_name, const char* token_name) {
    const auto id = int_field(req, id_name);
    const auto token = field(req, token_name);
    if (!id || !token || !store.token_valid(*id, *token, now_of(clock)))
        return std::nullopt;
    return id;
}

// Held while a password hash is computed; see MAX_CONCURRENT_PASSWORD_HASHES.
class PasswordHashSlot {
  public:
    PasswordHashSlot() : _held(slots().try_acquire_for(std::chrono::seconds(10))) {}
    ~PasswordHashSlot() {
        if (_held)
            slots().release();
    }
    PasswordHashSlot(const PasswordHashSlot&) = delete;
    PasswordHashSlot& operator=(const PasswordHashSlot&) = delete;
    bool held() const { return _held; }

  private:
    static std::counting_semaphore<>& slots() {
        static std::counting_semaphore<> semaphore(MAX_CONCURRENT_PASSWORD_HASHES);
        return semaphore;
    }
    bool _held;
};

std::string account_of_email(std::string email) {
    std::transform(email.begin(), email.end(), email.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "employee " + email;
}

const char* const TIME_FORMAT_MESSAGE = " must be a UTC time as YYYY-MM-DD HH:MM:SS";

void login(ServiceStore& store, Clock& clock, LoginThrottle& throttle, const std::string& balancer,
           const httplib::Request& req, httplib::Response& res) {
    if (refused_as_too_deep(req, res))
        return;
    const json body = parse_json_body(req);
    if (!body.is_object())
        return refuse(res, 400, "The body must be a JSON object");
    const auto email = body.find("email");
    const auto password = body.find("password");
    if (email == body.end() || password == body.end() || !email->is_string() ||
        !password->is_string()) {
        return refuse(res, 400, "email and password are required");
    }
    const std::string account = account_of_email(email->get<std::string>());
    const std::string address = client_address(req, balancer);
    if (const auto wait = throttle.wait_before_login(address, account)) {
        res.set_header("Retry-After", std::to_string(wait->count()));
        return refuse(res, 429,
                      "Too many failed logins. Try again in " +
                          std::to_string((wait->count() + 59) / 60) + " minutes.");
    }
    std::optional<EmployeeRecord> employee;
    {
        const PasswordHashSlot slot;
        if (!slot.held())
            return refuse(res, 503, "The service is busy. Try again in a moment.");
        employee = store.check_credentials(email->get<std::string>(), password->get<std::string>());
    }
    if (!employee) {
        throttle.record_failure(address, account);
        return refuse(res, 401, "Invalid email or password");
    }
    throttle.record_success(account);

    const auto now = clock.utc_now();
    const std::string token = store.issue_token(employee->id, now_of(clock));
    const TodaySummary today = store.today_summary(employee->id, now);
    json data{{"id", employee->id},
              {"name", employee->name},
              {"email", employee->email},
              {"company_id", employee->company_id},
              {"active_token", token},
              {"toddays_worked_time", format_duration_hms(today.worked_seconds)},
              {"toddays_active_time", format_duration_hms(today.active_seconds)},
              {"toddays_inactive_time", format_duration_hms(today.inactive_seconds)},
              {"task_note", employee->task_note ? json(*employee->task_note) : json(nullptr)}};
    reply(res, 200, json{{"status", true}, {"message", "Login successful"}, {"data", data}});
}

void login_check(ServiceStore& store, Clock& clock, const httplib::Request& req,
                 httplib::Response& res) {
    if (!authenticate(store, clock, req, "id", "token")) {
        return refuse(res, 401, "Invalid or expired token");
    }
    reply(res, 200, json{{"status", true}, {"message", "Token is valid"}});
}

void create_session(ServiceStore& store, Clock& clock, const httplib::Request& req,
                    httplib::Response& res) {
    const auto employee_id = authenticate(store, clock, req, "employee_id", "active_token");
    if (!employee_id)
        return refuse(res, 401, "Unauthorized");
    const auto company_id = int_field(req, "company_id");
    const auto employee = store.find_employee(*employee_id);
    if (!company_id || !employee || employee->company_id != *company_id) {
        return refuse(res, 400, "company_id does not match the employee");
    }
    const auto start = field(req, "session_start");
    if (!start || !parse_utc_timestamp(*start)) {
        return refuse(res, 400, std::string("session_start") + TIME_FORMAT_MESSAGE);
    }
    const int64_t id = store.create_session(*employee_id, *company_id, *start);
    reply(res, 200,
          json{{"status", true}, {"message", "Work session started"}, {"data", {{"id", id}}}});
}

void stop_session(ServiceStore& store, Clock& clock, const httplib::Request& req,
                  httplib::Response& res) {
    const auto employee_id = authenticate(store, clock, req, "employee_id", "active_token");
    if (!employee_id)
        return refuse(res, 401, "Unauthorized");
    const auto session_id = int_field(req, "session_id");
    if (!session_id)
        return refuse(res, 400, "session_id must be a whole number");
    const auto end = field(req, "session_end");
    if (!end || !parse_utc_timestamp(*end)) {
        return refuse(res, 400, std::string("session_end") + TIME_FORMAT_MESSAGE);
    }
    if (store.stop_session(*employee_id, *session_id, *end) == StopOutcome::not_found) {
        return refuse(res, 404, "Work session not found");
    }
    reply(res, 200, json{{"status", true}, {"message", "Work session stopped"}});
}

void upload_activity(ServiceStore& store, Clock& clock, const httplib::Request& req,
                     httplib::Response& res) {
    if (refused_as_too_deep(req, res))
        return;
    const json document = parse_json_body(req);
    if (!document.is_object())
        return refuse(res, 400, "The body must be a JSON object");
    const auto employee_id = json_int(document.value("employee_id", json()));
    if (!employee_id)
        return refuse(res, 400, "employee_id must be an integer");
    const json token = document.value("active_token", json());
    if (!token.is_string() ||
        !store.token_valid(*employee_id, token.get<std::string>(), now_of(clock))) {
        return refuse(res, 401, "Unauthorized");
    }
    const auto upload = parse_activity_rows(document);
    if (!upload)
        return refuse(res, 400, upload.error().message);
    const auto uploader = store.find_employee(*employee_id);
    if (!uploader)
        return refuse(res, 401, "Unauthorized");

    const UploadCounts counts = store.store_activity(*upload, *uploader, now_text(clock));
    reply(res, 200,
          json{{"status", true},
               {"message", "Activity received"},
               {"data",
                {{"applications", counts.applications},
                 {"websites", counts.websites},
                 {"activities", counts.activities},
                 {"duplicates", counts.duplicates},
                 {"ignored", counts.ignored}}}});
}

bool looks_like_webp(const std::string& bytes) {
    return bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 &&
           bytes.compare(8, 4, "WEBP") == 0;
}

// No credential travels with a screenshot, so the ids must at least agree with what is stored.
void upload_screenshot(ServiceStore& store, Clock& clock, const httplib::Request& req,
                       httplib::Response& res) {
    if (!req.is_multipart_form_data())
        return refuse(res, 400, "Expected multipart form data");
    const auto employee_id = int_field(req, "employee_id");
    const auto company_id = int_field(req, "company_id");
    const auto session_id = int_field(req, "work_session_id");
    if (!employee_id || !company_id || !session_id) {
        return refuse(res, 400,
                      "employee_id, company_id and work_session_id must be whole numbers");
    }
    const auto capture_time = field(req, "capture_time");
    if (!capture_time || !parse_utc_timestamp(*capture_time)) {
        return refuse(res, 400, std::string("capture_time") + TIME_FORMAT_MESSAGE);
    }
    const httplib::MultipartFormData* photo = file_part(req, "photo");
    if (!photo)
        return refuse(res, 400, "The file part photo is missing");
    if (photo->filename.empty())
        return refuse(res, 400, "photo must be a file");
    if (photo->content.size() > MAX_SCREENSHOT_BYTES) {
        return refuse(res, 413, "The screenshot is too large");
    }
    if (!looks_like_webp(photo->content))
        return refuse(res, 400, "The screenshot is not WebP");

    const auto employee = store.find_employee(*employee_id);
    if (!employee)
        return refuse(res, 404, "Employee not found");
    if (employee->company_id != *company_id) {
        return refuse(res, 400, "company_id does not match the employee");
    }
    if (!store.session_belongs_to(*session_id, *employee_id)) {
        return refuse(res, 404, "Work session not found");
    }
    ScreenshotUpload upload{*employee_id,
                            *company_id,
                            *session_id,
                            *capture_time,
                            photo->filename.substr(0, MAX_TEXT_FIELD),
                            &photo->content};
    const auto outcome = store.store_screenshot(upload, now_text(clock));
    reply(res, 200,
          json{{"status", true},
               {"message", outcome == ScreenshotOutcome::stored ? "Screenshot uploaded"
                                                                : "Screenshot already uploaded"}});
}

}  // namespace

void register_api_routes(httplib::Server& server, ServiceStore& store, Clock& clock,
                         LoginThrottle& throttle, const std::string& balancer) {
    server.Post("/api/login", [&store, &clock, &throttle, &balancer](const httplib::Request& req,
                                                                     httplib::Response& res) {
        login(store, clock, throttle, balancer, req, res);
    });
    using Route = void (*)(ServiceStore&, Clock&, const httplib::Request&, httplib::Response&);
    const std::pair<const char*, Route> routes[] = {
        {"/api/login-check", login_check},
        {"/api/work-session/create", create_session},
        {"/api/work-session/stop", stop_session},
        {"/api/upload/employee-activity", upload_activity},
        {"/api/screenshot/upload", upload_screenshot},
    };
    for (const auto& [path, route] : routes) {
        server.Post(path, [&store, &clock, route = route](const httplib::Request& req,
                                                          httplib::Response& res) {
            route(store, clock, req, res);
        });
    }
}
