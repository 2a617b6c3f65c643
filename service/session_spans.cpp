#include "service/session_spans.h"

#include <algorithm>
#include <map>

#include "core/clock.h"
#include "service/sql_connection.h"

namespace {

constexpr int64_t SECONDS_PER_TICK = 2;
// Signs are read this far either side of the range asked for, so that a stretch that reaches
// into the range from a row just outside it is seen: a segment is recorded at least every minute
// and a tick group spans a few minutes.
constexpr std::chrono::hours SIGN_MARGIN{1};
// Only row times that are timestamps take part; MAX() over text would otherwise pick any text.
const char* is_timestamp(SqlDialect dialect) {
    return dialect == SqlDialect::sqlite
               ? " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                 "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"
               : " ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'";
}

std::optional<UtcTime> time_of(const DbValue& value) {
    const auto text = as_text(value);
    return text ? parse_utc_timestamp(*text) : std::nullopt;
}

std::chrono::seconds samples_of(const DbValue& value) {
    return std::chrono::seconds{std::clamp<int64_t>(as_int(value).value_or(0), 0, 24 * 60 * 60) *
                                SECONDS_PER_TICK};
}

// Sorted, with stretches that overlap or touch made one.
std::vector<Stretch> merged(std::vector<Stretch> stretches) {
    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
    std::vector<Stretch> out;
    for (const Stretch& stretch : stretches) {
        if (!out.empty() && stretch.from <= out.back().to)
            out.back().to = std::max(out.back().to, stretch.to);
        else
            out.push_back(stretch);
    }
    return out;
}

struct SessionFacts {
    std::optional<UtcTime> last_row;
    std::optional<UtcTime> last_received;
    bool tracked = false;
};

SessionFacts session_facts(SqlConnection& db, int64_t employee_id, int64_t session_id) {
    const std::string of_session = " WHERE employee_id = ?1 AND work_session_id = ?2 AND ";
    const std::string timestamp_test = is_timestamp(db.dialect());
    const auto row = db.fetch_one(
        "SELECT MAX(t), MAX(r), MAX(tracked) FROM ("
        "SELECT MAX(created_at) AS t, MAX(received_at) AS r, COUNT(*) AS tracked "
        "FROM application_usages" +
            of_session + "created_at" + timestamp_test +
            " UNION ALL SELECT MAX(created_at), MAX(received_at), COUNT(*) FROM "
            "website_usages" +
            of_session + "created_at" + timestamp_test +
            " UNION ALL SELECT MAX(last_activity_time), MAX(received_at), COUNT(*) "
            "FROM activity_groups" +
            of_session + "minute_type IN ('ACTIVE', 'INACTIVE') AND last_activity_time" +
            timestamp_test +
            " UNION ALL SELECT MAX(capture_time), MAX(received_at), 0 FROM screenshots" +
            of_session + "stored_name IS NOT NULL AND capture_time" + timestamp_test + ") AS signs",
        {employee_id, session_id});
    if (!row)
        return {};
    return {time_of((*row)[0]), time_of((*row)[1]), as_int((*row)[2]).value_or(0) > 0};
}

// The stretches the rows of each session stand for within [from, to).
std::map<int64_t, std::vector<Stretch>> read_signs(SqlConnection& db, int64_t employee_id,
                                                   UtcTime from, UtcTime to) {
    const std::string low = format_utc_timestamp(from), high = format_utc_timestamp(to);
    std::map<int64_t, std::vector<Stretch>> signs;
    for (const DbRow& row :
         db.fetch_all("SELECT work_session_id, active_seconds, created_at FROM application_usages "
                      "WHERE employee_id = ?1 AND created_at >= ?2 AND created_at < ?3 UNION ALL "
                      "SELECT work_session_id, active_seconds, created_at FROM website_usages "
                      "WHERE employee_id = ?1 AND created_at >= ?2 AND created_at < ?3",
                      {employee_id, low, high})) {
        if (const auto end = time_of(row[2]))
            signs[as_int(row[0]).value_or(0)].push_back({*end - samples_of(row[1]), *end});
    }
    std::map<int64_t, std::vector<TickSpan>> groups;
    for (const DbRow& row : db.fetch_all(
             "SELECT work_session_id, total_seconds, last_activity_time FROM activity_groups "
             "WHERE employee_id = ?1 AND last_activity_time >= ?2 AND last_activity_time < ?3 "
             "AND minute_type IN ('ACTIVE', 'INACTIVE') ORDER BY last_activity_time",
             {employee_id, low, high})) {
        if (const auto last = time_of(row[2])) {
            groups[as_int(row[0]).value_or(0)].push_back(
                {*last, samples_of(row[1]).count() / SECONDS_PER_TICK});
        }
    }
    for (const auto& [session, spans] : groups) {
        for (const Stretch& stretch : tick_stretches(spans))
            signs[session].push_back(stretch);
    }
    for (const DbRow& row : db.fetch_all(
             "SELECT work_session_id, capture_time FROM screenshots WHERE employee_id = ?1 "
             "AND capture_time >= ?2 AND capture_time < ?3 AND stored_name IS NOT NULL",
             {employee_id, low, high})) {
        if (const auto capture = time_of(row[1]))
            signs[as_int(row[0]).value_or(0)].push_back({*capture, *capture});
    }
    return signs;
}

// [start, end] without the gaps, within [from, to).
std::vector<Stretch> counted_pieces(const SessionSpan& span, UtcTime from, UtcTime to) {
    std::vector<Stretch> pieces;
    const auto add = [&](UtcTime a, UtcTime b) {
        a = std::max(a, from);
        b = std::min(b, to);
        if (b > a)
            pieces.push_back({a, b});
    };
    UtcTime cursor = span.start;
    for (const Stretch& gap : span.gaps) {
        add(cursor, gap.from);
        cursor = gap.to;
    }
    add(cursor, span.end);
    return pieces;
}

int64_t total_seconds(const std::vector<Stretch>& stretches) {
    int64_t seconds = 0;
    for (const Stretch& stretch : merged(stretches))
        seconds += (stretch.to - stretch.from).count();
    return seconds;
}

}  // namespace

std::vector<Stretch> tick_stretches(const std::vector<TickSpan>& groups) {
    std::vector<Stretch> stretches;
    int64_t run_ticks = 0;
    for (const TickSpan& group : groups) {
        if (group.ticks <= 0)
            continue;
        const Stretch own{group.last - std::chrono::seconds{group.ticks * SECONDS_PER_TICK},
                          group.last};
        if (!stretches.empty() && own.from <= stretches.back().to + SLEEP_GAP) {
            Stretch& run = stretches.back();
            run_ticks += group.ticks;
            run.to = std::max(run.to, group.last);
            run.from =
                std::min(run.from, run.to - std::chrono::seconds{run_ticks * SECONDS_PER_TICK});
            continue;
        }
        stretches.push_back(own);
        run_ticks = group.ticks;
    }
    return stretches;
}

UtcTime last_sign_of_life(SqlConnection& db, int64_t employee_id, int64_t session_id,
                          UtcTime start) {
    const SessionFacts facts = session_facts(db, employee_id, session_id);
    return std::max(start, facts.last_row.value_or(start));
}

namespace {

const char* const SESSION_COLUMNS = "SELECT id, start_time, end_time, ended_by FROM work_sessions ";

std::optional<DaySession> session_of(SqlConnection& db, int64_t employee_id, const DbRow& row,
                                     int64_t newest_id) {
    const auto start = time_of(row[1]);
    const auto end = time_of(row[2]);
    if (!start || (!is_null(row[2]) && !end))
        return std::nullopt;
    DaySession session;
    session.id = as_int(row[0]).value_or(0);
    session.start = *start;
    session.end = end;
    session.ended_by_next_start = as_text(row[3]) == std::string(ENDED_BY_NEXT_START);
    session.newest = session.id == newest_id;
    const SessionFacts facts = session_facts(db, employee_id, session.id);
    session.tracked = facts.tracked;
    session.last_seen = std::max(*start, facts.last_row.value_or(*start));
    session.last_received = facts.last_received;
    return session;
}

int64_t newest_session_id(SqlConnection& db, int64_t employee_id) {
    const auto newest =
        db.fetch_one("SELECT MAX(id) FROM work_sessions WHERE employee_id = ?", {employee_id});
    return newest ? as_int((*newest)[0]).value_or(0) : 0;
}

}  // namespace

std::vector<DaySession> read_sessions(SqlConnection& db, int64_t employee_id, UtcTime from,
                                      UtcTime to) {
    const int64_t newest_id = newest_session_id(db, employee_id);
    std::vector<DaySession> sessions;
    for (const DbRow& row :
         db.fetch_all(std::string(SESSION_COLUMNS) +
                          "WHERE employee_id = ? AND start_time < ? AND (end_time IS NULL OR "
                          "end_time >= ?) ORDER BY start_time, id",
                      {employee_id, format_utc_timestamp(to), format_utc_timestamp(from)})) {
        if (auto session = session_of(db, employee_id, row, newest_id))
            sessions.push_back(std::move(*session));
    }
    if (sessions.empty())
        return sessions;
    auto signs = read_signs(db, employee_id, from - SIGN_MARGIN, to + SIGN_MARGIN);
    for (DaySession& session : sessions) {
        if (const auto found = signs.find(session.id); found != signs.end())
            session.signs = merged(std::move(found->second));
    }
    return sessions;
}

std::optional<DaySession> read_session(SqlConnection& db, int64_t employee_id, int64_t session_id) {
    const auto row = db.fetch_one(std::string(SESSION_COLUMNS) + "WHERE id = ? AND employee_id = ?",
                                  {session_id, employee_id});
    if (!row)
        return std::nullopt;
    return session_of(db, employee_id, *row, newest_session_id(db, employee_id));
}

SessionSpan session_span(const DaySession& session, UtcTime now) {
    SessionSpan span;
    span.session = &session;
    span.start = session.start;
    const UtcTime last_arrival =
        std::max(session.start, session.last_received.value_or(session.start));
    if (session.end && !session.ended_by_next_start) {
        span.state = SessionState::stopped;
        span.end = *session.end;
    } else if (session.end) {
        span.state = SessionState::ended_by_next_start;
        span.end = std::max(*session.end, session.last_seen);
    } else if (session.newest && now - last_arrival <= LIVE_SESSION_WINDOW) {
        span.state = SessionState::running;
        span.end = std::max(now, session.last_seen);
    } else {
        span.state = SessionState::not_closed;
        span.end = session.last_seen;
    }
    span.end = std::max(span.end, span.start);
    // Without ticks or segments nothing tells its gaps (a desktop where neither can be read).
    if (!session.tracked)
        return span;
    UtcTime cursor = span.start;
    for (const Stretch& sign : session.signs) {
        const UtcTime from = std::max(sign.from, span.start);
        const UtcTime to = std::min(sign.to, span.end);
        if (to < from)
            continue;
        if (from - cursor > SLEEP_GAP)
            span.gaps.push_back({cursor, from});
        cursor = std::max(cursor, to);
    }
    // A running session's rows of the last moments are still on their way.
    if (span.state != SessionState::running && span.end - cursor > SLEEP_GAP)
        span.gaps.push_back({cursor, span.end});
    return span;
}

std::vector<SessionSpan> session_spans(const std::vector<DaySession>& sessions, UtcTime from,
                                       UtcTime to, UtcTime now) {
    std::vector<SessionSpan> spans;
    for (const DaySession& session : sessions) {
        SessionSpan span = session_span(session, now);
        if (span.start < to && (span.end > from || span.start >= from))
            spans.push_back(std::move(span));
    }
    return spans;
}

int64_t counted_seconds(const SessionSpan& span, UtcTime from, UtcTime to) {
    return total_seconds(counted_pieces(span, from, to));
}

int64_t worked_seconds(const std::vector<SessionSpan>& spans, UtcTime from, UtcTime to) {
    std::vector<Stretch> pieces;
    for (const SessionSpan& span : spans) {
        for (const Stretch& piece : counted_pieces(span, from, to))
            pieces.push_back(piece);
    }
    return total_seconds(pieces);
}
