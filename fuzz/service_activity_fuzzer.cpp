// The reference service's reading of an activity upload: any bytes as the request body, through
// the nesting check, the JSON parser and the row reader. What goes in comes out: a document
// whose rows are all well formed is read back value for value, and any other is refused with an
// error that names its first bad place.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "activity_rows.h"
#include "property.h"
#include "service/activity_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (!json_nesting_within(body, MAX_JSON_DEPTH))
        return 0;
    const auto document = nlohmann::ordered_json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return 0;
    const auto read = parse_activity_rows(document);
    if (const auto bad = first_bad_place(document)) {
        require(!read, "a document broken at " + *bad + " is refused");
        require(read.error().message.rfind(*bad + ": expected ", 0) == 0,
                "the error names the first bad place " + *bad + ", not: " + read.error().message);
        return 0;
    }
    require(static_cast<bool>(read), "a well-formed document is read, not refused with: " +
                                         (read ? std::string() : read.error().message));
    require(rows_as_json(*read) == row_arrays_of(document),
            "the rows read are the rows sent: " + rows_as_json(*read).dump() + " is not " +
                row_arrays_of(document).dump());
    return 0;
}
