#pragma once
// Plugs the tracking loop and the activity upload loop into the loop starter: the tracking
// loop runs once per work session and ends with it, the upload loop once per process.
#include "loops/session_loops.h"
#include "platform/foreground_window.h"
#include "tracking/activity_upload.h"
#include "tracking/tracking_loop.h"

struct ActivityLoopParts {
    TrackingLoopParts tracking;
    ActivityUploadParts upload;
};

// Registration, once at start-up before any session starts. `parts` is kept for the process.
// Without a sampler and without an idle monitor only the upload loop is registered.
void register_activity_loops(SessionLoops& loops, ActivityLoopParts parts);

// The program's wiring: the window sampler on `foreground` (null: the window in front cannot be
// read here), website detection, the idle monitor when `activity_readable`, the session's lock
// (`screen_locked`, empty where a lock cannot be seen), the real clock, tracking_active, DB_PATH
// and the compiled-in service settings.
void register_activity_loops(SessionLoops& loops, DbQueue& queue, ForegroundWindow* foreground,
                             bool activity_readable, std::function<bool()> screen_locked = {});
