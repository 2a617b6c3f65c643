// The screenshot upload loop of ScreenshotController.
#include <optional>
#include <system_error>

#include "core/config.h"
#include "core/diagnostics.h"
#include "net/envelope.h"
#include "net/internet_check.h"
#include "screenshots/screenshot_controller.h"
#include "screenshots/screenshot_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t SCREENSHOTS_PER_ROUND = 3;
constexpr const char* UPLOAD_FAILED = "Upload failed:";

std::optional<std::string> decimal(const DbValue& value) {
    if (const auto number = as_int(value))
        return std::to_string(*number);
    return std::nullopt;
}

// A failure that says nothing about the screenshot itself: the service could not be reached.
bool is_transport_failure(HttpErrorKind kind) {
    return is_connection_failure(kind) || kind == HttpErrorKind::timeout_after_connection;
}

}  // namespace

// A pending row taken apart by position: id, employee id, work session id, file path, company
// id, capture time, uploaded.
struct ScreenshotController::PendingScreenshot {
    int64_t id = 0;
    std::optional<std::string> employee_id;
    std::optional<std::string> work_session_id;
    std::string photo_path;
    std::optional<std::string> company_id;
    std::optional<std::string> capture_time;

    static PendingScreenshot from_row(const DbRow& row) {
        return {as_int(row.at(0)).value_or(0),   decimal(row.at(1)), decimal(row.at(2)),
                as_text(row.at(3)).value_or(""), decimal(row.at(4)), as_text(row.at(5))};
    }
};

void ScreenshotController::safe_upload(const StopToken* stop) {
    for (;;) {
        if (const Status<> round = upload_pending(); !round)
            print_diagnostic("Upload error:", round.error().message);
        if (!_clock.sleep_for(std::chrono::seconds(config::SYNC_SCREENSHOT_TIMER), stop))
            return;
    }
}

Status<> ScreenshotController::upload_pending() {
    const Result<bool, HttpError> online = is_connected(_service);
    if (!online)
        return Error{online.error().message};
    if (!*online)
        return Ok{};  // offline: the database is not even opened

    _backoff.start_round();
    try {
        Database db(_db_path, DEFAULT_BUSY_TIMEOUT);
        // The oldest pending screenshots that may be sent in this round. A row whose file is
        // gone can never be sent: it is removed, so that it does not hold up later ones.
        std::vector<PendingScreenshot> batch;
        int64_t after_id = 0;
        while (batch.size() < SCREENSHOTS_PER_ROUND) {
            const std::vector<DbRow> rows = db.fetch_all(
                "SELECT * FROM screenshots WHERE uploaded=0 AND id > ? ORDER BY id LIMIT 3",
                {after_id});
            if (rows.empty())
                break;
            for (const DbRow& row : rows) {
                PendingScreenshot shot = PendingScreenshot::from_row(row);
                after_id = shot.id;
                if (batch.size() == SCREENSHOTS_PER_ROUND || !_backoff.may_send(shot.id))
                    continue;
                std::error_code error;
                const bool exists = fs::exists(path_from_utf8(shot.photo_path), error);
                if (!exists && !error) {
                    db.execute("DELETE FROM screenshots WHERE id=?", {shot.id});
                    _backoff.forget(shot.id);
                    print_diagnostic("Screenshot file missing, row removed:", shot.photo_path);
                    continue;
                }
                batch.push_back(std::move(shot));
            }
        }
        for (const PendingScreenshot& shot : batch)
            _upload_one(db, shot);
    } catch (const DbError& error) {
        return Error{error.what()};
    }
    return Ok{};
}

void ScreenshotController::_upload_one(Database& db, const PendingScreenshot& shot) {
    const FormFields fields{{"employee_id", shot.employee_id},
                            {"company_id", shot.company_id},
                            {"work_session_id", shot.work_session_id},
                            {"capture_time", shot.capture_time}};
    const HttpResult answer = _http.post_multipart(endpoint_url(_service, "/screenshot/upload"),
                                                   fields, {"photo", shot.photo_path, "image/webp"},
                                                   SCREENSHOT_UPLOAD_TIME_LIMIT);
    if (!answer) {
        if (!is_transport_failure(answer.error().kind))
            _backoff.turned_down(shot.id);
        print_diagnostic(UPLOAD_FAILED, answer.error().message);
        return;
    }
    const Result<bool, HttpError> accepted = passes_http_200_and_truthy(*answer);
    if (!accepted) {
        _backoff.turned_down(shot.id);
        print_diagnostic(UPLOAD_FAILED, accepted.error().message);
        return;
    }
    if (!*accepted) {
        _backoff.turned_down(shot.id);  // kept for a later round, silently
        return;
    }
    try {
        db.execute("DELETE FROM screenshots WHERE id=?", {shot.id});
    } catch (const DbError& error) {
        // The row stays, so the screenshot goes once more; the service recognises it.
        print_diagnostic(UPLOAD_FAILED, error.what());
        return;
    }
    _backoff.forget(shot.id);
    std::error_code error;
    fs::remove(path_from_utf8(shot.photo_path), error);
    if (error)
        print_diagnostic(UPLOAD_FAILED,
                         "cannot delete " + shot.photo_path + ": " + error.message());
}
