// Activity uploads: applications, websites and activity groups.
#include "service/service_store.h"

#include <map>

#include "service/store_rows.h"
#include "service/store_writer.h"

using namespace store_rows;

namespace {

// Within the writer's transaction (service/write_batcher.h).
UploadCounts store_activity_in(SqlConnection& db, const ActivityUpload& upload,
                               const EmployeeRecord& uploader, const std::string& received_at) {
    UploadCounts counts;
    const int64_t uploaded_by = uploader.id;
    // A row is stored only under the uploader's own employee, company and work sessions; any
    // other (a row left by an earlier user of the same computer, or a forged one) is counted
    // and passed over, so it neither blocks the upload nor shadows a genuine row.
    std::map<int64_t, bool> own_sessions;
    const auto session_is_own = [&](int64_t session_id) {
        auto found = own_sessions.find(session_id);
        if (found == own_sessions.end()) {
            const bool own =
                db.fetch_one("SELECT 1 FROM work_sessions WHERE id = ? AND employee_id = ?",
                             {session_id, uploader.id})
                    .has_value();
            found = own_sessions.emplace(session_id, own).first;
        }
        return found->second;
    };
    const auto is_own = [&](int64_t employee_id, const std::optional<int64_t>& company_id,
                            int64_t session_id) {
        const bool own = employee_id == uploader.id && company_id == uploader.company_id &&
                         session_is_own(session_id);
        if (!own)
            ++counts.ignored;
        return own;
    };
    // ON CONFLICT DO NOTHING against the UNIQUE keys: a row seen before changes nothing.
    LatestRowTimes latest;
    const auto count = [&](int64_t& stored) {
        if (db.changes() > 0) {
            ++stored;
        } else {
            ++counts.duplicates;
        }
    };
    for (const ApplicationRow& row : upload.applications) {
        if (!is_own(row.employee_id, row.company_id, row.work_session_id)) {
            continue;
        }
        db.execute(
            "INSERT INTO application_usages (client_row_id, company_id, employee_id, "
            "work_session_id, app_name, window_title, active_seconds, created_at, uploaded_by, "
            "received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
            {row.client_id, value_of(row.company_id), row.employee_id, row.work_session_id,
             value_of(row.app_name), value_of(row.window_title), value_of(row.active_seconds),
             value_of(row.created_at), uploaded_by, received_at});
        count(counts.applications);
        latest.add(row.work_session_id, row.created_at);
    }
    for (const WebsiteRow& row : upload.websites) {
        if (!is_own(row.employee_id, row.company_id, row.work_session_id)) {
            continue;
        }
        db.execute(
            "INSERT INTO website_usages (client_row_id, company_id, employee_id, "
            "work_session_id, domain, active_seconds, created_at, uploaded_by, received_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
            {row.client_id, value_of(row.company_id), row.employee_id, row.work_session_id,
             value_of(row.domain), value_of(row.active_seconds), value_of(row.created_at),
             uploaded_by, received_at});
        count(counts.websites);
        latest.add(row.work_session_id, row.created_at);
    }
    for (const ActivityGroup& group : upload.activities) {
        if (!is_own(group.employee_id, group.company_id, group.work_session_id)) {
            continue;
        }
        db.execute(
            "INSERT INTO activity_groups (last_id, company_id, employee_id, "
            "work_session_id, minute_type, total_seconds, last_activity_time, uploaded_by, "
            "received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
            {group.last_id, value_of(group.company_id), group.employee_id, group.work_session_id,
             group.minute_type, group.total_seconds, value_of(group.last_activity_time),
             uploaded_by, received_at});
        count(counts.activities);
        latest.add(group.work_session_id, group.last_activity_time);
    }
    latest.extend_sessions_closed_by_service(db);
    return counts;
}

}  // namespace

UploadCounts ServiceStore::store_activity(const ActivityUpload& upload,
                                          const EmployeeRecord& uploader,
                                          const std::string& received_at) {
    return _writer->batcher.run(
        [&](SqlConnection& db) { return store_activity_in(db, upload, uploader, received_at); });
}
