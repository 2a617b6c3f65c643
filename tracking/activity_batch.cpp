#include "tracking/activity_batch.h"

#include <algorithm>
#include <optional>

namespace {

nlohmann::ordered_json json_of(const DbValue& value) {
    if (const auto* integer = std::get_if<int64_t>(&value))
        return *integer;
    if (const auto* real = std::get_if<double>(&value))
        return *real;
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    return nullptr;
}

nlohmann::ordered_json json_rows(const std::vector<DbRow>& rows) {
    auto array = nlohmann::ordered_json::array();
    for (const DbRow& row : rows) {
        auto values = nlohmann::ordered_json::array();
        for (const DbValue& value : row)
            values.push_back(json_of(value));
        array.push_back(std::move(values));
    }
    return array;
}

// The greatest id at position 0 of the rows (a usage row's id, a tick group's last_id).
std::optional<int64_t> greatest_id(const std::vector<DbRow>& rows) {
    std::optional<int64_t> greatest;
    for (const DbRow& row : rows) {
        const std::optional<int64_t> id = row.empty() ? std::nullopt : as_int(row[0]);
        if (id && (!greatest || *id > *greatest))
            greatest = id;
    }
    return greatest;
}

}  // namespace

ActivityBatch read_pending_activity(Database& db) {
    ActivityBatch batch;
    batch.applications = db.fetch_all("SELECT * FROM application_usages ORDER BY id");
    batch.websites = db.fetch_all("SELECT * FROM website_usages ORDER BY id");
    batch.activities = db.fetch_all(
        "SELECT MAX(id), company_id, employee_id, work_session_id, minute_type, "
        "SUM(duration_seconds), MAX(created_at) FROM employee_activity_logs "
        "GROUP BY company_id, employee_id, work_session_id, minute_type "
        "ORDER BY work_session_id DESC, minute_type");
    return batch;
}

nlohmann::ordered_json activity_document(const SessionIdentity& session,
                                         const ActivityBatch& batch) {
    nlohmann::ordered_json document;
    document["employee_id"] = session.employee_id;
    document["company_id"] = session.company_id;
    document["active_token"] =
        session.active_token ? nlohmann::ordered_json(*session.active_token) : nullptr;
    document["work_session_id"] = session.session_id;
    document["applications"] = json_rows(batch.applications);
    document["websites"] = json_rows(batch.websites);
    document["activities"] = json_rows(batch.activities);
    return document;
}

void delete_uploaded(Database& db, const ActivityBatch& batch) {
    // Each read covered its whole table, so the rows it carried are those with an id up to the
    // greatest it saw, and a row stored since has a greater one. For the ticks that greatest id
    // is the greatest last_id: every tick was summed into some group.
    Transaction transaction(db);
    if (const auto last = greatest_id(batch.applications))
        db.execute("DELETE FROM application_usages WHERE id <= ?", {*last});
    if (const auto last = greatest_id(batch.websites))
        db.execute("DELETE FROM website_usages WHERE id <= ?", {*last});
    if (const auto last = greatest_id(batch.activities))
        db.execute("DELETE FROM employee_activity_logs WHERE id <= ?", {*last});
    transaction.commit();
}
