// test_service COMMAND [ARG...]
// Runs COMMAND (the Windows tests under wine) with a scripted HTTPS service on 127.0.0.1 beside
// it, and exits with the command's status. The command finds the service's root in
// TRACKER_TEST_SERVICE_URL (https://127.0.0.1:PORT/) and the test CA, by the name wine's programs
// use for it, in TRACKER_TEST_SERVICE_CA. The service answers:
//   /                               200, for the connectivity probe
//   /api/screenshot/upload          {"status":true}
//   /received/screenshot-uploads    the uploads so far, oldest first: their text fields, and the
//                                   file's name and bytes (as hex)
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/scripted_https_server.h"

namespace {

const std::string UPLOAD = "/api/screenshot/upload";

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

nlohmann::ordered_json received_uploads(const ScriptedHttpsServer& server) {
    nlohmann::ordered_json uploads = nlohmann::ordered_json::array();
    for (const RecordedRequest& request : server.requests_to(UPLOAD)) {
        nlohmann::ordered_json upload = nlohmann::ordered_json::object();
        for (const RecordedPart& part : request.parts) {
            if (part.filename.empty()) {
                upload[part.name] = part.content;
            } else {
                upload["file_field"] = part.name;
                upload["file_name"] = part.filename;
                upload["file_hex"] = hex(part.content);
            }
        }
        uploads.push_back(std::move(upload));
    }
    return uploads;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    ScriptedHttpsServer server;
    server.on("/", ScriptedReply::page(200, "<html>up</html>"));
    server.on(UPLOAD, ScriptedReply::json(200, R"({"status":true})"));
    server.on("/received/screenshot-uploads", [&server](const RecordedRequest&) {
        // Names and texts are the client's own: replace what is not UTF-8 rather than fail.
        return ScriptedReply::json(
            200, received_uploads(server).dump(-1, ' ', false,
                                               nlohmann::ordered_json::error_handler_t::replace));
    });
    setenv("TRACKER_TEST_SERVICE_URL", server.root_url().c_str(), 1);
    setenv("TRACKER_TEST_SERVICE_CA", "Z:" TRACKER_TEST_PKI_DIR "/ca.pem", 1);

    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return 1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
