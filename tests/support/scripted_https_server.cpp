#include "tests/support/scripted_https_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

bool same_name(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name))
            return value;
    }
    return std::nullopt;
}

struct ScriptedHttpsServer::Impl {
    httplib::SSLServer server;
    std::thread listener;
    int port = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // a request arrived, or the server is stopping
    std::map<std::string, Responder> script;
    std::vector<RecordedRequest> requests;
    bool stopping = false;

    explicit Impl(const Options& options)
        : server(options.cert_file.c_str(), options.key_file.c_str()) {
        if (!server.is_valid()) {
            throw std::runtime_error("test server: cannot load " + options.cert_file +
                                     " (has the pki fixture run?)");
        }
        server.set_tcp_nodelay(true);
        server.set_keep_alive_timeout(1);  // lets stop() finish quickly
        // A fixed port must be free again at once when an earlier server's connections on it
        // still wait out TIME_WAIT; the library's default (SO_REUSEPORT alone) refuses that.
        server.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, nullptr);
        });
        const httplib::Server::HandlerWithContentReader with_body =
            [this](const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) { handle(req, res, &reader); };
        server.Post(".*", with_body);
        server.Put(".*", with_body);
        server.Patch(".*", with_body);
        server.Delete(".*", with_body);

        if (options.port != 0) {
            port = server.bind_to_port("127.0.0.1", options.port) ? options.port : -1;
        } else {
            port = server.bind_to_any_port("127.0.0.1");
        }
        if (port < 0)
            throw std::runtime_error("test server: cannot bind to 127.0.0.1");
        listener = std::thread([this] { server.listen_after_bind(); });
        // stop() only works once the server runs.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Waits for the duration, or for ever when it is absent; true when the server is stopping.
    bool wait_unless_stopping(std::optional<std::chrono::milliseconds> duration) {
        std::unique_lock lock(mutex);
        if (!duration) {
            changed.wait(lock, [this] { return stopping; });
            return true;
        }
        return changed.wait_for(lock, *duration, [this] { return stopping; });
    }

    static RecordedRequest record(const httplib::Request& req,
                                  const httplib::ContentReader* reader) {
        RecordedRequest request;
        request.method = req.method;
        request.path = req.path;
        request.remote_port = req.remote_port;
        for (const auto& [name, value] : req.headers)
            request.headers.emplace_back(name, value);
        if (reader == nullptr)
            return request;
        if (req.is_multipart_form_data()) {
            (*reader)(
                [&](const httplib::MultipartFormData& part) {
                    request.parts.push_back({part.name, part.filename, part.content_type, {}});
                    return true;
                },
                [&](const char* data, size_t size) {
                    request.parts.back().content.append(data, size);
                    return true;
                });
        } else {
            (*reader)([&](const char* data, size_t size) {
                request.body.append(data, size);
                return true;
            });
        }
        return request;
    }

    void handle(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader) {
        RecordedRequest request = record(req, reader);
        Responder responder;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            if (const auto found = script.find(request.path); found != script.end()) {
                responder = found->second;
            }
        }
        changed.notify_all();

        if (!responder) {
            res.status = 404;
            res.set_content("no script for " + request.path, "text/plain");
            return;
        }
        const ScriptedReply reply = responder(request);
        if (reply.hang) {
            wait_unless_stopping(std::nullopt);
            res.status = 503;
            return;
        }
        if (reply.delay.count() > 0 && wait_unless_stopping(reply.delay)) {
            res.status = 503;
            return;
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);
        if (reply.chunked) {
            res.set_chunked_content_provider(
                reply.content_type.c_str(),
                [body = reply.body](size_t offset, httplib::DataSink& sink) {
                    constexpr size_t kChunk = 64 * 1024;
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(body.data() + offset, std::min(kChunk, body.size() - offset));
                });
            return;
        }
        if (reply.pause_between_bytes.count() == 0) {
            res.set_content(reply.body, reply.content_type.c_str());
            return;
        }
        res.set_content_provider(reply.body.size(), reply.content_type.c_str(),
                                 [this, body = reply.body, pause = reply.pause_between_bytes](
                                     size_t offset, size_t, httplib::DataSink& sink) {
                                     if (wait_unless_stopping(pause))
                                         return false;
                                     return sink.write(body.data() + offset, 1);
                                 });
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        server.stop();
        if (listener.joinable())
            listener.join();
    }
};

ScriptedHttpsServer::ScriptedHttpsServer() : ScriptedHttpsServer(Options{}) {}

ScriptedHttpsServer::ScriptedHttpsServer(Options options) {
    if (options.cert_file.empty())
        options.cert_file = TRACKER_TEST_PKI_DIR "/server.pem";
    if (options.key_file.empty())
        options.key_file = TRACKER_TEST_PKI_DIR "/server.key";
    _impl = std::make_unique<Impl>(options);
}

ScriptedHttpsServer::~ScriptedHttpsServer() {
    stop();
}

void ScriptedHttpsServer::on(const std::string& path, ScriptedReply reply) {
    on(path, Responder([reply](const RecordedRequest&) { return reply; }));
}

void ScriptedHttpsServer::on(const std::string& path, std::vector<ScriptedReply> replies) {
    if (replies.empty())
        throw std::invalid_argument("ScriptedHttpsServer::on: no replies");
    auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
    on(path, Responder([state, replies = std::move(replies)](const RecordedRequest&) {
           std::lock_guard lock(state->first);
           const std::size_t index = std::min(state->second++, replies.size() - 1);
           return replies[index];
       }));
}

void ScriptedHttpsServer::on(const std::string& path, Responder responder) {
    std::lock_guard lock(_impl->mutex);
    _impl->script[path] = std::move(responder);
}

int ScriptedHttpsServer::port() const {
    return _impl->port;
}

std::string ScriptedHttpsServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(_impl->port) + "/api";
}

std::string ScriptedHttpsServer::root_url() const {
    return "https://127.0.0.1:" + std::to_string(_impl->port) + "/";
}

std::vector<RecordedRequest> ScriptedHttpsServer::requests() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->requests;
}

std::vector<RecordedRequest> ScriptedHttpsServer::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (RecordedRequest& request : requests()) {
        if (request.path == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

bool ScriptedHttpsServer::wait_for_requests(std::size_t n,
                                            std::chrono::milliseconds timeout) const {
    std::unique_lock lock(_impl->mutex);
    return _impl->changed.wait_for(lock, timeout,
                                   [this, n] { return _impl->requests.size() >= n; });
}

void ScriptedHttpsServer::stop() {
    _impl->stop();
}

ServiceSettings test_settings(const std::string& api_url, const std::string& probe_url) {
    ServiceSettings settings;
    settings.api_url = api_url;
    settings.ca_file = TRACKER_TEST_PKI_DIR "/ca.pem";
    settings.probe_url = probe_url.empty() ? api_url : probe_url;
    settings.request_timeout = std::chrono::seconds(5);
    return settings;
}

std::string make_untrusted_ca(const std::string& folder) {
    const std::string command =
        std::string(TRACKER_SOURCE_DIR "/scripts/make-dev-cert.sh '") + folder + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("cannot make a certificate authority in " + folder);
    }
    return folder + "/ca.pem";
}
