#pragma once
// Worked time: what of a work session counts, from the session's start and end and the signs of
// life the service holds for it (segments, tick groups, screenshots). A session that was never
// stopped counts up to its last sign of life, or up to now while it is plainly still running;
// stretches without any sign of life longer than the tracker's sleep gap are left out; and
// sessions that overlap count their common time once.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "service/timestamps.h"

class SqlConnection;

// The tracker samples every 2 s and treats a pause between two samples longer than 30 s as the
// machine sleeping or the program being held (its longest sampling gap): a stretch of a session
// with no sign of life for longer than that was not tracked, so it is not worked time.
inline constexpr std::chrono::seconds SLEEP_GAP{30};
// An open session counts up to now only while rows for it keep arriving: the tracker uploads
// every 30 s while it runs, so a few rounds without a row means it no longer does.
inline constexpr std::chrono::minutes LIVE_SESSION_WINDOW{5};

struct Stretch {
    UtcTime from;
    UtcTime to;
};

// How a session's end is known (the `ended_by` column): the employee's Stop, or the service's
// own close at the employee's next Start, at the last sign of life it held then.
inline constexpr const char* ENDED_BY_STOP = "stop";
inline constexpr const char* ENDED_BY_NEXT_START = "next_start";

struct DaySession {
    int64_t id = 0;
    UtcTime start;
    std::optional<UtcTime> end;  // as stored: the Stop, or the service's close
    bool ended_by_next_start = false;
    bool newest = false;   // the employee's latest session
    bool tracked = false;  // ticks or segments arrived for it, so its gaps can be told
    UtcTime last_seen;     // its latest sign of life; its start when nothing arrived
    std::optional<UtcTime> last_received;  // when its latest row arrived, on the service's clock
    std::vector<Stretch> signs;  // the stretches its rows stand for, near the day asked for
};

// The sessions that may reach into [from, to), by start.
std::vector<DaySession> read_sessions(SqlConnection& db, int64_t employee_id, UtcTime from,
                                      UtcTime to);

// One session without its signs (enough for its state and last sign of life).
std::optional<DaySession> read_session(SqlConnection& db, int64_t employee_id, int64_t session_id);

// The latest sign of life of a session: its start, or the latest row time held for it.
UtcTime last_sign_of_life(SqlConnection& db, int64_t employee_id, int64_t session_id,
                          UtcTime start);

enum class SessionState { stopped, running, not_closed, ended_by_next_start };

struct SessionSpan {
    const DaySession* session = nullptr;
    SessionState state = SessionState::stopped;
    UtcTime start;
    UtcTime end;                // what it counts up to
    std::vector<Stretch> gaps;  // stretches without a sign of life, left out; by time
};

SessionSpan session_span(const DaySession& session, UtcTime now);
// The spans of those sessions that reach into [from, to), by start.
std::vector<SessionSpan> session_spans(const std::vector<DaySession>& sessions, UtcTime from,
                                       UtcTime to, UtcTime now);
// The worked seconds of one span within [from, to).
int64_t counted_seconds(const SessionSpan& span, UtcTime from, UtcTime to);
// The worked seconds of the spans together within [from, to): time two sessions share counts once.
int64_t worked_seconds(const std::vector<SessionSpan>& spans, UtcTime from, UtcTime to);

// A tick group: `ticks` samples of 2 s, the latest at `last`.
struct TickSpan {
    UtcTime last;
    int64_t ticks = 0;
};
// The stretches a session's tick groups cover. A group alone stands for its ticks just before its
// latest one; groups whose stretches meet (within the sleep gap) are taken as one run of ticks,
// so that a few ACTIVE ticks among many INACTIVE ones leave no hole. `groups` by `last`.
std::vector<Stretch> tick_stretches(const std::vector<TickSpan>& groups);
