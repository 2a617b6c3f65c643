#pragma once
// An HTTPS server on 127.0.0.1 for tests: it answers each path as the test scripts it and
// records every request it receives. It uses the test CA's server certificate, so clients
// keep their certificate checks on (see test_settings()).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/service_settings.h"

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers
    // Wait this long before answering.
    std::chrono::milliseconds delay{0};
    // When set, send the body one byte at a time with this pause before each byte.
    std::chrono::milliseconds pause_between_bytes{0};
    // Send the body in chunks, without its length up front.
    bool chunked = false;
    // Take the request and never answer until the server stops.
    bool hang = false;

    static ScriptedReply json(int status, std::string body) {
        ScriptedReply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    static ScriptedReply page(int status, std::string body,
                              std::string content_type = "text/html") {
        ScriptedReply reply = json(status, std::move(body));
        reply.content_type = std::move(content_type);
        return reply;
    }
    static ScriptedReply never_answer() {
        ScriptedReply reply;
        reply.hang = true;
        return reply;
    }
};

// One part of a multipart/form-data body, as the server's parser saw it.
struct RecordedPart {
    std::string name;
    std::string filename;      // empty for a text field
    std::string content_type;  // empty when the part names none
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // as received
    std::string body;                 // raw bytes; empty for multipart bodies (see parts)
    std::vector<RecordedPart> parts;  // multipart bodies, parts in the order sent
    int remote_port = 0;              // tells connections apart

    // The first value of a header, names compared without regard to case.
    std::optional<std::string> header(const std::string& name) const;
};

class ScriptedHttpsServer {
  public:
    using Responder = std::function<ScriptedReply(const RecordedRequest&)>;

    struct Options {
        std::string cert_file;  // default: the test CA's server.pem
        std::string key_file;   // default: the test CA's server.key
        int port = 0;           // default: a free port; a fixed one for a program built for it
    };

    // Listens on 127.0.0.1 (at a free port unless the options name one); throws when the
    // certificate cannot be loaded or the port cannot be had.
    ScriptedHttpsServer();
    explicit ScriptedHttpsServer(Options options);
    ~ScriptedHttpsServer();  // stops the server and releases requests that never got an answer
    ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
    ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

    // How to answer a path (any method), e.g. on("/api/login", ScriptedReply::json(200, ...)).
    // A later call for the same path replaces the earlier one. Unscripted paths get 404.
    void on(const std::string& path, ScriptedReply reply);
    // Replies in turn; the last one repeats.
    void on(const std::string& path, std::vector<ScriptedReply> replies);
    // Works the reply out from the request.
    void on(const std::string& path, Responder responder);

    int port() const;
    std::string base_url() const;  // https://127.0.0.1:PORT/api
    std::string root_url() const;  // https://127.0.0.1:PORT/

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    // Waits until at least n requests arrived; false when the time ran out first.
    bool wait_for_requests(std::size_t n,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Settings that point the client at a test server and trust the test CA.
ServiceSettings test_settings(const std::string& api_url, const std::string& probe_url = "");

// A certificate authority of its own in `folder` that signed none of the test servers; gives
// the path of its ca.pem. Throws when it cannot be made.
std::string make_untrusted_ca(const std::string& folder);
