#include "net/service_settings.h"

#include "core/config.h"

ServiceSettings compiled_service_settings() {
    return ServiceSettings{config::API_URL,
                           config::CA_FILE,
                           config::PROBE_URL,
                           config::REQUEST_TIMEOUT,
                           config::STARTUP_CHECK_TIMEOUT,
                           config::UI_REQUEST_TIMEOUT};
}

std::string endpoint_url(const ServiceSettings& settings, std::string_view path) {
    std::string url = settings.api_url;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    if (path.empty() || path.front() != '/')
        url += '/';
    url += path;
    return url;
}
