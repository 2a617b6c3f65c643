#include "net/request_encoding.h"

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void append_form_text(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (const unsigned char c : text) {
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
}

}  // namespace

std::string encode_json_body(const nlohmann::ordered_json& body) {
    return body.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string encode_form(const FormFields& fields) {
    std::string out;
    bool first = true;
    for (const auto& [name, value] : fields) {
        if (!value)
            continue;
        if (!first)
            out += '&';
        first = false;
        append_form_text(out, name);
        out += '=';
        append_form_text(out, *value);
    }
    return out;
}

std::string file_name_of(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
