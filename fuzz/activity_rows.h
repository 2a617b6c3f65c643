#pragma once
// The rows of an activity upload as the tracker and the service agree on them, written out
// here on their own so that the harnesses can judge the service's reader against them: the
// value each column takes, the first place a document breaks them, and the rows the reader
// gave back as JSON again.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "service/service_store.h"

enum class Column { id, id_or_null, text, text_or_null, seconds, seconds_or_null };

struct RowLayout {
    const char* member;
    std::array<Column, 8> columns;
    size_t count;
};

inline constexpr std::array<RowLayout, 3> kActivityRowLayouts{{
    // id, company_id, employee_id, work_session_id, app_name, window_title, active_seconds,
    // created_at
    {"applications",
     {Column::id, Column::id_or_null, Column::id, Column::id, Column::text_or_null,
      Column::text_or_null, Column::seconds_or_null, Column::text_or_null},
     8},
    // id, company_id, employee_id, work_session_id, domain, active_seconds, created_at
    {"websites",
     {Column::id, Column::id_or_null, Column::id, Column::id, Column::text_or_null,
      Column::seconds_or_null, Column::text_or_null},
     7},
    // last_id, company_id, employee_id, work_session_id, minute_type, total_seconds,
    // last_activity_time
    {"activities",
     {Column::id, Column::id_or_null, Column::id, Column::id, Column::text, Column::seconds,
      Column::text_or_null},
     7},
}};

// A row carries at most a day of seconds.
inline constexpr int64_t kMostSecondsInARow = 86400;

inline bool fits_int64(const nlohmann::ordered_json& value) {
    return value.is_number_integer() &&
           (!value.is_number_unsigned() ||
            value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

inline bool column_takes(Column column, const nlohmann::ordered_json& value) {
    const bool may_be_null = column == Column::id_or_null || column == Column::text_or_null ||
                             column == Column::seconds_or_null;
    if (value.is_null())
        return may_be_null;
    switch (column) {
        case Column::id:
        case Column::id_or_null:
            return fits_int64(value);
        case Column::text:
        case Column::text_or_null:
            return value.is_string();
        case Column::seconds:
        case Column::seconds_or_null:
            return fits_int64(value) && value.get<int64_t>() >= 0 &&
                   value.get<int64_t>() <= kMostSecondsInARow;
    }
    return false;
}

// The first place, in reading order, where the document breaks the layouts: "websites" (no
// array there), "websites[2]" (not a row of the right length), "websites[2][5]" (a value the
// column does not take). Nothing for a document every row of which is well formed.
inline std::optional<std::string> first_bad_place(const nlohmann::ordered_json& document) {
    for (const RowLayout& layout : kActivityRowLayouts) {
        const auto rows = document.find(layout.member);
        if (rows == document.end() || !rows->is_array())
            return std::string(layout.member);
        for (size_t r = 0; r < rows->size(); ++r) {
            const std::string row_place =
                std::string(layout.member) + "[" + std::to_string(r) + "]";
            const auto& row = (*rows)[r];
            if (!row.is_array() || row.size() != layout.count)
                return row_place;
            for (size_t c = 0; c < layout.count; ++c) {
                if (!column_takes(layout.columns[c], row[c]))
                    return row_place + "[" + std::to_string(c) + "]";
            }
        }
    }
    return std::nullopt;
}

template <class Value>
nlohmann::ordered_json json_or_null(const std::optional<Value>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The three arrays of rows the service read, in the document's own form.
inline nlohmann::ordered_json rows_as_json(const ActivityUpload& upload) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    auto& applications = json["applications"] = nlohmann::ordered_json::array();
    for (const ApplicationRow& row : upload.applications) {
        applications.push_back({row.client_id, json_or_null(row.company_id), row.employee_id,
                                row.work_session_id, json_or_null(row.app_name),
                                json_or_null(row.window_title), json_or_null(row.active_seconds),
                                json_or_null(row.created_at)});
    }
    auto& websites = json["websites"] = nlohmann::ordered_json::array();
    for (const WebsiteRow& row : upload.websites) {
        websites.push_back({row.client_id, json_or_null(row.company_id), row.employee_id,
                            row.work_session_id, json_or_null(row.domain),
                            json_or_null(row.active_seconds), json_or_null(row.created_at)});
    }
    auto& activities = json["activities"] = nlohmann::ordered_json::array();
    for (const ActivityGroup& row : upload.activities) {
        activities.push_back({row.last_id, json_or_null(row.company_id), row.employee_id,
                              row.work_session_id, row.minute_type, row.total_seconds,
                              json_or_null(row.last_activity_time)});
    }
    return json;
}

// The document's three arrays alone, to compare with rows_as_json.
inline nlohmann::ordered_json row_arrays_of(const nlohmann::ordered_json& document) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const RowLayout& layout : kActivityRowLayouts)
        json[layout.member] = document.at(layout.member);
    return json;
}
