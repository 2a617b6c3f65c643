// The program's own collaborators for the activity loops; kept apart from the registration so
// that tests, which bring their own, never link the platform's sampler and idle monitor.
#include "core/config.h"
#include "tracking/activity_loops.h"
#include "tracking/keyboard_mouse.h"

namespace {

// The build checks the setting; should it still not read, no title is recorded rather than all.
TitleSetting recorded_titles() {
    return parse_title_setting(config::TITLES)
        .value_or(TitleSetting{TitleSetting::Rule::application, {}});
}

}  // namespace

void register_activity_loops(SessionLoops& loops, DbQueue& queue, ForegroundWindow* foreground,
                             bool activity_readable, std::function<bool()> screen_locked) {
    Clock& clock = system_clock();
    std::function<WindowSample()> sample_window;
    if (foreground != nullptr)
        sample_window = [foreground] { return get_active_window_title(*foreground); };
    std::function<bool(double)> is_user_active;
    if (activity_readable) {
        is_user_active = [&clock](double timeout_s) {
            return keyboard_mouse::is_user_active(clock, timeout_s);
        };
    }
    register_activity_loops(
        loops,
        ActivityLoopParts{
            TrackingLoopParts{std::move(sample_window), detect_domain, std::move(is_user_active),
                              queue, clock, config::tracking_active,
                              std::chrono::seconds(config::OPEN_SEGMENT_RECORD_TIMER),
                              std::move(screen_locked), LONGEST_SAMPLING_GAP, recorded_titles()},
            ActivityUploadParts{compiled_service_settings(), config::paths().DB_PATH, clock,
                                config::tracking_active}});
}
