#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/utf8_path.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// What the answer's callbacks collect. The body stops at MAX_ANSWER_BYTES; in status-only mode
// the transfer ends once the headers of the final answer are in.
struct AnswerSink {
    CURL* handle = nullptr;
    bool status_only = false;
    std::string body;
    bool too_large = false;
    bool headers_done = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<AnswerSink*>(user);
    const size_t bytes = size * count;
    if (bytes > MAX_ANSWER_BYTES - sink->body.size()) {
        sink->too_large = true;
        return 0;  // anything but `bytes` ends the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<AnswerSink*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (!sink->status_only || (line != "\r\n" && line != "\n"))
        return bytes;
    long code = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200)
        return bytes;  // an interim answer (100 Continue); the real one follows
    sink->headers_done = true;
    return 0;  // the status is all the caller wants: stop before the body
}

// Applies what keeps a request safe. A setting that libcurl refuses (one it was built without,
// a value it does not take) ends the request: it is never sent without it.
std::optional<HttpError> apply_security_settings(CURL* handle, const ServiceSettings& settings) {
    std::vector<std::pair<const char*, CURLcode>> applied = {
        {"protocols", curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https")},
        {"redirect protocols", curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https")},
        {"certificate check", curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L)},
        {"host name check", curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L)},
        {"answer size limit", curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                                               static_cast<curl_off_t>(MAX_ANSWER_BYTES))},
    };
    if (!settings.ca_file.empty()) {
        // The given CA replaces the system's store rather than adding to it.
        applied.emplace_back("CA file",
                             curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file.c_str()));
        // A TLS back end that reads no CA folder (Schannel) has none to clear: it refuses the
        // setting as not built in, and trusts the CA file alone.
        const CURLcode no_folder = curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        applied.emplace_back("CA folder", no_folder == CURLE_NOT_BUILT_IN ? CURLE_OK : no_folder);
    }
    for (const auto& [setting, code] : applied) {
        if (code != CURLE_OK) {
            return HttpError{HttpErrorKind::other, std::string("Could not secure the request (") +
                                                       setting + "): " + curl_easy_strerror(code) +
                                                       "."};
        }
    }
    return std::nullopt;
}

// Watches one transfer for a stall: nothing sent or received for the limit once the
// connection (TLS included) is made. curl's own low-speed check averages over several seconds,
// so a pause after a quick upload would be noticed late and a slow trickle of bytes cut off
// early; this looks at the byte counters between waits instead.
class StallWatch {
  public:
    StallWatch(CURL* handle, milliseconds limit)
        : _handle(handle), _limit(limit), _start(SteadyClock::now()), _last_activity(_start) {}

    // Looks at the counters; true when the transfer has stalled.
    bool stalled() {
        const auto now = SteadyClock::now();
        if (!_connected) {
            curl_off_t tls_done_us = 0;
            curl_easy_getinfo(_handle, CURLINFO_APPCONNECT_TIME_T, &tls_done_us);
            if (tls_done_us <= 0)
                return false;  // the connect limit is curl's to enforce
            _connected = true;
            _last_activity = _start + std::chrono::microseconds(tls_done_us);
        }
        curl_off_t sent = 0;
        curl_off_t received = 0;
        long header_bytes = 0;
        curl_easy_getinfo(_handle, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl_easy_getinfo(_handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
        curl_easy_getinfo(_handle, CURLINFO_HEADER_SIZE, &header_bytes);
        const curl_off_t moved = sent + received + header_bytes;
        if (moved != _moved) {
            _moved = moved;
            _last_activity = now;
        }
        return now - _last_activity >= _limit;
    }

    // How long the next wait for the network may last before the stall check is due.
    int next_wait_ms() const {
        constexpr milliseconds LONGEST{1000};
        if (!_connected)
            return static_cast<int>(LONGEST.count());
        const auto left = std::chrono::duration_cast<milliseconds>(
            _last_activity + _limit - SteadyClock::now() + milliseconds(1));
        return static_cast<int>(std::clamp(left, milliseconds(1), LONGEST).count());
    }

  private:
    CURL* _handle;
    milliseconds _limit;
    SteadyClock::time_point _start;
    SteadyClock::time_point _last_activity;
    bool _connected = false;
    curl_off_t _moved = 0;
};

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// Keeps an easy handle in a multi handle for one transfer.
class Attachment {
  public:
    Attachment(CURLM* multi, CURL* easy) : _multi(multi), _easy(easy) {
        curl_multi_add_handle(multi, easy);
    }
    ~Attachment() { curl_multi_remove_handle(_multi, _easy); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

  private:
    CURLM* _multi;
    CURL* _easy;
};

std::string describe_limit(milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

HttpErrorKind classify(CURLcode code, bool connected, long response_code, long proxy_code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpErrorKind::could_not_resolve;
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
            return HttpErrorKind::could_not_connect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return HttpErrorKind::tls_failure;
        case CURLE_OPERATION_TIMEDOUT:
            return connected ? HttpErrorKind::timeout_after_connection
                             : HttpErrorKind::timeout_before_connection;
        case CURLE_GOT_NOTHING:
            return HttpErrorKind::connection_lost;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            if (proxy_code >= 300)
                return HttpErrorKind::could_not_connect;  // tunnel refused
            if (!connected)
                return HttpErrorKind::could_not_connect;
            return response_code == 0 ? HttpErrorKind::connection_lost : HttpErrorKind::bad_answer;
        case CURLE_PARTIAL_FILE:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return HttpErrorKind::bad_answer;
        default:
            return HttpErrorKind::other;
    }
}

// Runs one prepared transfer: applies what every request shares and turns the outcome into a
// response or a classified error.
HttpResult perform(CURL* handle, const ServiceSettings& settings, const std::string& url,
                   milliseconds limit, HttpClient::Limit whole_limit, bool status_only = false) {
    if (whole_limit) {
        whole_limit = std::max(*whole_limit, milliseconds(1));
        limit = std::min(limit, *whole_limit);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(whole_limit->count()));
    }
    limit = std::max(limit, milliseconds(1));  // 0 would mean curl's default of 300 s
    AnswerSink answer{handle, status_only};
    char error_text[CURL_ERROR_SIZE] = {};

    if (std::optional<HttpError> refused = apply_security_settings(handle, settings))
        return std::move(*refused);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // several threads; no SIGALRM tricks
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);

    // A multi handle of its own, so that the waits can end when a stall is due.
    MultiHandle multi(curl_multi_init());
    if (!multi)
        return HttpError{HttpErrorKind::other, "Could not start an HTTP request."};
    CURLcode code = CURLE_OK;
    bool stalled = false;
    {
        const Attachment attachment(multi.get(), handle);
        StallWatch watch(handle, limit);
        int running = 1;
        while (true) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                return HttpError{HttpErrorKind::other, "The HTTP request failed."};
            }
            if (running == 0)
                break;
            if (watch.stalled()) {
                stalled = true;
                break;
            }
            curl_multi_poll(multi.get(), nullptr, 0, watch.next_wait_ms(), nullptr);
        }
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE)
                code = message->data.result;
        }
    }

    long response_code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response_code);
    if (stalled) {
        return HttpError{HttpErrorKind::timeout_after_connection,
                         response_code == 0
                             ? "The server did not answer within " + describe_limit(limit) + "."
                             : "The server stopped sending for " + describe_limit(limit) + "."};
    }
    if (code == CURLE_OK || answer.headers_done) {
        const char* content_type = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
        return HttpResponse{response_code, std::move(answer.body),
                            content_type ? content_type : ""};
    }
    if (answer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return HttpError{
            HttpErrorKind::bad_answer,
            "The answer is larger than " + std::to_string(MAX_ANSWER_BYTES / 1024) + " KB."};
    }

    curl_off_t tls_done_us = 0;
    curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &tls_done_us);
    long proxy_code = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &proxy_code);
    // curl's texts name the host and the failing step, never the request body.
    std::string message = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    // Once connected, curl's only timer is the whole limit; before, its connect limit is the
    // whole limit unless the per-wait limit is shorter.
    if (code == CURLE_OPERATION_TIMEDOUT && whole_limit &&
        (tls_done_us > 0 || limit == *whole_limit)) {
        message = "No complete answer from the server within " + describe_limit(*whole_limit) + ".";
    }
    return HttpError{classify(code, tls_done_us > 0, response_code, proxy_code),
                     std::move(message)};
}

Result<EasyHandle, HttpError> new_handle() {
    init_http();
    EasyHandle handle(curl_easy_init());
    if (!handle)
        return HttpError{HttpErrorKind::other, "Could not start an HTTP request."};
    return handle;
}

}  // namespace

bool is_connection_failure(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::could_not_resolve:
        case HttpErrorKind::could_not_connect:
        case HttpErrorKind::tls_failure:
        case HttpErrorKind::timeout_before_connection:
        case HttpErrorKind::connection_lost:
            return true;
        default:
            return false;
    }
}

const char* http_error_kind_name(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::could_not_resolve:
            return "could_not_resolve";
        case HttpErrorKind::could_not_connect:
            return "could_not_connect";
        case HttpErrorKind::tls_failure:
            return "tls_failure";
        case HttpErrorKind::timeout_before_connection:
            return "timeout_before_connection";
        case HttpErrorKind::timeout_after_connection:
            return "timeout_after_connection";
        case HttpErrorKind::connection_lost:
            return "connection_lost";
        case HttpErrorKind::bad_answer:
            return "bad_answer";
        case HttpErrorKind::other:
            return "other";
    }
    return "other";
}

void init_http() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::HttpClient(ServiceSettings settings, Limit whole_request_limit)
    : _settings(std::move(settings)), _whole_request_limit(whole_request_limit) {
    init_http();
}

HttpResult HttpClient::post_json(const std::string& url, const nlohmann::ordered_json& body,
                                 Limit limit) const {
    auto handle = new_handle();
    if (!handle)
        return handle.error();
    CURL* curl = handle->get();
    const std::string encoded = encode_json_body(body);
    HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(encoded.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, encoded.data());
    return perform(curl, _settings, url, limit.value_or(_settings.request_timeout),
                   _whole_request_limit);
}

HttpResult HttpClient::post_form(const std::string& url, const FormFields& fields,
                                 Limit limit) const {
    auto handle = new_handle();
    if (!handle)
        return handle.error();
    CURL* curl = handle->get();
    const std::string encoded = encode_form(fields);
    // curl's own Content-Type for POSTFIELDS is application/x-www-form-urlencoded.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(encoded.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, encoded.data());
    return perform(curl, _settings, url, limit.value_or(_settings.request_timeout),
                   _whole_request_limit);
}

HttpResult HttpClient::post_multipart(const std::string& url, const FormFields& fields,
                                      const FilePart& file, Limit limit) const {
    const std::string file_name = file_name_of(file.path);
    // Read up front so that a missing file is a clear error before anything is sent.
    std::ifstream input(path_from_utf8(file.path), std::ios::binary);
    if (!input)
        return HttpError{HttpErrorKind::other, "Cannot open the file " + file_name + "."};
    const std::string bytes((std::istreambuf_iterator<char>(input)),
                            std::istreambuf_iterator<char>());
    if (input.bad())
        return HttpError{HttpErrorKind::other, "Cannot read the file " + file_name + "."};

    auto handle = new_handle();
    if (!handle)
        return handle.error();
    CURL* curl = handle->get();
    MimeHandle mime(curl_mime_init(curl));
    for (const auto& [name, value] : fields) {
        if (!value)
            continue;
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value->data(), value->size());
    }
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, file.field.c_str());
    curl_mime_filename(part, file_name.c_str());
    curl_mime_type(part, file.media_type.c_str());
    curl_mime_data(part, bytes.data(), bytes.size());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
    return perform(curl, _settings, url, limit.value_or(_settings.request_timeout),
                   _whole_request_limit);
}

HttpResult HttpClient::get(const std::string& url, Limit limit) const {
    auto handle = new_handle();
    if (!handle)
        return handle.error();
    curl_easy_setopt(handle->get(), CURLOPT_HTTPGET, 1L);
    return perform(handle->get(), _settings, url, limit.value_or(_settings.request_timeout),
                   _whole_request_limit);
}

HttpResult HttpClient::get_status(const std::string& url, Limit limit) const {
    auto handle = new_handle();
    if (!handle)
        return handle.error();
    curl_easy_setopt(handle->get(), CURLOPT_HTTPGET, 1L);
    return perform(handle->get(), _settings, url, limit.value_or(_settings.request_timeout),
                   _whole_request_limit, /*status_only=*/true);
}
