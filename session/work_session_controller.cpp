#include "session/work_session_controller.h"

#include "net/envelope.h"
#include "net/http_client.h"

namespace {

std::optional<std::string> message_of(const nlohmann::ordered_json& envelope) {
    const auto message = envelope.find("message");
    if (message == envelope.end() || message->is_null())
        return std::nullopt;
    return message->is_string() ? message->get<std::string>() : message->dump();
}

// Sends the form and reads the envelope; "status not false" decides, whatever the HTTP code.
// The window waits for the answer, so the request is bounded as a whole.
Result<nlohmann::ordered_json> post_envelope(const ServiceSettings& service, std::string_view path,
                                             const FormFields& fields) {
    const HttpClient client(service, service.ui_request_timeout);
    const HttpResult answer = client.post_form(endpoint_url(service, path), fields);
    if (!answer)
        return Error{answer.error().message};
    auto envelope = parse_json_object(*answer);
    if (!envelope)
        return Error{envelope.error().message};
    return std::move(*envelope);
}

}  // namespace

WorkSessionController::WorkSessionController(ServiceSettings service,
                                             const std::filesystem::path& db_path, Clock& clock)
    : _service(std::move(service)), _db(db_path, DEFAULT_BUSY_TIMEOUT), _clock(clock) {}

Result<SessionStartResult> WorkSessionController::start_session(
    int64_t employee_id, int64_t company_id, const std::optional<std::string>& active_token) {
    // Read once: the same text goes to the service and into the local record.
    const std::string start_time = format_utc_timestamp(_clock.utc_now());
    auto envelope = post_envelope(_service, "/work-session/create",
                                  {{"employee_id", std::to_string(employee_id)},
                                   {"company_id", std::to_string(company_id)},
                                   {"active_token", active_token},
                                   {"session_start", start_time}});
    if (!envelope)
        return envelope.error();
    if (!passes_status_not_false(*envelope)) {
        return SessionStartResult{std::nullopt, message_of(*envelope)};
    }
    const auto data = envelope->find("data");
    if (data == envelope->end() || !data->is_object()) {
        return Error{"The service opened a session but sent no data."};
    }
    const auto id = data->find("id");
    if (id == data->end() || !id->is_number_integer()) {
        return Error{"The service opened a session but sent no session id."};
    }
    const int64_t session_id = id->get<int64_t>();
    try {
        _db.execute(
            "INSERT INTO work_sessions (session_api_id, employee_id, start_time) VALUES (?, ?, ?)",
            {session_id, employee_id, start_time});
    } catch (const DbError& error) {
        return Error{std::string("Cannot record the work session: ") + error.what()};
    }
    return SessionStartResult{session_id, "OK"};
}

Result<SessionStopResult> WorkSessionController::stop_session(
    int64_t employee_id, int64_t session_api_id, const std::optional<std::string>& active_token) {
    const std::string end_time = format_utc_timestamp(_clock.utc_now());
    auto envelope = post_envelope(_service, "/work-session/stop",
                                  {{"employee_id", std::to_string(employee_id)},
                                   {"session_id", std::to_string(session_api_id)},
                                   {"active_token", active_token},
                                   {"session_end", end_time}});
    if (!envelope)
        return envelope.error();
    if (!passes_status_not_false(*envelope))
        return SessionStopResult{false, message_of(*envelope)};
    try {
        _db.execute("UPDATE work_sessions SET end_time=? WHERE session_api_id=?",
                    {end_time, session_api_id});
    } catch (const DbError& error) {
        return Error{std::string("Cannot record the end of the work session: ") + error.what()};
    }
    return SessionStopResult{true, "OK"};
}
