#pragma once
// What the store's files share: turning values into parameters and rows into records, and the
// sessions' ends that late rows move on. For service/store_*.cpp only.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "service/service_store.h"
#include "service/session_spans.h"
#include "service/sql_connection.h"

namespace store_rows {

inline DbValue value_of(const std::optional<std::string>& text) {
    return text ? DbValue{*text} : DbValue{DbNull{}};
}
inline DbValue value_of(const std::optional<int64_t>& number) {
    return number ? DbValue{*number} : DbValue{DbNull{}};
}

// The id that an INSERT ... RETURNING id gave.
inline int64_t inserted_id(const std::optional<DbRow>& row) {
    return row && !row->empty() ? as_int(row->front()).value_or(0) : 0;
}

inline std::string text_or_empty(const DbValue& value) {
    return as_text(value).value_or("");
}

inline EmployeeRecord employee_from(const DbRow& row) {
    return EmployeeRecord{as_int(row[0]).value_or(0), as_int(row[1]).value_or(0),
                          text_or_empty(row[2]), text_or_empty(row[3]), as_text(row[4])};
}

inline constexpr const char* EMPLOYEE_COLUMNS = "id, company_id, name, email, task_note";

// A sum of 2-second samples as seconds. The sums are TOTAL()s, floating point, which never
// overflow as SUM() does on rows stored before their values were bounded; the seconds are
// clamped to what fits.
inline int64_t seconds_of_samples(const DbValue& total) {
    double samples = 0;
    if (const auto* real = std::get_if<double>(&total))
        samples = *real;
    else if (const auto integer = as_int(total))
        samples = static_cast<double>(*integer);
    constexpr double most = static_cast<double>(std::numeric_limits<int64_t>::max() / 4);
    return static_cast<int64_t>(std::clamp(samples, 0.0, most)) * 2;
}

// A session the service closed at the employee's next Start ends at its last sign of life; rows
// that arrive for it later (sent after a restart) move that end on.
class LatestRowTimes {
  public:
    void add(int64_t session_id, const std::optional<std::string>& time) {
        if (!time || !parse_utc_timestamp(*time))
            return;
        std::string& latest = _latest[session_id];
        latest = std::max(latest, *time);
    }
    void extend_sessions_closed_by_service(SqlConnection& db) const {
        for (const auto& [session_id, time] : _latest) {
            db.execute(
                "UPDATE work_sessions SET end_time = ?1 WHERE id = ?2 AND ended_by = ?3 AND "
                "end_time < ?1",
                {time, session_id, std::string(ENDED_BY_NEXT_START)});
        }
    }

  private:
    std::map<int64_t, std::string> _latest;
};

}  // namespace store_rows
