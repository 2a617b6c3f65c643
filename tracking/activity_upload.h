#pragma once
// The activity upload loop: every 30 seconds it sends the signed-in employee's pending
// application and website rows and the per-group sums of the ticks, in pages of bounded size,
// oldest first, and deletes each page once the service answers HTTP 200. One loop per process,
// started by the loop starter; each round it sends under the newest session's ids and token, and
// only that employee's rows: another employee's wait for their own login and Start. After Stop
// it goes on until everything the session loops recorded is stored and a round finds nothing of
// the employee's left.
#include <atomic>
#include <filesystem>

#include "core/clock.h"
#include "loops/session_loops.h"
#include "net/service_settings.h"
#include "tracking/db_queue.h"

struct ActivityUploadParts {
    ServiceSettings service;  // base URL, trust, probe, and the bound on the upload request
    std::filesystem::path db_path;
    Clock& clock;
    const std::atomic<bool>& tracking_active;
    // The records on their way to the database, which the loop waits for after Stop; the
    // registration gives the tracking loop's queue.
    const DbQueue* records = nullptr;
};

// Runs rounds until, with tracking_active clear, every session loop ended and every record on
// `records` stored before a round began, and that round found nothing of the employee's left.
void upload_to_api(ProcessLoopContext& context, const ActivityUploadParts& parts);
