#include "service/activity_document.h"

#include <limits>
#include <string>

using nlohmann::ordered_json;

namespace {

// Thrown inside this file only, for the first bad value; turned into an Error below.
struct BadValue {
    std::string where;
    std::string expected;
};

class RowReader {
  public:
    RowReader(const ordered_json& row, std::string where, size_t columns)
        : _row(row), _where(std::move(where)) {
        if (!row.is_array() || row.size() != columns) {
            throw BadValue{_where, "an array of " + std::to_string(columns) + " values"};
        }
    }
    int64_t integer(size_t index) const {
        const auto value = json_int(_row[index]);
        if (!value)
            fail(index, "an integer");
        return *value;
    }
    std::optional<int64_t> integer_or_null(size_t index) const {
        if (_row[index].is_null())
            return std::nullopt;
        return integer(index);
    }
    int64_t seconds(size_t index) const {
        const auto value = json_int(_row[index]);
        if (!value || *value < 0 || *value > MAX_SECONDS_PER_ROW) {
            fail(index, "a whole number from 0 to " + std::to_string(MAX_SECONDS_PER_ROW));
        }
        return *value;
    }
    std::optional<int64_t> seconds_or_null(size_t index) const {
        if (_row[index].is_null())
            return std::nullopt;
        return seconds(index);
    }
    std::string text(size_t index) const {
        if (!_row[index].is_string())
            fail(index, "text");
        return _row[index].get<std::string>();
    }
    std::optional<std::string> text_or_null(size_t index) const {
        if (_row[index].is_null())
            return std::nullopt;
        if (!_row[index].is_string())
            fail(index, "text or null");
        return _row[index].get<std::string>();
    }

  private:
    [[noreturn]] void fail(size_t index, const std::string& expected) const {
        throw BadValue{_where + "[" + std::to_string(index) + "]", expected};
    }
    const ordered_json& _row;
    std::string _where;
};

template <class Row, class Read>
std::vector<Row> read_rows(const ordered_json& document, const char* member, size_t columns,
                           Read read) {
    const auto found = document.find(member);
    if (found == document.end() || !found->is_array())
        throw BadValue{member, "an array"};
    std::vector<Row> rows;
    rows.reserve(found->size());
    for (size_t i = 0; i < found->size(); ++i) {
        rows.push_back(read(
            RowReader((*found)[i], std::string(member) + "[" + std::to_string(i) + "]", columns)));
    }
    return rows;
}

}  // namespace

std::optional<int64_t> json_int(const ordered_json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    return std::nullopt;
}

Result<ActivityUpload> parse_activity_rows(const ordered_json& document) {
    try {
        ActivityUpload upload;
        // [id, company_id, employee_id, work_session_id, app_name, window_title,
        //  active_seconds, created_at]
        upload.applications =
            read_rows<ApplicationRow>(document, "applications", 8, [](const RowReader& r) {
                return ApplicationRow{r.integer(0),         r.integer_or_null(1), r.integer(2),
                                      r.integer(3),         r.text_or_null(4),    r.text_or_null(5),
                                      r.seconds_or_null(6), r.text_or_null(7)};
            });
        // [id, company_id, employee_id, work_session_id, domain, active_seconds, created_at]
        upload.websites = read_rows<WebsiteRow>(document, "websites", 7, [](const RowReader& r) {
            return WebsiteRow{r.integer(0),     r.integer_or_null(1), r.integer(2),
                              r.integer(3),     r.text_or_null(4),    r.seconds_or_null(5),
                              r.text_or_null(6)};
        });
        // [last_id, company_id, employee_id, work_session_id, minute_type, total_seconds,
        //  last_activity_time]
        upload.activities =
            read_rows<ActivityGroup>(document, "activities", 7, [](const RowReader& r) {
                return ActivityGroup{
                    r.integer(0), r.integer_or_null(1), r.integer(2),     r.integer(3),
                    r.text(4),    r.seconds(5),         r.text_or_null(6)};
            });
        return upload;
    } catch (const BadValue& bad) {
        return Error{bad.where + ": expected " + bad.expected};
    }
}

bool json_nesting_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}
