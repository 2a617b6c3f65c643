#include "net/envelope.h"

#include "net/answer_text.h"

bool is_truthy(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return false;
        case nlohmann::json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case nlohmann::json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case nlohmann::json::value_t::number_float:
            return value.get<double>() != 0.0;  // NaN counts as truthy, as != says
        case nlohmann::json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object:
        case nlohmann::json::value_t::binary:
            return !value.empty();
    }
    return false;
}

Result<nlohmann::ordered_json, HttpError> parse_json_object(const std::string& body) {
    auto parsed = nlohmann::ordered_json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        return HttpError{HttpErrorKind::bad_answer, "The server's answer is not valid JSON."};
    }
    if (!parsed.is_object()) {
        return HttpError{HttpErrorKind::bad_answer, "The server's answer is not a JSON object."};
    }
    return parsed;
}

Result<nlohmann::ordered_json, HttpError> parse_json_object(const HttpResponse& answer) {
    auto text = answer_text(answer);
    if (!text)
        return text.error();
    return parse_json_object(*text);
}

bool passes_truthy_status(const nlohmann::ordered_json& object) {
    if (!object.is_object())
        return false;
    const auto status = object.find("status");
    return status != object.end() && is_truthy(*status);
}

bool passes_status_not_false(const nlohmann::ordered_json& object) {
    if (!object.is_object())
        return false;
    const auto status = object.find("status");
    return status == object.end() || !(status->is_boolean() && !status->get<bool>());
}

bool passes_http_200(long status_code) {
    return status_code == 200;
}

Result<bool, HttpError> passes_http_200_and_truthy(long status_code, const std::string& body) {
    auto object = parse_json_object(body);
    if (!object)
        return object.error();
    return status_code == 200 && passes_truthy_status(*object);
}

Result<bool, HttpError> passes_http_200_and_truthy(const HttpResponse& answer) {
    auto object = parse_json_object(answer);
    if (!object)
        return object.error();
    return answer.status_code == 200 && passes_truthy_status(*object);
}
