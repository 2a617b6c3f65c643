#include "tracking/tracking_loop.h"

#include <algorithm>

namespace {

struct Segment {
    std::optional<std::string> title;
    std::optional<std::string> app_name;  // of the segment's first sample
    int64_t samples = 0;
    std::chrono::steady_clock::time_point first_sample;
    std::chrono::system_clock::time_point last_sample;  // UTC
};

// A segment with a title becomes a website record when the title is a browser's, else an
// application record, as the deployment's title setting allows; a segment without a title (no
// window in front) is not recorded. The record carries the time of the segment's last sample:
// a segment ended by a sleep of the machine is recorded only after it, at the first sample
// after waking.
void record_segment(const Segment& segment, const RecordOwner& owner,
                    const TrackingLoopParts& parts) {
    if (!segment.title || segment.title->empty())
        return;
    ActivityRecord record =
        window_segment_record(owner, segment.app_name, *segment.title, segment.samples,
                              parts.titles, parts.detect_domain);
    record.last_sample_time = segment.last_sample;
    parts.queue.put(std::move(record));
}

// When a sample was taken, on both clocks.
struct SampleTime {
    std::chrono::steady_clock::time_point monotonic;
    std::chrono::system_clock::time_point utc;
};

SampleTime read_sample_time(Clock& clock) {
    return {clock.monotonic_now(), clock.utc_now()};
}

// The machine's sleep shows on the wall clock only (Linux's monotonic clock stands still while
// the machine sleeps), a held process on both: the gap is the larger advance. A wall clock set
// forward also makes a gap, which costs one more segment and loses nothing.
std::chrono::steady_clock::duration sampling_gap(const SampleTime& from, const SampleTime& to) {
    const auto monotonic = to.monotonic - from.monotonic;
    const auto utc =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(to.utc - from.utc);
    return std::max(monotonic, utc);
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
    std::optional<SampleTime> previous_sample;
    while (session_runs()) {
        // Behind the lock screen nothing is the user's work, whatever window stays in front.
        const bool locked = parts.screen_locked && parts.screen_locked();
        if (parts.sample_window) {
            auto [app_name, title] = locked ? WindowSample{} : parts.sample_window();
            const SampleTime now = read_sample_time(parts.clock);
            const bool after_gap =
                previous_sample && sampling_gap(*previous_sample, now) > parts.longest_sampling_gap;
            // A long stay is recorded in stretches of longest_open_segment: what is recorded
            // survives a crash.
            if (title != segment.title || after_gap ||
                now.monotonic - segment.first_sample >= parts.longest_open_segment) {
                record_segment(segment, owner, parts);
                segment = {std::move(title), std::move(app_name), 0, now.monotonic, now.utc};
            }
            ++segment.samples;
            segment.last_sample = now.utc;
            previous_sample = now;
        }
        if (parts.is_user_active)
            parts.queue.put(log_record(owner, !locked && parts.is_user_active(IDLE_TIMEOUT_S)));
        parts.clock.sleep_for(TRACKING_SAMPLE_PAUSE, session_stop);
    }
    // The time spent in the last window before Stop counts too.
    record_segment(segment, owner, parts);
}
