#include "tracking/activity_batch.h"

#include <algorithm>
#include <optional>
#include <string>

#include "net/request_encoding.h"

namespace {

// Where the time of storing sits in a row of each usage table.
constexpr size_t APPLICATION_CREATED_AT = 7;
constexpr size_t WEBSITE_CREATED_AT = 6;

nlohmann::ordered_json json_of(const DbValue& value) {
    if (const auto* integer = std::get_if<int64_t>(&value))
        return *integer;
    if (const auto* real = std::get_if<double>(&value))
        return *real;
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    return nullptr;
}

nlohmann::ordered_json json_row(const DbRow& row) {
    auto values = nlohmann::ordered_json::array();
    for (const DbValue& value : row)
        values.push_back(json_of(value));
    return values;
}

nlohmann::ordered_json json_rows(const std::vector<DbRow>& rows) {
    auto array = nlohmann::ordered_json::array();
    for (const DbRow& row : rows)
        array.push_back(json_row(row));
    return array;
}

// What a row adds to the body as sent: its encoding and the comma before it.
size_t encoded_size(const DbRow& row) {
    return encode_json_body(json_row(row)).size() + 1;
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

// The timestamp text sorts as time; a row without one counts as the oldest.
std::string stored_at(const DbRow& row, size_t position) {
    return position < row.size() ? as_text(row[position]).value_or("") : "";
}

std::vector<DbValue> owner_and(const SessionIdentity& session, std::vector<DbValue> more) {
    std::vector<DbValue> params{session.company_id, session.employee_id};
    params.insert(params.end(), more.begin(), more.end());
    return params;
}

// The ticks of the oldest groups that fit the page's rows, summed per group, in the document's
// order. When more groups are pending, the page takes every tick up to the id before the first
// tick of the first group that does not fit, so the deletion up to the greatest id it carried
// removes exactly what was summed.
std::vector<DbRow> read_tick_groups(Database& db, const RoundScope& scope, size_t max_groups) {
    const auto groups_up_to = [&](int64_t last_tick, size_t count) {
        return db.fetch_all(
            "SELECT * FROM (SELECT MAX(id), company_id, employee_id, work_session_id, "
            "minute_type, SUM(duration_seconds), MAX(created_at), MIN(id) AS first_id "
            "FROM employee_activity_logs WHERE company_id = ? AND employee_id = ? AND id <= ? "
            "GROUP BY company_id, employee_id, work_session_id, minute_type "
            "ORDER BY first_id LIMIT ?) ORDER BY work_session_id DESC, minute_type",
            owner_and(scope.session, {last_tick, static_cast<int64_t>(count)}));
    };
    // Usually every pending group fits, and one read serves.
    std::vector<DbRow> groups = groups_up_to(scope.last_tick_id, max_groups + 1);
    if (groups.size() > max_groups) {
        int64_t first_left_out = 0;
        for (const DbRow& group : groups)
            first_left_out = std::max(first_left_out, as_int(group[7]).value_or(0));
        groups = groups_up_to(first_left_out - 1, max_groups);
    }
    for (DbRow& group : groups)
        group.pop_back();  // first_id is not sent
    return groups;
}

std::vector<DbRow> read_oldest(Database& db, const char* table, const RoundScope& scope,
                               int64_t last_id, size_t count) {
    return db.fetch_all(std::string("SELECT * FROM ") + table +
                            " WHERE company_id = ? AND employee_id = ? AND id <= ? "
                            "ORDER BY id LIMIT ?",
                        owner_and(scope.session, {last_id, static_cast<int64_t>(count)}));
}

}  // namespace

RoundScope round_scope(Database& db, const SessionIdentity& session) {
    const auto greatest = db.fetch_one(
        "SELECT (SELECT IFNULL(MAX(id), 0) FROM application_usages), "
        "(SELECT IFNULL(MAX(id), 0) FROM website_usages), "
        "(SELECT IFNULL(MAX(id), 0) FROM employee_activity_logs)");
    RoundScope scope{session};
    scope.last_application_id = as_int(greatest->at(0)).value_or(0);
    scope.last_website_id = as_int(greatest->at(1)).value_or(0);
    scope.last_tick_id = as_int(greatest->at(2)).value_or(0);
    return scope;
}

ActivityBatch read_activity_page(Database& db, const RoundScope& scope, const PageBounds& bounds) {
    ActivityBatch page;
    size_t bytes = encode_json_body(activity_document(scope.session, page)).size();
    // A group's row is a few integers and two short texts, under 150 bytes, so a page of groups
    // stays far below the byte bound; they count towards it all the same.
    page.activities = read_tick_groups(db, scope, bounds.rows);
    for (const DbRow& group : page.activities)
        bytes += encoded_size(group);
    if (page.rows() >= bounds.rows)
        return page;

    // The oldest segments of both kinds by time of storing, each table's in ascending ids.
    const size_t room = bounds.rows - page.rows();
    const auto applications =
        read_oldest(db, "application_usages", scope, scope.last_application_id, room);
    const auto websites = read_oldest(db, "website_usages", scope, scope.last_website_id, room);
    size_t next_application = 0;
    size_t next_website = 0;
    while (page.rows() < bounds.rows) {
        const bool applications_left = next_application < applications.size();
        const bool websites_left = next_website < websites.size();
        if (!applications_left && !websites_left)
            break;
        const bool application_first =
            applications_left &&
            (!websites_left || stored_at(applications[next_application], APPLICATION_CREATED_AT) <=
                                   stored_at(websites[next_website], WEBSITE_CREATED_AT));
        const DbRow& row =
            application_first ? applications[next_application] : websites[next_website];
        const size_t size = encoded_size(row);
        if (!page.empty() && bytes + size > bounds.bytes)
            break;
        bytes += size;
        if (application_first) {
            page.applications.push_back(row);
            ++next_application;
        } else {
            page.websites.push_back(row);
            ++next_website;
        }
    }
    return page;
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

void delete_uploaded(Database& db, const SessionIdentity& session, const ActivityBatch& batch) {
    // Each table's rows of the page are all of the employee's rows up to the greatest id it
    // carried (for the ticks, the greatest last_id), and a row stored since has a greater id.
    Transaction transaction(db);
    const auto delete_up_to = [&](const char* table, const std::vector<DbRow>& rows) {
        if (const auto last = greatest_id(rows)) {
            db.execute(std::string("DELETE FROM ") + table +
                           " WHERE company_id = ? AND employee_id = ? AND id <= ?",
                       owner_and(session, {*last}));
        }
    };
    delete_up_to("application_usages", batch.applications);
    delete_up_to("website_usages", batch.websites);
    delete_up_to("employee_activity_logs", batch.activities);
    transaction.commit();
}
