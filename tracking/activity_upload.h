#pragma once
// The activity upload loop: every 30 seconds it sends the signed-in employee's pending
// application and website rows and the per-group sums of the ticks, in pages of bounded size,
// oldest first, and deletes each page once the service answers HTTP 200. One loop per process,
// started by the loop starter; each round it sends under the newest session's ids and token, and
// only that employee's rows: another employee's wait for their own login and Start. After Stop
// it goes on until a round finds nothing of the employee's left.
#include <atomic>
#include <filesystem>

#include "core/clock.h"
#include "net/service_settings.h"
#include "session/session_loops.h"

struct ActivityUploadParts {
    ServiceSettings service;  // base URL, trust, probe, and the bound on the upload request
    std::filesystem::path db_path;
    Clock& clock;
    const std::atomic<bool>& tracking_active;
};

// Runs rounds until one finds nothing of the employee's left while tracking_active is clear.
void upload_to_api(ProcessLoopContext& context, const ActivityUploadParts& parts);
