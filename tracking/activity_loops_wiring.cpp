// The program's own collaborators for the activity loops; kept apart from the registration so
// that tests, which bring their own, never link the platform's sampler and idle monitor.
#include "core/config.h"
#include "tracking/activity_loops.h"
#include "tracking/keyboard_mouse.h"

void register_activity_loops(SessionLoops& loops, DbQueue& queue, ForegroundWindow& foreground) {
    Clock& clock = system_clock();
    register_activity_loops(
        loops, ActivityLoopParts{
                   TrackingLoopParts{[&foreground] { return get_active_window_title(foreground); },
                                     detect_domain,
                                     [&clock](double timeout_s) {
                                         return keyboard_mouse::is_user_active(clock, timeout_s);
                                     },
                                     queue, clock, config::tracking_active},
                   ActivityUploadParts{compiled_service_settings(), config::paths().DB_PATH, clock,
                                       config::tracking_active}});
}
