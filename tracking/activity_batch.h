#pragma once
// What one upload request carries: a page of the signed-in employee's pending activity (the
// oldest application and website rows and the sums of the oldest ticks per group), the JSON
// document it travels in, and the deletion of exactly those rows once the service accepted them.
//
// A round sends the backlog page by page, so that however long the service was out of reach
// each request stays small enough for a slow link and for the service's body limit.
//
// Ticks travel summed per group: the ticks of one work session and minute type from one stretch
// of TICK_STRETCH_SECONDS of their own time. The service draws a group's ticks just before its
// latest one, so a short stretch puts ticks recorded offline where and on the day they happened.
// A document carries one group per work session and minute type, so a backlog of ticks goes in
// one page per stretch, oldest first.
//
// The page in flight is remembered in the database before it is sent, and until the service's
// acceptance is seen it is sent again unchanged (the same rows, sums and greatest ids), also by
// the next run after a kill: the service recognises a group by its greatest id, so a lost or late
// answer never gets a tick counted twice. Rows of
// another employee who used this computer are never read: they wait for that employee's own
// login, since the service stores a row only under its own employee's token.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "loops/session_loops.h"
#include "store/database.h"

// A page holds at most this many rows (applications, websites and tick groups together) and its
// body at most this many bytes, as sent (non-ASCII characters as \u escapes). A single row larger
// than the byte bound still goes, alone, so that nothing is held back for ever.
struct PageBounds {
    size_t rows = 0;
    size_t bytes = 0;
};
inline constexpr PageBounds ACTIVITY_PAGE_BOUNDS{2'000, 1024 * 1024};

// What a round may take: the signed-in employee's rows that were stored when the round began.
// Rows stored meanwhile go with the next round, so a round ends even while ticks keep coming.
// Ticks of one group lie within one stretch of this length, aligned to UTC. Five minutes divide
// every 10-minute block of every local day the service draws, whatever the time zone's offset.
inline constexpr int64_t TICK_STRETCH_SECONDS = 5 * 60;
// The most ticks one group sums: the service refuses a row of more than a day's worth. Only a
// clock that stood still or went back can put that many ticks into one stretch.
inline constexpr int64_t MAX_TICKS_PER_GROUP = 24 * 60 * 60;

struct RoundScope {
    SessionIdentity session;  // whose rows, and the ids and token they travel under
    int64_t last_application_id = 0;
    int64_t last_website_id = 0;
    int64_t last_tick_id = 0;
};

struct ActivityBatch {
    std::vector<DbRow> applications;  // every column of application_usages, ascending id
    std::vector<DbRow> websites;      // every column of website_usages, ascending id
    // Per group of company, employee, session and minute type: last_id, the four keys,
    // total_seconds, last_activity_time; newest session first, then by minute type.
    std::vector<DbRow> activities;

    bool empty() const { return applications.empty() && websites.empty() && activities.empty(); }
    size_t rows() const { return applications.size() + websites.size() + activities.size(); }
};

// What a page carries: each table's rows of the employee up to an id (0: none of that table).
struct PageCut {
    int64_t last_application_id = 0;
    int64_t last_website_id = 0;
    int64_t last_tick_id = 0;
};
PageCut cut_of(const ActivityBatch& page);

// The greatest ids stored now. Throws DbError.
RoundScope round_scope(Database& db, const SessionIdentity& session);

// The next page of the scope's rows, oldest first: the ticks up to an id, summed per group
// (every tick up to that id is in a group's sum, one group per work session and minute type,
// each of one stretch), then the oldest application and website rows by their time of storing,
// each table's rows a run of ascending ids. Empty when nothing of the scope is left.
// Throws DbError.
ActivityBatch read_activity_page(Database& db, const RoundScope& scope,
                                 const PageBounds& bounds = ACTIVITY_PAGE_BOUNDS);

// The page that carries exactly the employee's rows up to the cut, built as read_activity_page
// built it: the same groups with the same sums. Throws DbError.
ActivityBatch read_page_up_to(Database& db, const SessionIdentity& session, const PageCut& cut);

// The page to send next: the page in flight when one is remembered for the employee and its rows
// are still here, otherwise the next page of the scope, remembered (committed) before it is
// returned. Throws DbError.
ActivityBatch next_activity_page(Database& db, const RoundScope& scope,
                                 const PageBounds& bounds = ACTIVITY_PAGE_BOUNDS);

// The upload document: the session's ids and token, then the three arrays of positional rows.
nlohmann::ordered_json activity_document(const SessionIdentity& session,
                                         const ActivityBatch& batch);

// Deletes what the page carried and nothing else: no row of another employee and no row stored
// since, and forgets the page in flight, in one transaction; on failure the transaction is
// rolled back and DbError thrown.
void delete_uploaded(Database& db, const SessionIdentity& session, const ActivityBatch& batch);
