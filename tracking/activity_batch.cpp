#include "tracking/activity_batch.h"

#include <algorithm>
#include <cstdint>
#include <map>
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

// A group being summed: its row as sent, and the stretch its ticks belong to.
struct TickGroup {
    DbRow row;  // last_id, company_id, employee_id, work_session_id, minute_type, total, time
    DbValue stretch;
    int64_t ticks = 0;
};

// Newest work session first, then by minute type.
std::vector<DbRow> sorted_for_document(std::vector<TickGroup>& groups) {
    std::vector<DbRow> rows;
    for (TickGroup& group : groups)
        rows.push_back(std::move(group.row));
    std::sort(rows.begin(), rows.end(), [](const DbRow& a, const DbRow& b) {
        return a[3] != b[3] ? b[3] < a[3] : a[4] < b[4];
    });
    return rows;
}

// Ticks read at a time while a page's groups are summed; a page of one stretch needs fewer.
constexpr int64_t TICKS_PER_READ = 1'000;

// The employee's oldest ticks up to `last_tick`, summed per work session and minute type, in the
// document's order: the page takes ticks in ascending ids and ends before the first one that
// would start a second group of its session and minute type (a later stretch, or a group full
// to MAX_TICKS_PER_GROUP) or a group beyond `max_groups`. So the page is every tick of the
// employee up to the greatest id it carried, and the same rows give the same page again.
std::vector<DbRow> read_tick_groups(Database& db, const SessionIdentity& session, int64_t last_tick,
                                    size_t max_groups) {
    std::vector<TickGroup> groups;
    std::map<std::pair<DbValue, DbValue>, size_t> group_of;  // session and minute type
    const auto take = [&](const DbRow& tick) {
        // id, company_id, employee_id, work_session_id, minute_type, duration_seconds,
        // created_at, stretch
        const auto weight = as_int(tick[5]);
        const auto [found, added] =
            group_of.try_emplace(std::pair{tick[3], tick[4]}, groups.size());
        if (added) {
            if (groups.size() == max_groups) {
                group_of.erase(found);
                return false;
            }
            groups.push_back(
                {DbRow{tick[0], tick[1], tick[2], tick[3], tick[4], DbNull{}, tick[6]}, tick[7]});
        } else {
            TickGroup& group = groups[found->second];
            if (group.stretch != tick[7] || group.ticks + weight.value_or(0) > MAX_TICKS_PER_GROUP)
                return false;
            group.row[0] = tick[0];
            if (as_text(tick[6]).value_or("") > as_text(group.row[6]).value_or(""))
                group.row[6] = tick[6];
        }
        TickGroup& group = groups[found->second];
        if (weight) {  // a tick without a weight adds nothing, as in a sum
            group.ticks += *weight;
            group.row[5] = group.ticks;
        }
        return true;
    };
    for (int64_t after = 0;;) {
        const auto ticks = db.fetch_all(
            "SELECT id, company_id, employee_id, work_session_id, minute_type, duration_seconds, "
            "created_at, CAST(strftime('%s', created_at) AS INTEGER) / ? "
            "FROM employee_activity_logs WHERE company_id = ? AND employee_id = ? AND id > ? "
            "AND id <= ? ORDER BY id LIMIT ?",
            {TICK_STRETCH_SECONDS, session.company_id, session.employee_id, after, last_tick,
             TICKS_PER_READ});
        for (const DbRow& tick : ticks) {
            if (!take(tick))
                return sorted_for_document(groups);
        }
        if (static_cast<int64_t>(ticks.size()) < TICKS_PER_READ)
            return sorted_for_document(groups);
        after = as_int(ticks.back()[0]).value_or(last_tick);
    }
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
    page.activities = read_tick_groups(db, scope.session, scope.last_tick_id, bounds.rows);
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

PageCut cut_of(const ActivityBatch& page) {
    return {greatest_id(page.applications).value_or(0), greatest_id(page.websites).value_or(0),
            greatest_id(page.activities).value_or(0)};
}

ActivityBatch read_page_up_to(Database& db, const SessionIdentity& session, const PageCut& cut) {
    ActivityBatch page;
    page.activities = read_tick_groups(db, session, cut.last_tick_id, SIZE_MAX);
    const auto rows_up_to = [&](const char* table, int64_t last_id) {
        return db.fetch_all(std::string("SELECT * FROM ") + table +
                                " WHERE company_id = ? AND employee_id = ? AND id <= ? ORDER BY id",
                            owner_and(session, {last_id}));
    };
    page.applications = rows_up_to("application_usages", cut.last_application_id);
    page.websites = rows_up_to("website_usages", cut.last_website_id);
    return page;
}

ActivityBatch next_activity_page(Database& db, const RoundScope& scope, const PageBounds& bounds) {
    const auto in_flight = db.fetch_one(
        "SELECT last_application_id, last_website_id, last_tick_id FROM activity_page_in_flight "
        "WHERE company_id = ? AND employee_id = ?",
        owner_and(scope.session, {}));
    if (in_flight) {
        const PageCut cut{as_int(in_flight->at(0)).value_or(0),
                          as_int(in_flight->at(1)).value_or(0),
                          as_int(in_flight->at(2)).value_or(0)};
        ActivityBatch page = read_page_up_to(db, scope.session, cut);
        if (!page.empty())
            return page;
    }
    ActivityBatch page = read_activity_page(db, scope, bounds);
    if (page.empty()) {
        if (in_flight) {
            db.execute(
                "DELETE FROM activity_page_in_flight WHERE company_id = ? AND employee_id = ?",
                owner_and(scope.session, {}));
        }
        return page;
    }
    const PageCut cut = cut_of(page);
    db.execute(
        "INSERT OR REPLACE INTO activity_page_in_flight (company_id, employee_id, "
        "last_application_id, last_website_id, last_tick_id) VALUES (?, ?, ?, ?, ?)",
        owner_and(scope.session, {cut.last_application_id, cut.last_website_id, cut.last_tick_id}));
    return page;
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
    db.execute("DELETE FROM activity_page_in_flight WHERE company_id = ? AND employee_id = ?",
               owner_and(session, {}));
    transaction.commit();
}
