#include "service/client_address.h"

#include <httplib.h>

#include <string_view>

namespace {

std::string_view without_mapping(std::string_view address) {
    constexpr std::string_view MAPPED = "::ffff:";
    if (address.size() > MAPPED.size() && address.substr(0, MAPPED.size()) == MAPPED &&
        address.find('.') != std::string_view::npos) {
        address.remove_prefix(MAPPED.size());
    }
    return address;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool same_address(const std::string& a, const std::string& b) {
    return without_mapping(a) == without_mapping(b);
}

std::string client_address(const httplib::Request& req, const std::string& balancer) {
    constexpr const char* HEADER = "X-Forwarded-For";
    if (balancer.empty() || !same_address(req.remote_addr, balancer))
        return req.remote_addr;
    const size_t headers = req.get_header_value_count(HEADER);
    if (headers == 0)
        return req.remote_addr;  // the balancer's own request, such as its health check
    const std::string value = req.get_header_value(HEADER, headers - 1);
    const auto comma = value.rfind(',');
    const std::string_view last =
        trimmed(comma == std::string::npos ? std::string_view(value)
                                           : std::string_view(value).substr(comma + 1));
    return last.empty() ? req.remote_addr : std::string(last);
}
