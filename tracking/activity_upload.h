#pragma once
// The activity upload loop: every 30 seconds it sends every pending application and website
// row and the per-group sums of the ticks in one JSON document, and deletes what it sent once
// the service answers HTTP 200. One loop per process, started by the loop starter; each round
// it sends under the newest session's ids. After Stop it goes on until a round finds nothing.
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

// Runs rounds until one finds the three tables empty while tracking_active is clear.
void upload_to_api(ProcessLoopContext& context, const ActivityUploadParts& parts);
