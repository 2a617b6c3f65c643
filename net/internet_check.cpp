#include "net/internet_check.h"

Result<bool, HttpError> is_connected(const ServiceSettings& settings) {
    const HttpClient client(settings);
    // Any answer will do: its status and headers are read, its body never is.
    auto answer = client.get_status(settings.probe_url, PROBE_TIME_LIMIT);
    if (answer)
        return true;
    if (is_connection_failure(answer.error().kind))
        return false;
    return answer.error();
}

Result<bool, HttpError> is_connected() {
    return is_connected(compiled_service_settings());
}
