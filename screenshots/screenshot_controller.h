#pragma once
// Screenshots: the capture chain (a capture at Start, then one after every random wait of 70 to
// 120 s) and the upload loop (up to three pending screenshots every 45 s). The table
// `screenshots` is the queue between them: a capture writes its file completely and only then
// inserts its row; the upload loop deletes an accepted screenshot's row and then its file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/result.h"
#include "core/stop_token.h"
#include "loops/session_loops.h"
#include "net/http_client.h"
#include "net/service_settings.h"
#include "platform/screen_grab.h"
#include "screenshots/screenshot_blur.h"
#include "screenshots/upload_backoff.h"
#include "store/database.h"

inline constexpr std::chrono::seconds SCREENSHOT_UPLOAD_TIME_LIMIT{15};

// The wait before the next capture, in whole seconds from MIN_CAPTURE_DURATION to
// CAPTURE_DURATION, both included, from one generator for the whole process seeded
// unpredictably. Safe to call from any thread.
int draw_capture_wait_seconds();

class ScreenshotController {
  public:
    // `release_memory` hands freed memory back to the system after each capture (the platform's
    // release_free_memory); a capture's buffers are tens of megabytes. `screen_locked` says
    // whether the session is locked (empty where a lock cannot be seen). Every frame is blurred
    // by `blur` before it is encoded.
    ScreenshotController(ScreenGrab& grab, Clock& clock, ServiceSettings service,
                         std::filesystem::path db_path, std::filesystem::path screenshot_folder,
                         std::function<void()> release_memory = {},
                         std::function<bool()> screen_locked = {},
                         ScreenshotBlur blur = configured_screenshot_blur());

    // One step of a session's capture chain: when the session still runs (tracking_active set
    // and its stop token not), capture (unless the session is locked), draw the wait and set a
    // one-shot background timer for the next step. The chain ends at the first step that finds
    // the flag clear, at once when the session's token is stopped (the pending timer is
    // dropped), or when the database cannot be opened.
    void start_capture_loop(int64_t employee_id, int64_t company_id, int64_t work_session_id,
                            SharedSessionLoopContext session);
    // One capture: the file, then its row. Reports its own failures ("SS capture error:") and
    // gives back only the failure to open the database.
    Status<> capture_screenshot(int64_t employee_id, int64_t company_id, int64_t work_session_id);

    // The upload loop: a round, then SYNC_SCREENSHOT_TIMER seconds of sleep, for as long as the
    // process lives (or until `stop`, which the program never sets).
    void safe_upload(const StopToken* stop = nullptr);
    // One round: the connectivity probe, then up to three pending screenshots. Gives back the
    // failures of the probe and of reading the table; each screenshot's own failure is
    // reported as it happens and never stops the others.
    Status<> upload_pending();

  private:
    struct PendingScreenshot;
    Status<> _store_capture(Database& db, int64_t employee_id, int64_t company_id,
                            int64_t work_session_id);
    void _upload_one(Database& db, const PendingScreenshot& shot);

    ScreenGrab& _grab;
    Clock& _clock;
    ServiceSettings _service;
    HttpClient _http;
    std::filesystem::path _db_path;
    std::filesystem::path _screenshot_folder;
    std::function<void()> _release_memory;
    std::function<bool()> _screen_locked;
    UploadBackoff _backoff;  // used by the one upload loop only
    ScreenshotBlur _blur;
};
