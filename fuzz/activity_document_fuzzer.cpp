// The activity upload document built from odd rows: NULLs where texts belong, huge and
// non-UTF-8 titles, extreme numbers. It always encodes to JSON that parses back with every value
// of the rows in it (a text that is not UTF-8 with one U+FFFD for each broken part, the rest as
// it was), and the service reads well-formed rows back as they were and refuses the others,
// naming the first bad place.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "activity_rows.h"
#include "net/request_encoding.h"
#include "property.h"
#include "service/activity_document.h"
#include "tracking/activity_batch.h"

namespace {

// Takes the input apart: one byte chooses a value's type (its value modulo 4: null, a whole
// number whose base-251 digits follow, a real number, a text), the bytes up to the next 0xff are
// its content. A kind byte of 0xfe ends a table's rows.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    bool done() const { return _at >= _size; }
    // Whether the table's rows end here (and steps over the mark).
    bool table_ends() {
        if (done() || _data[_at] != 0xfe)
            return done();
        ++_at;
        return true;
    }
    DbValue value() {
        const uint8_t kind = next();
        std::string bytes;
        while (!done() && _data[_at] != 0xff)
            bytes += static_cast<char>(next());
        next();
        switch (kind % 4) {
            case 0:
                return DbNull{};
            case 1: {
                int64_t number = 0;
                for (const char c : bytes)
                    number = static_cast<int64_t>(static_cast<uint64_t>(number) * 251 +
                                                  static_cast<uint8_t>(c));
                return number;
            }
            case 2:
                return static_cast<double>(bytes.size()) / 3.0;
            default:
                return bytes;
        }
    }

  private:
    uint8_t next() { return done() ? 0 : _data[_at++]; }
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

std::vector<DbRow> rows(Reader& reader, size_t columns) {
    std::vector<DbRow> result;
    while (!reader.table_ends() && result.size() < 64) {
        DbRow row;
        for (size_t column = 0; column < columns; ++column)
            row.push_back(reader.value());
        result.push_back(std::move(row));
    }
    return result;
}

// The value a column of the store travels as.
bool travels_as(const DbValue& stored, const nlohmann::ordered_json& sent) {
    if (std::holds_alternative<DbNull>(stored))
        return sent.is_null();
    if (const auto* integer = std::get_if<int64_t>(&stored))
        return sent.is_number_integer() && fits_int64(sent) && sent.get<int64_t>() == *integer;
    if (const auto* real = std::get_if<double>(&stored))
        return sent.is_number() && sent.get<double>() == *real;
    // A text that is not UTF-8 keeps every well-formed character in its place.
    return sent.is_string() &&
           sent.get<std::string>() == with_replacement_characters(std::get<std::string>(stored));
}

void require_rows_travel(const std::vector<DbRow>& rows, const nlohmann::ordered_json& sent,
                         const char* member) {
    require(sent.is_array() && sent.size() == rows.size(),
            std::string(member) + ": every row sent");
    for (size_t r = 0; r < rows.size(); ++r) {
        require(sent[r].is_array() && sent[r].size() == rows[r].size(),
                std::string(member) + "[" + std::to_string(r) + "]: every column sent");
        for (size_t c = 0; c < rows[r].size(); ++c) {
            require(travels_as(rows[r][c], sent[r][c]),
                    std::string(member) + "[" + std::to_string(r) + "][" + std::to_string(c) +
                        "] is sent as stored, not as " + sent[r][c].dump());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader(data, size);
    ActivityBatch batch;
    batch.applications = rows(reader, 8);
    batch.websites = rows(reader, 7);
    batch.activities = rows(reader, 7);
    const SessionIdentity session{3, 7, std::string("token \xff\xfe"), 18};
    const std::string encoded = encode_json_body(activity_document(session, batch));
    const auto parsed = nlohmann::ordered_json::parse(encoded, nullptr, false);
    require(!parsed.is_discarded() && parsed.is_object(), "the document is a JSON object");
    require(parsed.value("employee_id", 0) == 7 && parsed.value("company_id", 0) == 3 &&
                parsed.value("work_session_id", 0) == 18,
            "the session's ids are sent");
    require(parsed.value("active_token", "") == "token \xEF\xBF\xBD\xEF\xBF\xBD",
            "the token is sent, its broken bytes as U+FFFD");
    require_rows_travel(batch.applications, parsed["applications"], "applications");
    require_rows_travel(batch.websites, parsed["websites"], "websites");
    require_rows_travel(batch.activities, parsed["activities"], "activities");

    // The other side: the service reads what the tracker sent.
    const auto read = parse_activity_rows(parsed);
    if (const auto bad = first_bad_place(parsed)) {
        require(!read && read.error().message.rfind(*bad + ": expected ", 0) == 0,
                "the service refuses the rows at their first bad place " + *bad);
    } else {
        require(read && rows_as_json(*read) == row_arrays_of(parsed),
                "the service reads back the rows the tracker sent");
    }
    return 0;
}
