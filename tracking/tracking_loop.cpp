#include "tracking/tracking_loop.h"

namespace {

struct Segment {
    std::optional<std::string> title;
    std::optional<std::string> app_name;  // of the segment's first sample
    int64_t samples = 0;
    std::chrono::steady_clock::time_point first_sample;
};

// A segment with a title becomes a website record when the title is a browser's, else an
// application record, as the deployment's title setting allows; a segment without a title (no
// window in front) is not recorded.
void record_segment(const Segment& segment, const RecordOwner& owner,
                    const TrackingLoopParts& parts) {
    if (!segment.title || segment.title->empty())
        return;
    parts.queue.put(window_segment_record(owner, segment.app_name, *segment.title, segment.samples,
                                          parts.titles, parts.detect_domain));
}

}  // namespace

void start_tracking(int64_t company_id, int64_t employee_id, int64_t work_session_id,
                    const TrackingLoopParts& parts, SessionLoopContext* session) {
    const RecordOwner owner{company_id, employee_id, work_session_id};
    const auto flag_clear = [&] { return !parts.tracking_active.load(); };
    // Decided under the lock of a Start that may run the loop again, so that a Start never
    // takes an ending loop for a running one.
    const auto session_runs = [&] {
        return session ? !session->end_if(flag_clear) : !flag_clear();
    };
    const StopToken* session_stop = session ? session->stop_token().get() : nullptr;
    Segment segment;
    segment.first_sample = parts.clock.monotonic_now();
    while (session_runs()) {
        if (parts.sample_window) {
            auto [app_name, title] = parts.sample_window();
            const auto now = parts.clock.monotonic_now();
            // A long stay is recorded a minute at a time: what is recorded survives a crash.
            if (title != segment.title ||
                now - segment.first_sample >= parts.longest_open_segment) {
                record_segment(segment, owner, parts);
                segment = {std::move(title), std::move(app_name), 0, now};
            }
            ++segment.samples;
        }
        if (parts.is_user_active)
            parts.queue.put(log_record(owner, parts.is_user_active(IDLE_TIMEOUT_S)));
        parts.clock.sleep_for(TRACKING_SAMPLE_PAUSE, session_stop);
    }
    // The time spent in the last window before Stop counts too.
    record_segment(segment, owner, parts);
}
