#pragma once
// Standard Base64 (RFC 4648, with padding), for protected bytes kept in a text column.
#include <optional>
#include <string>
#include <string_view>

std::string base64_encode(std::string_view bytes);
// No value when the text is not well-formed Base64.
std::optional<std::string> base64_decode(std::string_view text);
