#pragma once
// The tracking loop: one sample of the window in front every 2 seconds while a work session
// runs. Runs of samples with the same title are segments; each segment that ends becomes an
// "APP" or "WEB" record, and every sample an "ACTIVE" or "INACTIVE" tick, all put on db_queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "loops/session_loops.h"
#include "tracking/activity_tracker.h"
#include "tracking/db_queue.h"
#include "tracking/window_privacy.h"

inline constexpr std::chrono::milliseconds TRACKING_SAMPLE_PAUSE{2000};
inline constexpr double IDLE_TIMEOUT_S = 10;
// A stay in one window is recorded at least this often: a segment still open after this long is
// recorded and goes on as a new segment of the same window, so that a crash or a power cut
// loses at most this much of it; a long stay makes 360 rows an hour. The program takes its value
// from the build's OPEN_SEGMENT setting, which is this one unless a test's build says otherwise.
inline constexpr std::chrono::seconds LONGEST_OPEN_SEGMENT{10};
// A longer pause between two samples means the machine slept or the program was held: the
// segment ends there, and the samples after it begin a new one, so no segment spans the pause.
inline constexpr std::chrono::seconds LONGEST_SAMPLING_GAP{30};

// What the loop works with; the program gives it the platform's sampler and idle monitor. A
// desktop that cannot tell one of the two leaves it empty, and the loop then records nothing
// for it: no "APP"/"WEB" records without `sample_window`, no ticks without `is_user_active`.
// `screen_locked` says whether the session is locked (empty where a lock cannot be seen): a
// locked pass samples no window, so the segment in front ends, and its tick is "INACTIVE".
struct TrackingLoopParts {
    std::function<WindowSample()> sample_window;
    std::function<std::optional<std::string>(const std::optional<std::string>&)> detect_domain;
    std::function<bool(double timeout_s)> is_user_active;
    DbQueue& queue;
    Clock& clock;
    const std::atomic<bool>& tracking_active;
    std::chrono::seconds longest_open_segment = LONGEST_OPEN_SEGMENT;
    std::function<bool()> screen_locked = {};
    std::chrono::seconds longest_sampling_gap = LONGEST_SAMPLING_GAP;
    TitleSetting titles{};  // which titles are recorded
};

// Runs until a look (before every sample) finds tracking_active clear or the session over (its
// stop token, which also ends the pause at once), then records the segment that was still open
// and returns. Without `session` the flag alone decides.
void start_tracking(int64_t company_id, int64_t employee_id, int64_t work_session_id,
                    const TrackingLoopParts& parts, SessionLoopContext* session = nullptr);
