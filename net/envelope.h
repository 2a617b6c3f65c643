#pragma once
// The service's answer envelope ({"status", "message", "data"}) and the four tests by which
// callers judge an answer. Each endpoint uses exactly one of them.
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "net/http_client.h"

// False for false, null, 0 (also 0.0), "", [] and {}; true for everything else, including any
// non-empty text whatever it says.
bool is_truthy(const nlohmann::ordered_json& value);

// The body as a JSON object (UTF-8); anything else is an error of kind bad_answer.
Result<nlohmann::ordered_json, HttpError> parse_json_object(const std::string& body);
// The answer as a JSON object, its text decoded by the character set it names (answer_text);
// what the callers of the service use.
Result<nlohmann::ordered_json, HttpError> parse_json_object(const HttpResponse& answer);

// "status" present and truthy. The HTTP status code is not looked at.
bool passes_truthy_status(const nlohmann::ordered_json& object);
// "status" anything but JSON false; a missing status passes. Give it an object
// (parse_json_object): a body that is not one is an error for this test, not a pass.
bool passes_status_not_false(const nlohmann::ordered_json& object);
// Judge parsed objects, not raw bodies: a std::string would silently become a JSON text.
bool passes_truthy_status(const std::string&) = delete;
bool passes_status_not_false(const std::string&) = delete;

// The HTTP status code is 200; the body is not parsed.
bool passes_http_200(long status_code);

// The body is parsed first, whatever the code: a body that is not a JSON object is an error.
// Otherwise true when the code is 200 and the status is truthy.
Result<bool, HttpError> passes_http_200_and_truthy(long status_code, const std::string& body);
// The same for an answer, its text decoded by the character set it names.
Result<bool, HttpError> passes_http_200_and_truthy(const HttpResponse& answer);
