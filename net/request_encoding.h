#pragma once
// The three request body encodings, as pure functions so their bytes can be checked directly.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// A form or multipart text field; a field without a value is left out of the body entirely.
// Numbers are passed as their decimal text.
using FormField = std::pair<std::string, std::optional<std::string>>;
using FormFields = std::vector<FormField>;

inline constexpr const char* JSON_MEDIA_TYPE = "application/json";
inline constexpr const char* FORM_MEDIA_TYPE = "application/x-www-form-urlencoded";

// One JSON object: members in the caller's order, every non-ASCII character as a \u escape.
// Invalid UTF-8 in a text becomes U+FFFD rather than failing the whole request.
std::string encode_json_body(const nlohmann::ordered_json& body);

// application/x-www-form-urlencoded: fields in order, UTF-8, unreserved characters
// (A-Z a-z 0-9 - . _ ~) as they are, a space as '+', every other byte as %XX.
std::string encode_form(const FormFields& fields);

// The last component of a path, after the last '/' or '\\' (paths may come from Windows).
std::string file_name_of(std::string_view path);
