#include "net/answer_text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::array kUtf8Names = {"utf-8", "utf8"};
constexpr std::array kAsciiNames = {"us-ascii", "ascii", "iso646-us", "ansi_x3.4-1968"};
constexpr std::array kLatin1Names = {"iso-8859-1", "iso_8859-1", "iso8859-1", "latin1",
                                     "latin-1",    "l1",         "cp819",     "ibm819"};

template <size_t N>
bool is_one_of(const std::string& name, const std::array<const char*, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Every Latin-1 byte is the code point of the same number.
std::string latin1_to_utf8(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> declared_charset(std::string_view content_type) {
    // type/subtype; name=value; name="quoted value"
    size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        const size_t end = content_type.find(';', start + 1);
        const std::string_view parameter = content_type.substr(start + 1, end - start - 1);
        start = end;
        const size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            lower(trimmed(parameter.substr(0, equals))) != "charset") {
            continue;
        }
        std::string_view value = trimmed(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.empty())
            return std::nullopt;
        return lower(value);
    }
    return std::nullopt;
}

Result<std::string, HttpError> answer_text(const HttpResponse& answer) {
    const std::optional<std::string> charset = declared_charset(answer.content_type);
    if (!charset || is_one_of(*charset, kUtf8Names))
        return answer.body;
    if (is_one_of(*charset, kLatin1Names))
        return latin1_to_utf8(answer.body);
    if (is_one_of(*charset, kAsciiNames)) {
        const bool ascii = std::all_of(answer.body.begin(), answer.body.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii)
            return answer.body;
        return HttpError{HttpErrorKind::bad_answer,
                         "The server's answer is not the US-ASCII text it says it is."};
    }
    return HttpError{HttpErrorKind::bad_answer, "The server's answer uses the character set " +
                                                    *charset + ", which this program cannot read."};
}
