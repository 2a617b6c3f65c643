#pragma once
// HTTPS requests to the service over libcurl. Every request stands alone: a fresh handle, no
// cookies, no connection kept for the next one, certificate checks always on (a security setting
// that libcurl refuses ends the request before anything is sent), answers capped at
// MAX_ANSWER_BYTES, and no header of the program's own beyond the body's Content-Type. Safe to
// use from several threads at once.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "net/request_encoding.h"
#include "net/service_settings.h"

enum class HttpErrorKind {
    could_not_resolve,          // the host (or proxy) name does not resolve
    could_not_connect,          // refused, unreachable, or a proxy refused the tunnel
    tls_failure,                // handshake or certificate check failed
    timeout_before_connection,  // no connection (TLS included) within the limit
    timeout_after_connection,   // connected, but nothing moved on the network for the limit
    connection_lost,            // connected, then closed or reset before an answer began
    bad_answer,                 // an answer that cannot be read (cut short, not a JSON object)
    other,
};

// True for the kinds that mean "the service cannot be reached" rather than "it misbehaved".
bool is_connection_failure(HttpErrorKind kind);
const char* http_error_kind_name(HttpErrorKind kind);

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::other;
    std::string message;  // fit to show; never holds the request body
};

// The most an answer body may hold: the service's answers are small JSON documents, and a larger
// answer is an error of kind bad_answer rather than a buffer that grows without end.
inline constexpr std::size_t MAX_ANSWER_BYTES = 1024 * 1024;

struct HttpResponse {
    long status_code = 0;
    std::string body;          // the bytes as received; answer_text() gives them as UTF-8
    std::string content_type;  // the Content-Type header, empty when the answer has none
};

struct FilePart {
    std::string field;       // form field that names the part
    std::string path;        // the file, as UTF-8; the part's file name is its last component
    std::string media_type;  // e.g. image/webp
};

// Initialises libcurl once for the process. main calls it before any thread starts; every
// HttpClient calls it too, so forgetting it is harmless.
void init_http();

using HttpResult = Result<HttpResponse, HttpError>;

class HttpClient {
  public:
    // A time limit bounds making the connection (TLS included) and each single wait on the
    // network, sending or receiving; never the exchange as a whole. No limit: the settings'
    // request_timeout.
    using Limit = std::optional<std::chrono::milliseconds>;

    // whole_request_limit, when given, also bounds each request as a whole, from the start of
    // the connection to the answer's last byte: for requests that someone waits for, where a
    // trickle of bytes must not stretch the wait without end.
    explicit HttpClient(ServiceSettings settings, Limit whole_request_limit = {});

    HttpResult post_json(const std::string& url, const nlohmann::ordered_json& body,
                         Limit limit = {}) const;
    HttpResult post_form(const std::string& url, const FormFields& fields, Limit limit = {}) const;
    // Text fields first, in order (fields without a value left out), then the file's bytes.
    HttpResult post_multipart(const std::string& url, const FormFields& fields,
                              const FilePart& file, Limit limit = {}) const;
    HttpResult get(const std::string& url, Limit limit = {}) const;
    // A GET that stops once the answer's status and headers are in: the body is never read,
    // and the response's body stays empty.
    HttpResult get_status(const std::string& url, Limit limit = {}) const;

    const ServiceSettings& settings() const { return _settings; }

  private:
    ServiceSettings _settings;
    Limit _whole_request_limit;
};
