#pragma once
// What one round of the activity upload carries: every pending application and website row
// and the sums of the ticks per group, the JSON document they travel in, and the deletion of
// exactly those rows once the service has accepted them.
#include <nlohmann/json.hpp>
#include <vector>

#include "session/session_loops.h"
#include "store/database.h"

struct ActivityBatch {
    std::vector<DbRow> applications;  // every column of application_usages, ascending id
    std::vector<DbRow> websites;      // every column of website_usages, ascending id
    // Per group of company, employee, session and minute type: last_id, the four keys,
    // total_seconds, last_activity_time; newest session first, then by minute type.
    std::vector<DbRow> activities;

    bool empty() const { return applications.empty() && websites.empty() && activities.empty(); }
};

// Three separate reads, in this order. Throws DbError.
ActivityBatch read_pending_activity(Database& db);

// The upload document: the session's ids and token, then the three arrays of positional rows.
nlohmann::ordered_json activity_document(const SessionIdentity& session,
                                         const ActivityBatch& batch);

// Deletes what the batch carried and nothing recorded since, in one transaction; on failure
// the transaction is rolled back and DbError thrown.
void delete_uploaded(Database& db, const ActivityBatch& batch);
