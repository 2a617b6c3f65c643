#pragma once
// Where the service is and how requests to it are bounded. Components take these as a value so
// that tests can point them at a local server; the program fills them from the compiled-in
// configuration.
#include <chrono>
#include <string>
#include <string_view>

struct ServiceSettings {
    std::string api_url;    // https://host[:port]/api, no slash at the end
    std::string ca_file;    // CA bundle to trust; empty: the system's trust store
    std::string probe_url;  // page fetched by the connectivity probe
    std::chrono::seconds request_timeout{20};  // bound for requests without a limit of their own
    // Bounds on the whole of a request, connection and TLS included, for the requests the
    // window waits for: the start-up check of the stored login, and the work-session requests.
    std::chrono::milliseconds startup_check_timeout{5000};
    std::chrono::milliseconds ui_request_timeout{10000};
};

// The settings of core/config.h.
ServiceSettings compiled_service_settings();

// The base URL followed directly by the endpoint's path ("/login"), joined by exactly one slash.
std::string endpoint_url(const ServiceSettings& settings, std::string_view path);
