// The reference service's reading of an activity upload: any bytes as the request body, through
// the nesting check, the JSON parser and the row reader.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "service/activity_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (!json_nesting_within(body, 8))
        return 0;
    const auto document = nlohmann::ordered_json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return 0;
    (void)parse_activity_rows(document);
    return 0;
}
