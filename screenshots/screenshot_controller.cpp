// The capture chain. The upload loop is in screenshot_upload.cpp.
#include "screenshots/screenshot_controller.h"

#include <mutex>
#include <random>
#include <system_error>

#include "core/config.h"
#include "core/diagnostics.h"
#include "screenshots/last_screenshot.h"
#include "screenshots/one_shot_timer.h"
#include "screenshots/screenshot_files.h"
#include "screenshots/screenshot_paths.h"
#include "screenshots/webp_encoder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* CAPTURE_ERROR = "SS capture error:";

}  // namespace

ScreenshotBlur configured_screenshot_blur() {
    return parse_screenshot_blur(config::SCREENSHOT_BLUR).value_or(ScreenshotBlur::strong);
}

int draw_capture_wait_seconds() {
    static std::mutex mutex;
    static std::mt19937 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937(seed);
    }();
    std::uniform_int_distribution<int> wait(config::MIN_CAPTURE_DURATION, config::CAPTURE_DURATION);
    std::lock_guard lock(mutex);
    return wait(generator);
}

ScreenshotController::ScreenshotController(ScreenGrab& grab, Clock& clock, ServiceSettings service,
                                           fs::path db_path, fs::path screenshot_folder,
                                           std::function<void()> release_memory,
                                           std::function<bool()> screen_locked, ScreenshotBlur blur)
    : _grab(grab),
      _clock(clock),
      _service(service),
      // Bounded as a whole: an answer that trickles in for ever must not stop the loop.
      _http(std::move(service), SCREENSHOT_UPLOAD_TIME_LIMIT),
      _db_path(std::move(db_path)),
      _screenshot_folder(std::move(screenshot_folder)),
      _release_memory(std::move(release_memory)),
      _screen_locked(std::move(screen_locked)),
      _blur(blur) {
    // The first call also settles the allocator, so the first capture is returned like the rest.
    if (_release_memory)
        _release_memory();
}

void ScreenshotController::start_capture_loop(int64_t employee_id, int64_t company_id,
                                              int64_t work_session_id,
                                              SharedSessionLoopContext session) {
    if (session->end_if([] { return !config::tracking_active; }))
        return;
    // The lock screen is not the user's screen: the step takes nothing and waits as usual.
    const bool locked = _screen_locked && _screen_locked();
    if (!locked) {
        if (const Status<> opened = capture_screenshot(employee_id, company_id, work_session_id);
            !opened) {
            print_diagnostic(CAPTURE_ERROR, opened.error().message);
            return;  // no database: the chain ends until the next Start
        }
    }
    const std::chrono::seconds wait{draw_capture_wait_seconds()};
    SharedStopToken stop = session->stop_token();
    start_one_shot_timer(_clock, wait, std::move(stop),
                         [this, employee_id, company_id, work_session_id, session] {
                             start_capture_loop(employee_id, company_id, work_session_id, session);
                         });
}

Status<> ScreenshotController::capture_screenshot(int64_t employee_id, int64_t company_id,
                                                  int64_t work_session_id) {
    std::optional<Database> db;
    try {
        db.emplace(_db_path, DEFAULT_BUSY_TIMEOUT);
    } catch (const DbError& error) {
        return Error{error.what()};
    }
    const Status<> stored = _store_capture(*db, employee_id, company_id, work_session_id);
    if (!stored)
        print_diagnostic(CAPTURE_ERROR, stored.error().message);
    db.reset();
    // The frame and the encoder's buffers are gone by now; give their memory back.
    if (_release_memory)
        _release_memory();
    return Ok{};
}

Status<> ScreenshotController::_store_capture(Database& db, int64_t employee_id, int64_t company_id,
                                              int64_t work_session_id) {
    Result<RgbFrame> frame = _grab.grab();
    if (!frame)
        return frame.error();
    // Read after the grab: the first one may wait minutes for the user to answer the desktop's
    // permission prompts, and the time names what the picture shows.
    const auto now = _clock.utc_now();
    const std::string capture_time = format_utc_timestamp(now);
    // Blurred here, in memory: the encoder and the disk only ever see the blurred frame.
    RgbFrame pixels = std::move(frame).value();
    blur_frame(pixels, _blur);
    const Result<std::vector<uint8_t>> webp = encode_webp(std::move(pixels));
    if (!webp)
        return webp.error();
    const Result<std::string> stored_path = write_screenshot_file(_screenshot_folder, now, *webp);
    if (!stored_path)
        return stored_path.error();
    const fs::path file = path_from_utf8(*stored_path);

    try {
        db.execute(
            "INSERT INTO screenshots (employee_id, company_id, work_session_id, photo_path, "
            "capture_time) VALUES (?, ?, ?, ?, ?)",
            {employee_id, company_id, work_session_id, *stored_path, capture_time});
    } catch (const DbError& error) {
        // Without its row the file would never be sent nor removed.
        std::error_code ignored;
        fs::remove(file, ignored);
        return Error{error.what()};
    }
    // For the employee to see what was taken: kept in memory only, until the next.
    last_screenshot_taken().publish(work_session_id, now, *webp);
    return Ok{};
}
