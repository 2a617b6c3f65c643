#pragma once
// Opening and closing work sessions on the service, with a local record of each in the table
// work_sessions. Used from the UI thread only, which built it; its connection stays open for
// the controller's life. Each request is bounded as a whole by the settings' ui_request_timeout.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/result.h"
#include "net/service_settings.h"
#include "store/database.h"

struct SessionStartResult {
    std::optional<int64_t> session_id;   // set when the service opened a session
    std::optional<std::string> message;  // "OK", or the service's message (absent when none)
};

struct SessionStopResult {
    bool stopped = false;
    std::optional<std::string> message;
};

class WorkSessionController {
  public:
    // Opens the connection; throws DbError when the file cannot be opened.
    WorkSessionController(ServiceSettings service, const std::filesystem::path& db_path,
                          Clock& clock);

    // A refusal is a result; an error (no answer, an answer that is not a JSON object, no
    // session id in an accepted answer, a failed write) is the error side.
    Result<SessionStartResult> start_session(int64_t employee_id, int64_t company_id,
                                             const std::optional<std::string>& active_token);
    Result<SessionStopResult> stop_session(int64_t employee_id, int64_t session_api_id,
                                           const std::optional<std::string>& active_token);

  private:
    ServiceSettings _service;
    Database _db;
    Clock& _clock;
};
