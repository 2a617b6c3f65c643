#include "bench/load_http.h"

#include <curl/curl.h>

#include <memory>

namespace {

size_t keep(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
template <typename T>
using Owned = std::unique_ptr<T, CurlDeleter>;

// `prepare` sets the method and body on the handle; it may hand back what must outlive the call.
template <typename Prepare>
LoadAnswer perform(const LoadTarget& target, const std::string& source, const std::string& path,
                   Prepare&& prepare) {
    Owned<CURL> curl(curl_easy_init());
    LoadAnswer answer;
    if (!curl)
        return answer;
    const std::string url = target.base_url + path;
    const std::string interface = "host!" + source;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (!source.empty())
        curl_easy_setopt(handle, CURLOPT_INTERFACE, interface.c_str());
    curl_easy_setopt(handle, CURLOPT_CAINFO, target.ca.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    const auto held = prepare(handle);
    if (curl_easy_perform(handle) == CURLE_OK)
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace

LoadAnswer post_form(const LoadTarget& target, const std::string& source, const std::string& path,
                     const Fields& fields) {
    std::string form;
    for (const auto& [name, value] : fields) {
        char* escaped = curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size()));
        form += (form.empty() ? "" : "&") + name + "=" + (escaped ? escaped : "");
        curl_free(escaped);
    }
    return perform(target, source, path, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
        return 0;
    });
}

LoadAnswer post_json(const LoadTarget& target, const std::string& source, const std::string& path,
                     const std::string& json) {
    return perform(target, source, path, [&](CURL* curl) {
        Owned<curl_slist> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(json.size()));
        return headers;
    });
}

LoadAnswer post_multipart(const LoadTarget& target, const std::string& source,
                          const std::string& path, const Fields& fields, const FilePart& file) {
    return perform(target, source, path, [&](CURL* curl) {
        Owned<curl_mime> mime(curl_mime_init(curl));
        for (const auto& [name, value] : fields) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.c_str(), value.size());
        }
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, file.name.c_str());
        curl_mime_filename(part, file.filename.c_str());
        curl_mime_type(part, file.type.c_str());
        curl_mime_data(part, file.bytes->data(), file.bytes->size());
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
        return mime;
    });
}

LoadAnswer get(const LoadTarget& target, const std::string& source, const std::string& path) {
    return perform(target, source, path, [](CURL*) { return 0; });
}
